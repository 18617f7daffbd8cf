// The journal's events as typed records: one record per event, its name, and its field list (the
// only place the event's keys are named, in the order its row writes them after "timestamp" and
// "event"). `TradeScenarioStore::append` writes any of them; field_json.hpp turns a field list into
// the row's members, nested records by their own lists. Plain values, safe to copy between threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "management/invalidation_result.hpp"
#include "management/journal_position_events.hpp"
#include "management/record_fields.hpp"
#include "management/simulation_report.hpp"
#include "management/trade_scenario.hpp"

namespace kelvoran_trading::management::journal {

using record_fields::RecordOf;

// ---- Written by the store (the positions' own events: journal_position_events.hpp) ------------

struct ScenarioSaved {
  static constexpr std::string_view NAME = "SCENARIO_SAVED";
  PositionId position_id;
  std::string status;
  TradeScenario scenario;
};
template <RecordOf<ScenarioSaved> Self, typename Visit>
void fields(Self& r, Visit&& visit) {
  visit("position_id", r.position_id);
  visit("status", r.status);
  visit("scenario", r.scenario);
}

// A batch saved, and the scenarios restored: the same two fields.
struct ScenariosSaved {
  static constexpr std::string_view NAME = "SCENARIOS_SAVED";
  std::size_t count = 0;
  std::vector<PositionId> position_ids;
};
struct ScenariosRestored {
  static constexpr std::string_view NAME = "SCENARIOS_RESTORED";
  std::size_t count = 0;
  std::vector<PositionId> position_ids;
};
template <typename Self, typename Visit>
requires RecordOf<Self, ScenariosSaved> || RecordOf<Self, ScenariosRestored>
void fields(Self& r, Visit&& visit) {
  visit("count", r.count);
  visit("position_ids", r.position_ids);
}

struct ScenarioRemoved {
  static constexpr std::string_view NAME = "SCENARIO_REMOVED";
  PositionId position_id;
  std::string reason;
};
template <RecordOf<ScenarioRemoved> Self, typename Visit>
void fields(Self& r, Visit&& visit) {
  visit("position_id", r.position_id);
  visit("reason", r.reason);
}

struct InvalidationCheck {
  static constexpr std::string_view NAME = "INVALIDATION_CHECK";
  PositionId position_id;
  std::string symbol;
  InvalidationResult result;
};
template <RecordOf<InvalidationCheck> Self, typename Visit>
void fields(Self& r, Visit&& visit) {
  visit("position_id", r.position_id);
  visit("symbol", r.symbol);
  visit("result", r.result);
}

struct ManagementPlan {
  static constexpr std::string_view NAME = "MANAGEMENT_PLAN";
  PositionId position_id;
  std::string action;
  std::string reason;
  double current_r = 0.0;
  double recommended_stop_loss = 0.0;
  double partial_close_fraction = 0.0;
  bool simulation_only = true;
  InvalidationResult invalidation;
};
template <RecordOf<ManagementPlan> Self, typename Visit>
void fields(Self& r, Visit&& visit) {
  visit("position_id", r.position_id);
  visit("action", r.action);
  visit("reason", r.reason);
  visit("current_r", r.current_r);
  visit("recommended_stop_loss", r.recommended_stop_loss);
  visit("partial_close_fraction", r.partial_close_fraction);
  visit("simulation_only", r.simulation_only);
  visit("invalidation", r.invalidation);
}

struct SimulationResult {
  static constexpr std::string_view NAME = "SIMULATION_RESULT";
  SimulationTradeResult result;
};
template <RecordOf<SimulationResult> Self, typename Visit>
void fields(Self& r, Visit&& visit) {
  visit("result", r.result);
}

// Every event the journal holds.
using Event =
    std::variant<ScenarioSaved, ScenariosSaved, ScenariosRestored, ScenarioRemoved, InvalidationCheck,
                 ManagementPlan, SimulationResult, PositionRegistered, PartialCloseConfirmed, PositionClosed,
                 ScenarioReconciliationSkipped, ScenarioReconciled, ScenarioReconciledClosed,
                 PositionManagementError, PositionManagementCheck, EarlyExitSimulation, EarlyExitExecution,
                 StopMoveExecution, PartialCloseExecution, PositionEntry, PositionModified,
                 ProtectionStopChange, TerminalStopChange, UnmanagedCloseConfirmed>;

}  // namespace kelvoran_trading::management::journal
