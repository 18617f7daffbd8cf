// The page's own operations that need no trading state: the program's version, the rules of the
// risk settings (so the page never keeps a second copy of keys, kinds, bounds and defaults), and the
// report of an interface error, which reaches standard error as one bounded, escaped line.
//
//   version                     -> {"version": APP_VERSION of app/version.hpp}
//   risk_setting_rules          -> {"settings": [{"key", "kind": "number"|"whole"|"boolean",
//                                   "default", "min", "max"}, ...]}   (no min/max for booleans)
//   report_interface_error(text)-> {"reported": true}, or false once the rate limit is spent
//
// The report is the only request content the program ever writes out, and only its one text
// argument: the connection form's password never travels through it.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>

#include "config/risk_setting_rules.hpp"
#include "host/page_operations.hpp"
#include "platform/clock.hpp"

namespace kelvoran_trading::host {

inline constexpr std::string_view INTERFACE_ERROR_PREFIX = "Erreur de l'interface: ";
// Bytes of the reported text on the line, after escaping, "..." included when it was cut.
inline constexpr std::size_t INTERFACE_ERROR_TEXT_BYTES = 500;

// "Erreur de l'interface: " followed by `text` with backslash, control characters (C0, DEL, C1),
// the Unicode line separators and malformed UTF-8 bytes escaped (\\, \n, \r, \t, \xNN, \uNNNN),
// cut on a whole character or escape to INTERFACE_ERROR_TEXT_BYTES and then marked with "...".
// The result is valid UTF-8 and holds no line break.
std::string interface_error_line(std::string_view text);

// Writes interface error lines to a stream, at most `budget` lines per `window_seconds` of the
// clock's monotonic time, so a page caught in an error storm cannot flood the output. The first
// line of a new window tells how many were left out before it. Thread-safe.
class InterfaceErrorReporter {
 public:
  InterfaceErrorReporter(std::ostream& output, std::shared_ptr<platform::Clock> clock,
                         std::size_t budget = 20, double window_seconds = 60.0);

  // True when the line was written.
  bool report(std::string_view text);

 private:
  std::mutex mutex_;
  std::ostream& output_;
  std::shared_ptr<platform::Clock> clock_;
  std::size_t budget_;
  double window_seconds_;
  double window_start_ = 0.0;
  bool window_open_ = false;
  std::size_t written_ = 0;
  std::size_t left_out_ = 0;
};

// One rule as the page reads it: key, kind, default (from a default `BrokerConfig`) and bounds.
nlohmann::ordered_json risk_setting_rule_json(const config::RiskSettingRule& rule);

// The table's three operations; the reporter writes to `errors`, which must outlive the table.
OperationTable page_info_operations(std::ostream& errors, std::shared_ptr<platform::Clock> clock);

}  // namespace kelvoran_trading::host
