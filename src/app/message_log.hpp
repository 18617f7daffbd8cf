// The in-memory message log shown by the page: first in, first out, at most 100 lines; adding to a
// full log drops the oldest line. Each line keeps its kind (and, for a position's protection or
// management, its ticket, event and label) beside its text, and the time it was added, read from
// the clock it was given (the API's clock; none without one). `snapshot` drains it, handing every
// line to the page once. Not thread-safe by itself: `TradingApi` guards it with its lock.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gateway/log_entry.hpp"
#include "platform/clock.hpp"

namespace kelvoran_trading::app {

using gateway::LogEntry;
using gateway::LogKind;

// The prefixes of the line a failed protection pass writes, the regular one and the spike one.
inline constexpr std::string_view PROTECTION_FAILURE = "Protection AUTO: ";
inline constexpr std::string_view SPIKE_PROTECTION_FAILURE = "Protection spike AUTO: ";

// The line of a protection pass that failed, "{prefix}{reason}": an error about the whole pass,
// which names no position.
inline LogEntry pass_failure(std::string_view prefix, std::string_view reason) {
  return gateway::pass_warning(LogKind::error, std::string(prefix) + std::string(reason));
}

// A line with the time it was added, absent when the log had no clock.
struct StampedEntry {
  LogEntry entry;
  std::optional<platform::UtcTime> at;
};

class MessageLog {
 public:
  static constexpr std::size_t CAPACITY = 100;

  void set_clock(std::shared_ptr<const platform::Clock> clock) { clock_ = std::move(clock); }
  void add(LogEntry entry);
  void add(LogKind kind, std::string text) { add(gateway::log_line(kind, std::move(text))); }
  // Every queued line, oldest first; the log is empty afterwards.
  std::vector<LogEntry> drain();
  // The same, each line with its time.
  std::vector<StampedEntry> drain_stamped();
  // The texts, oldest first.
  std::vector<std::string> lines() const;
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

 private:
  std::deque<StampedEntry> entries_;
  std::shared_ptr<const platform::Clock> clock_;
};

}  // namespace kelvoran_trading::app
