// The trade-management records field by field, as our scenarios file, journal and replies name
// them: one list per record, visited as `fields(record, visit)` with visit(key, value, rules) in the
// order they are written. The only place these records' keys are named; field_json.hpp turns the
// lists into the records' JSON converters, and journal_events.hpp holds the journal's own rows.
// Pure functions, safe from any thread.
#pragma once

#include <concepts>
#include <type_traits>

#include "management/invalidation_result.hpp"
#include "management/simulation_report.hpp"
#include "management/trade_scenario.hpp"

namespace kelvoran_trading::management::record_fields {

template <typename Self, typename Record>
concept RecordOf = std::same_as<std::remove_const_t<Self>, Record>;

// How a field reads where its type alone does not say it (see field_json.hpp).
struct Rules {
  bool required = false;              // a missing key fails with "{key} invalide"
  bool null_keeps_default = false;    // a number or text read as null keeps the record's default
  bool empty_text_is_absent = false;  // an optional time written as "" is absent
  bool non_list_is_empty = false;     // a text list that is not an array reads as none
};

// A value worked out from the others: written after them, never read back.
template <typename T>
struct Computed {
  T value;
};
template <typename T>
Computed(T) -> Computed<T>;

// ---- One field list per record: the only place a record's keys are named ----------------------

template <RecordOf<TradeScenarioFields> Self, typename Visit>
void fields(Self& r, Visit&& visit) {
  constexpr Rules keeps_default{.null_keeps_default = true};
  visit("position_id", r.position_id);
  visit("symbol", r.symbol);
  visit("direction", r.direction);
  visit("entry_price", r.entry_price);
  visit("initial_stop_loss", r.initial_stop_loss);
  visit("take_profit", r.take_profit);
  visit("take_profits", r.take_profits);
  visit("entry_timeframe", r.entry_timeframe, keeps_default);
  visit("structure_timeframe", r.structure_timeframe, keeps_default);
  visit("entry_trend", r.entry_trend, keeps_default);
  visit("last_significant_high", r.last_significant_high);
  visit("last_significant_low", r.last_significant_low);
  visit("protected_structure_level", r.protected_structure_level);
  visit("invalidation_level", r.invalidation_level);
  visit("support_level", r.support_level);
  visit("resistance_level", r.resistance_level);
  visit("order_block", r.order_block);
  visit("fair_value_gap", r.fair_value_gap);
  visit("initial_confidence", r.initial_confidence, keeps_default);
  visit("entry_reasons", r.entry_reasons);
  visit("entered_at", r.entered_at);
  visit("current_stop_loss", r.current_stop_loss);
  visit("volume", r.volume);
  visit("mfe", r.mfe);
  visit("mae", r.mae);
  visit("mfe_r", r.mfe_r);
  visit("mae_r", r.mae_r);
  visit("partial_close_done", r.partial_close_done);
  visit("status", r.status, keeps_default);
  visit("exit_reason", r.exit_reason);
  visit("exited_at", r.exited_at, Rules{.empty_text_is_absent = true});
  visit("schema_version", r.schema_version);
}

template <RecordOf<InvalidationFields> Self, typename Visit>
void fields(Self& r, Visit&& visit) {
  constexpr Rules required{.required = true};
  visit("invalidated", r.invalidated, required);
  visit("severity", r.severity, required);
  visit("reason", r.reason, required);
  visit("opposite_signals_count", r.opposite_signals_count, required);
  visit("recommended_action", r.recommended_action, required);
  visit("signals", r.signals, Rules{.non_list_is_empty = true});
  visit("detected_at", r.detected_at);
}

template <RecordOf<SimulationTradeResult> Self, typename Visit>
void fields(Self& r, Visit&& visit) {
  constexpr Rules required{.required = true};
  visit("position_id", r.position_id, required);
  visit("actual_result", r.actual_result, required);
  visit("simulated_result", r.simulated_result, required);
  visit("actual_exit_reason", r.actual_exit_reason);
  visit("simulated_exit_reason", r.simulated_exit_reason);
  visit("initial_stop_avoided", r.initial_stop_avoided);
  visit("too_early", r.too_early);
  visit("amount_saved", Computed{r.amount_saved()});
}

template <RecordOf<SimulationReport> Self, typename Visit>
void fields(Self& r, Visit&& visit) {
  visit("trades", r.trades);
  visit("actual_result", r.actual_result);
  visit("simulated_result", r.simulated_result);
  visit("amount_saved", r.amount_saved);
  visit("hard_stops_avoided", r.hard_stops_avoided);
  visit("early_exits_too_soon", r.early_exits_too_soon);
  visit("total_impact", Computed{r.total_impact()});
}

}  // namespace kelvoran_trading::management::record_fields
