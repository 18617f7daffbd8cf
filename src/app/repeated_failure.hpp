// A failure that comes back on every tick (the spike loop may tick twenty times a second) is logged
// once until its text changes or the work succeeds again; otherwise the 100-line log would hold
// nothing else.
//
// Lock: a plain value; the API lock guards the API's copies.
#pragma once

#include <optional>
#include <string>

namespace kelvoran_trading::app {

class RepeatedFailure {
 public:
  // The line to log for this failure, or nothing when the same line was the last one logged.
  std::optional<std::string> line(std::string text) {
    if (last_ == text) return std::nullopt;
    last_ = text;
    return text;
  }
  // The work succeeded: the next failure is logged whatever its text.
  void clear() { last_.reset(); }

  bool operator==(const RepeatedFailure&) const = default;

 private:
  std::optional<std::string> last_;
};

// The failures of the protection loops, one filter per kind of work.
struct ProtectionFailures {
  RepeatedFailure profit_protection;
  RepeatedFailure management;
  RepeatedFailure spike_protection;

  bool operator==(const ProtectionFailures&) const = default;
};

}  // namespace kelvoran_trading::app
