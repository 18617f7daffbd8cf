// The journal's events about live positions, as typed records with their field lists (see
// journal_events.hpp, which gathers every event): registration, confirmed closes, reconciliation
// and live management. `position_id` is the broker's ticket, except for a scenario closed out by
// reconciliation, which keeps its own identifier. Plain values, safe to copy between threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "management/record_fields.hpp"
#include "management/value_rules.hpp"

namespace kelvoran_trading::management::journal {

using record_fields::RecordOf;

// ---- Scenario lifecycle --------------------------------------------------------------------------

struct PositionRegistered {
  static constexpr std::string_view NAME = "POSITION_REGISTERED";
  std::int64_t position_id = 0;
  std::string symbol;
  std::string direction;
  double entry_price = 0.0;
  double initial_stop_loss = 0.0;
  double take_profit = 0.0;  // 0 without one
  std::optional<double> volume;
  std::vector<std::string> reasons;
};
template <RecordOf<PositionRegistered> Self, typename Visit>
void fields(Self& r, Visit&& visit) {
  visit("position_id", r.position_id);
  visit("symbol", r.symbol);
  visit("direction", r.direction);
  visit("entry_price", r.entry_price);
  visit("initial_stop_loss", r.initial_stop_loss);
  visit("take_profit", r.take_profit);
  visit("volume", r.volume);
  visit("reasons", r.reasons);
}

struct PartialCloseConfirmed {
  static constexpr std::string_view NAME = "PARTIAL_CLOSE_CONFIRMED";
  std::int64_t position_id = 0;
  std::string reason;
  double closed_fraction = 0.0;
  double remaining_volume = 0.0;
  double result_financial = 0.0;
  double result_r = 0.0;
  double duration_seconds = 0.0;
};
template <RecordOf<PartialCloseConfirmed> Self, typename Visit>
void fields(Self& r, Visit&& visit) {
  visit("position_id", r.position_id);
  visit("reason", r.reason);
  visit("closed_fraction", r.closed_fraction);
  visit("remaining_volume", r.remaining_volume);
  visit("result_financial", r.result_financial);
  visit("result_r", r.result_r);
  visit("duration_seconds", r.duration_seconds);
}

struct PositionClosed {
  static constexpr std::string_view NAME = "POSITION_CLOSED";
  std::int64_t position_id = 0;
  std::string reason;
  double result_financial = 0.0;
  double result_r = 0.0;
  double duration_seconds = 0.0;
  bool initial_stop_avoided = false;
  double mfe = 0.0;
  double mae = 0.0;
  double mfe_r = 0.0;
  double mae_r = 0.0;
};
template <RecordOf<PositionClosed> Self, typename Visit>
void fields(Self& r, Visit&& visit) {
  visit("position_id", r.position_id);
  visit("reason", r.reason);
  visit("result_financial", r.result_financial);
  visit("result_r", r.result_r);
  visit("duration_seconds", r.duration_seconds);
  visit("initial_stop_avoided", r.initial_stop_avoided);
  visit("mfe", r.mfe);
  visit("mae", r.mae);
  visit("mfe_r", r.mfe_r);
  visit("mae_r", r.mae_r);
}

// ---- Reconciliation ------------------------------------------------------------------------------

struct ScenarioReconciliationSkipped {
  static constexpr std::string_view NAME = "SCENARIO_RECONCILIATION_SKIPPED";
  std::int64_t position_id = 0;
  std::string symbol;
  std::string reason = "INITIAL_RISK_UNAVAILABLE_HARD_SL_RETAINED";
};
template <RecordOf<ScenarioReconciliationSkipped> Self, typename Visit>
void fields(Self& r, Visit&& visit) {
  visit("position_id", r.position_id);
  visit("symbol", r.symbol);
  visit("reason", r.reason);
}

struct ScenarioReconciled {
  static constexpr std::string_view NAME = "SCENARIO_RECONCILED";
  std::int64_t position_id = 0;
  std::string symbol;
};
template <RecordOf<ScenarioReconciled> Self, typename Visit>
void fields(Self& r, Visit&& visit) {
  visit("position_id", r.position_id);
  visit("symbol", r.symbol);
}

struct ScenarioReconciledClosed {
  static constexpr std::string_view NAME = "SCENARIO_RECONCILED_CLOSED";
  PositionId position_id;
};
template <RecordOf<ScenarioReconciledClosed> Self, typename Visit>
void fields(Self& r, Visit&& visit) {
  visit("position_id", r.position_id);
}

// ---- Live management -----------------------------------------------------------------------------

struct PositionManagementError {
  static constexpr std::string_view NAME = "POSITION_MANAGEMENT_ERROR";
  std::int64_t position_id = 0;
  std::string symbol;
  std::string error;
  bool hard_stop_retained = true;
};
template <RecordOf<PositionManagementError> Self, typename Visit>
void fields(Self& r, Visit&& visit) {
  visit("position_id", r.position_id);
  visit("symbol", r.symbol);
  visit("error", r.error);
  visit("hard_stop_retained", r.hard_stop_retained);
}

struct PositionManagementCheck {
  static constexpr std::string_view NAME = "POSITION_MANAGEMENT_CHECK";
  std::int64_t position_id = 0;
  std::string symbol;
  std::string action;
  std::string reason;
  double current_r = 0.0;
  double mfe = 0.0;
  double mae = 0.0;
  double mfe_r = 0.0;
  double mae_r = 0.0;
  double live_profit = 0.0;
  bool simulation_only = true;
};
template <RecordOf<PositionManagementCheck> Self, typename Visit>
void fields(Self& r, Visit&& visit) {
  visit("position_id", r.position_id);
  visit("symbol", r.symbol);
  visit("action", r.action);
  visit("reason", r.reason);
  visit("current_r", r.current_r);
  visit("mfe", r.mfe);
  visit("mae", r.mae);
  visit("mfe_r", r.mfe_r);
  visit("mae_r", r.mae_r);
  visit("live_profit", r.live_profit);
  visit("simulation_only", r.simulation_only);
}

// Read back by the store's simulation index ("position_id", "action") and by the settlement of a
// simulation ("simulated_profit", "reason").
struct EarlyExitSimulation {
  static constexpr std::string_view NAME = "EARLY_EXIT_SIMULATION";
  std::int64_t position_id = 0;
  std::string symbol;
  std::string action;
  std::string reason;
  double current_r = 0.0;
  double simulated_profit = 0.0;
  double hard_stop = 0.0;
  double recommended_stop_loss = 0.0;
};
template <RecordOf<EarlyExitSimulation> Self, typename Visit>
void fields(Self& r, Visit&& visit) {
  visit("position_id", r.position_id);
  visit("symbol", r.symbol);
  visit("action", r.action);
  visit("reason", r.reason);
  visit("current_r", r.current_r);
  visit("simulated_profit", r.simulated_profit);
  visit("hard_stop", r.hard_stop);
  visit("recommended_stop_loss", r.recommended_stop_loss);
}

struct EarlyExitExecution {
  static constexpr std::string_view NAME = "EARLY_EXIT_EXECUTION";
  std::int64_t position_id = 0;
  std::string action;
  std::string reason;
  bool ok = false;
  std::string message;
  double profit_before = 0.0;
};
template <RecordOf<EarlyExitExecution> Self, typename Visit>
void fields(Self& r, Visit&& visit) {
  visit("position_id", r.position_id);
  visit("action", r.action);
  visit("reason", r.reason);
  visit("ok", r.ok);
  visit("message", r.message);
  visit("profit_before", r.profit_before);
}

struct StopMoveExecution {
  static constexpr std::string_view NAME = "STOP_MOVE_EXECUTION";
  std::int64_t position_id = 0;
  std::string reason;
  double old_stop_loss = 0.0;
  double new_stop_loss = 0.0;
  bool ok = false;
  std::string message;
};
template <RecordOf<StopMoveExecution> Self, typename Visit>
void fields(Self& r, Visit&& visit) {
  visit("position_id", r.position_id);
  visit("reason", r.reason);
  visit("old_stop_loss", r.old_stop_loss);
  visit("new_stop_loss", r.new_stop_loss);
  visit("ok", r.ok);
  visit("message", r.message);
}

struct PartialCloseExecution {
  static constexpr std::string_view NAME = "PARTIAL_CLOSE_EXECUTION";
  std::int64_t position_id = 0;
  std::string reason;
  double requested_fraction = 0.0;
  bool ok = false;
  std::string message;
};
template <RecordOf<PartialCloseExecution> Self, typename Visit>
void fields(Self& r, Visit&& visit) {
  visit("position_id", r.position_id);
  visit("reason", r.reason);
  visit("requested_fraction", r.requested_fraction);
  visit("ok", r.ok);
  visit("message", r.message);
}

// ---- What the program and the terminal did to a position (its story) ---------------------------

// The entry as the program placed it, and where it came from: "ticket" (the page's order ticket),
// "signal" (an analysed signal executed), "automatic" (the automatic cycle, with the symbol's place
// in its watch list). A systematic entry adds its confidence, reasons, token and the analysis report
// as it read at the order.
struct PositionEntry {
  static constexpr std::string_view NAME = "POSITION_ENTRY";
  std::int64_t position_id = 0;
  std::string origin;
  std::optional<std::int64_t> order_ticket;
  std::string symbol;
  std::string side;
  double volume = 0.0;
  double price = 0.0;
  double stop_loss = 0.0;
  double take_profit = 0.0;                    // 0 without one
  std::optional<std::int64_t> rotation_index;  // 1-based place in the watch list
  std::optional<std::int64_t> rotation_count;
  std::optional<double> confidence;
  std::vector<std::string> reasons;
  std::optional<std::string> signal_token;
  std::optional<std::string> analysis_report;
};
template <RecordOf<PositionEntry> Self, typename Visit>
void fields(Self& r, Visit&& visit) {
  visit("position_id", r.position_id);
  visit("origin", r.origin);
  visit("order_ticket", r.order_ticket);
  visit("symbol", r.symbol);
  visit("side", r.side);
  visit("volume", r.volume);
  visit("price", r.price);
  visit("stop_loss", r.stop_loss);
  visit("take_profit", r.take_profit);
  visit("rotation_index", r.rotation_index);
  visit("rotation_count", r.rotation_count);
  visit("confidence", r.confidence);
  visit("reasons", r.reasons);
  visit("signal_token", r.signal_token);
  visit("analysis_report", r.analysis_report);
}

// A stop or target change the user asked for (`modify_position`), accepted or refused; the levels
// before it are absent when the position could not be read.
struct PositionModified {
  static constexpr std::string_view NAME = "POSITION_MODIFIED";
  std::int64_t position_id = 0;
  std::string author = "user";
  std::optional<double> old_stop_loss;
  double new_stop_loss = 0.0;
  std::optional<double> old_take_profit;
  double new_take_profit = 0.0;
  bool ok = false;
  std::string message;
};
template <RecordOf<PositionModified> Self, typename Visit>
void fields(Self& r, Visit&& visit) {
  visit("position_id", r.position_id);
  visit("author", r.author);
  visit("old_stop_loss", r.old_stop_loss);
  visit("new_stop_loss", r.new_stop_loss);
  visit("old_take_profit", r.old_take_profit);
  visit("new_take_profit", r.new_take_profit);
  visit("ok", r.ok);
  visit("message", r.message);
}

// A stop the profit protection sent or could not send, with the label of its rule.
struct ProtectionStopChange {
  static constexpr std::string_view NAME = "PROTECTION_STOP_CHANGE";
  std::int64_t position_id = 0;
  std::string label;
  double old_stop_loss = 0.0;  // 0 when the position had none
  double new_stop_loss = 0.0;
  bool ok = false;
  std::string message;
};
template <RecordOf<ProtectionStopChange> Self, typename Visit>
void fields(Self& r, Visit&& visit) {
  visit("position_id", r.position_id);
  visit("label", r.label);
  visit("old_stop_loss", r.old_stop_loss);
  visit("new_stop_loss", r.new_stop_loss);
  visit("ok", r.ok);
  visit("message", r.message);
}

// A stop the listing shows changed by no request of the program: made at the terminal.
struct TerminalStopChange {
  static constexpr std::string_view NAME = "TERMINAL_STOP_CHANGE";
  std::int64_t position_id = 0;
  std::string symbol;
  std::string author = "terminal";
  double old_stop_loss = 0.0;
  double new_stop_loss = 0.0;  // 0 when removed
};
template <RecordOf<TerminalStopChange> Self, typename Visit>
void fields(Self& r, Visit&& visit) {
  visit("position_id", r.position_id);
  visit("symbol", r.symbol);
  visit("author", r.author);
  visit("old_stop_loss", r.old_stop_loss);
  visit("new_stop_loss", r.new_stop_loss);
}

// A close the broker confirmed for a position without a scenario (a manual one): the scenario's
// own rows (PARTIAL_CLOSE_CONFIRMED, POSITION_CLOSED) tell the others.
struct UnmanagedCloseConfirmed {
  static constexpr std::string_view NAME = "UNMANAGED_CLOSE_CONFIRMED";
  std::int64_t position_id = 0;
  std::string reason;
  double closed_volume = 0.0;
  std::optional<double> remaining_volume;  // absent: closed in full
  double price = 0.0;
  double result_financial = 0.0;
};
template <RecordOf<UnmanagedCloseConfirmed> Self, typename Visit>
void fields(Self& r, Visit&& visit) {
  visit("position_id", r.position_id);
  visit("reason", r.reason);
  visit("closed_volume", r.closed_volume);
  visit("remaining_volume", r.remaining_volume);
  visit("price", r.price);
  visit("result_financial", r.result_financial);
}

}  // namespace kelvoran_trading::management::journal
