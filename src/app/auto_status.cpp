/*
 * Turns the automatic-trading status into the values shown outside the program. A state becomes
 * its text code, and the status record becomes an ordered JSON object that takes its "state" from
 * that code. A raw confidence is cut to a whole number that fits the record's integer field.
 * Nothing here takes a lock or changes the record, so the caller must hold whatever guards it.
 */
#include "app/auto_status.hpp"

#include <cmath>
#include <limits>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/time_text.hpp"

namespace kelvoran_trading::app {

// The view points at a string literal, so it stays valid after the call. The switch has no
// default, which lets a compiler warn when a new enumerator lacks its code.
std::string_view auto_state_code(AutoState state) {
  switch (state) {
    case AutoState::off:
      return "OFF";
    case AutoState::monitoring:
      return "MONITORING";
    case AutoState::waiting:
      return "WAITING";
    case AutoState::waiting_signal:
      return "WAITING_SIGNAL";
    case AutoState::position_limit:
      return "POSITION_LIMIT";
    case AutoState::risk_paused:
      return "RISK_PAUSED";
    case AutoState::hedge_blocked:
      return "HEDGE_BLOCKED";
    case AutoState::hard_sl_blocked:
      return "HARD_SL_BLOCKED";
    case AutoState::correlation_blocked:
      return "CORRELATION_BLOCKED";
    case AutoState::cooldown:
      return "COOLDOWN";
    case AutoState::aggregate_risk_unknown:
      return "AGGREGATE_RISK_UNKNOWN";
    case AutoState::aggregate_risk_blocked:
      return "AGGREGATE_RISK_BLOCKED";
    case AutoState::order_refused:
      return "ORDER_REFUSED";
    case AutoState::order_executed:
      return "ORDER_EXECUTED";
    case AutoState::order_unconfirmed:
      return "ORDER_UNCONFIRMED";
    case AutoState::order_blocked:
      return "ORDER_BLOCKED";
    case AutoState::mt5_blocked:
      return "MT5_BLOCKED";
    case AutoState::disconnected:
      return "DISCONNECTED";
    case AutoState::unsupported:
      return "UNSUPPORTED";
    case AutoState::account_mode_blocked:
      return "ACCOUNT_MODE_BLOCKED";
    case AutoState::real_confirmation_required:
      return "REAL_CONFIRMATION_REQUIRED";
    case AutoState::error:
      return "ERROR";
  }
  // Reached only by a value outside the enumerators, such as a bad cast.
  return "ERROR";
}

nlohmann::ordered_json AutoStatus::to_json() const {
  // Before the first record the check time is an empty string, not null, so the key holds text in
  // both cases.
  return {{"enabled", enabled},
          {"operational", operational},
          {"state", auto_state_code(state)},
          {"message", message},
          {"symbol", symbol},
          {"confidence", confidence},
          {"last_check_at", last_check_at ? platform::format_iso_z(*last_check_at) : std::string()},
          {"watchlist_count", watchlist_count}};
}

std::int64_t whole_confidence(double confidence) {
  // Must come first: NaN fails both comparisons below and would reach the cast.
  if (!std::isfinite(confidence)) return 0;
  // Casting a double beyond the integer range is undefined; such a confidence is absurd anyway.
  constexpr double limit = 9.0e15;
  if (confidence > limit) return static_cast<std::int64_t>(limit);
  if (confidence < -limit) return -static_cast<std::int64_t>(limit);
  // Cuts toward zero: 72.9 gives 72 and -3.7 gives -3.
  return static_cast<std::int64_t>(std::trunc(confidence));
}

}  // namespace kelvoran_trading::app
