// The automatic-trading status record (`_auto_status_data`) that the page receives inside the
// status object, and the details a caller passes when it records a new status.
// Plain values; `TradingApi` guards its copy with its lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "platform/clock.hpp"

namespace kelvoran_trading::app {

// The state of automatic trading, as the program decides on it. Its code ("RISK_PAUSED", ...) exists
// only at the edges: the page's status object and the backtest's counts.
enum class AutoState {
  off,
  monitoring,
  waiting,
  waiting_signal,
  position_limit,
  risk_paused,
  hedge_blocked,
  hard_sl_blocked,
  correlation_blocked,
  cooldown,
  aggregate_risk_unknown,
  aggregate_risk_blocked,
  order_refused,
  order_executed,
  order_unconfirmed,  // sent, its reply lost: it may have been executed, and counts as an entry
  order_blocked,
  mt5_blocked,
  disconnected,
  unsupported,
  account_mode_blocked,
  real_confirmation_required,
  error,
};

// "OFF", "MONITORING", ...: the state's code, the enumerator's name in capitals.
std::string_view auto_state_code(AutoState state);

inline constexpr const char* AUTO_STATUS_INITIAL_MESSAGE =
    "AUTO TRADE desactive - activation requise a chaque ouverture";

struct AutoStatus {
  bool enabled = false;
  bool operational = false;
  AutoState state = AutoState::off;
  std::string message = AUTO_STATUS_INITIAL_MESSAGE;
  std::string symbol{};
  std::int64_t confidence = 0;
  // When the status was last recorded, absent before the first record; shown as `_timestamp`
  // text. Kept as a time: a cycle records its status every 2 s, the page reads it far less often.
  std::optional<platform::UtcTime> last_check_at;
  std::int64_t watchlist_count = 0;

  // The keys in the order the page shows them.
  nlohmann::ordered_json to_json() const;
};

// Whether recording a status may add its line to the message log.
enum class StatusJournal { add_line, silent };

// The optional arguments of `_set_auto_status`, named at the call site:
//   _set_auto_status(AutoState::waiting_signal, "...", {.symbol = "EURUSD", .confidence = 72});
struct AutoStatusDetails {
  std::string symbol{};
  double confidence = 0.0;
  bool operational = false;
  StatusJournal journal = StatusJournal::add_line;
  std::string terminal_words{};  // the terminal's comment the message quotes (an order's outcome)
};

// The whole part of a confidence, 0 when it is not a finite number.
std::int64_t whole_confidence(double confidence);

}  // namespace kelvoran_trading::app
