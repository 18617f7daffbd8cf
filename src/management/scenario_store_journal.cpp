// The store's journal: typed and named rows, and the queries over them.
#include <nlohmann/json.hpp>

#include "management/field_json.hpp"
#include "management/scenario_store.hpp"
#include "platform/json_text.hpp"

namespace kelvoran_trading::management {

// Visiting gives the record its concrete type, so the row's name is that type's NAME constant and
// cannot be mistyped by a caller.
void TradeScenarioStore::append(const journal::Event& event) {
  std::visit(
      [this](const auto& record) {
        // No event names "timestamp" or "event" among its fields: its members follow them directly.
        nlohmann::ordered_json row = _journal_row(std::decay_t<decltype(record)>::NAME);
        record_fields::append_members(row, record);
        _append_row(row);
      },
      event);
}

void TradeScenarioStore::append_journal(std::string_view event) {
  append_journal(event, nlohmann::ordered_json::object());
}

// A key already in the row is overwritten in place: a field called "event" replaces the name set
// by _journal_row but stays second. Fields that are not an object, such as null or an array, add
// nothing, and the row is still written.
void TradeScenarioStore::append_journal(std::string_view event, const nlohmann::ordered_json& fields) {
  nlohmann::ordered_json row = _journal_row(event);
  if (fields.is_object())
    for (auto item = fields.begin(); item != fields.end(); ++item) row[item.key()] = item.value();
  _append_row(row);
}

// Insertion order is the written order, so these two keys lead the row. The time is read before
// _append_row takes the lock: between concurrent callers, file order is lock order, not
// necessarily timestamp order.
nlohmann::ordered_json TradeScenarioStore::_journal_row(std::string_view event) const {
  nlohmann::ordered_json row;
  row["timestamp"] = internal::_iso(clock_->utc_now());
  row["event"] = std::string(event);
  return row;
}

void TradeScenarioStore::_append_row(const nlohmann::ordered_json& row) {
  // Encoded before the lock and the file: a value that cannot be written fails with nothing written.
  const std::string line = platform::dump_json(row, platform::JsonLayout::COMPACT);
  std::lock_guard lock(mutex_);
  // Cleared ahead of the write, so even an append that throws leaves the next look reading the
  // file again.
  journal_looked_ = false;  // the journal reads its new row at the next look
  journal_.append_line(line);
}

void TradeScenarioStore::record_invalidation(const TradeScenario& scenario,
                                             const InvalidationResult& result) {
  append(journal::InvalidationCheck{scenario.position_id(), scenario.symbol(), result});
}

void TradeScenarioStore::record_management_plan(const TradeManagementPlan& plan) {
  // The scenario goes first: if save throws, no plan row reaches the journal.
  save(plan.scenario, SavedRow::SKIP);
  append(journal::ManagementPlan{plan.scenario.position_id(), plan.action, plan.reason, plan.current_r,
                                 plan.recommended_stop_loss, plan.partial_close_fraction,
                                 plan.simulation_only, plan.invalidation});
}

void TradeScenarioStore::record_simulation_result(const SimulationTradeResult& result) {
  append(journal::SimulationResult{result});
}

// The lock is held while the rows are collected; the list is returned by value, so callers walk it
// without the lock.
std::vector<JournalRow> TradeScenarioStore::journal_events(const std::optional<std::string>& event) const {
  std::lock_guard lock(mutex_);
  return journal_.rows(event);
}

std::vector<JournalRow> TradeScenarioStore::journal_rows_of(const PositionId& position_id) const {
  std::lock_guard lock(mutex_);
  return journal_.position_rows(position_id_text(position_id));
}

SimulationReport TradeScenarioStore::simulation_report() const {
  std::vector<SimulationTradeResult> results;
  for (const auto& row : journal_events("SIMULATION_RESULT")) {
    // A row without "result" becomes null, which from_dict rejects, so one such row fails the
    // whole report. follow_simulation_rows skips the same row instead.
    const auto found = row->find("result");
    results.push_back(
        SimulationTradeResult::from_dict(found == row->end() ? nlohmann::json() : nlohmann::json(*found)));
  }
  return build_simulation_report(std::move(results));
}

// Reads only the rows appended since the last call, unless the journal was rebuilt meanwhile.
void TradeScenarioStore::follow_simulation_rows() const {
  // Callers hold mutex_, since this const method changes the index, the flag and the version.
  // While journal_looked_ is set, the refresh is skipped.
  const bool present = journal_looked_ || journal_.refresh();
  // A look is remembered only while passes_ is above zero; otherwise each call refreshes again.
  journal_looked_ = present && passes_ > 0;
  // The read counters are positions in the journal's row lists, so they mean nothing once those
  // lists are rebuilt or gone.
  if (!present || journal_.generation() != simulation_index_.generation) {
    // The comparison at the end cannot see this loss: with 3 results read and the journal then
    // missing, it compares 0 with 0. The version must rise here.
    if (simulation_index_.results_read + simulation_index_.early_exits_read > 0) ++simulation_version_;
    simulation_index_ = SimulationIndex{};
    simulation_index_.generation = journal_.generation();
  }
  SimulationIndex& index = simulation_index_;
  const std::size_t rows_before = index.results_read + index.early_exits_read;
  const auto& results = journal_.event_rows("SIMULATION_RESULT");
  // The counter advances over skipped rows too, as it is a position in the list and not a count of
  // usable results.
  for (; index.results_read < results.size(); ++index.results_read) {
    const auto& row = *results[index.results_read];
    const auto result = row.find("result");
    if (result == row.end() || !result->is_object()) continue;
    const auto position_id = result->find("position_id");
    if (position_id == result->end()) continue;
    std::string key = position_id_text(position_id_from_json(*position_id));
    // Settlement wins in either order: this removes a position left waiting by an earlier call,
    // and the settled entry stops the loop below from adding it.
    index.awaiting_settlement.erase(key);
    index.settled.insert(std::move(key));
  }
  const auto& early_exits = journal_.event_rows("EARLY_EXIT_SIMULATION");
  for (; index.early_exits_read < early_exits.size(); ++index.early_exits_read) {
    const JournalRow& row = early_exits[index.early_exits_read];
    const auto action = row->find("action");
    const auto position_id = row->find("position_id");
    if (action == row->end() || position_id == row->end() || !action->is_string()) continue;
    if (*action != "CLOSE" && *action != "REDUCE") continue;
    std::string key = position_id_text(position_id_from_json(*position_id));
    // Only the first CLOSE or REDUCE of a position is kept: CLOSE then REDUCE for one key stores
    // the CLOSE row and queues the key once. A settled position still gets its first exit stored,
    // for simulations_of to return.
    if (index.first_early_exit.try_emplace(key, row).second && !index.settled.contains(key))
      index.awaiting_settlement.insert(std::move(key));
  }
  // One step however many rows came in: going from 2 + 1 to 4 + 1 rows read adds 1.
  if (index.results_read + index.early_exits_read != rows_before) ++simulation_version_;
}

std::uint64_t TradeScenarioStore::simulation_version() const {
  std::lock_guard lock(mutex_);
  follow_simulation_rows();
  return simulation_version_;
}

std::vector<std::string> TradeScenarioStore::positions_awaiting_settlement() const {
  std::lock_guard lock(mutex_);
  follow_simulation_rows();
  return {simulation_index_.awaiting_settlement.begin(), simulation_index_.awaiting_settlement.end()};
}

// One key gives exactly one entry, so front() has an element to return.
PositionSimulation TradeScenarioStore::simulation_of(const std::string& position_key) const {
  return simulations_of({position_key}).front();
}

// A single lock and a single catch-up serve the whole list, so the answers describe the same
// journal state. Keys must be in position_id_text form, as in the index. Entries match the keys by
// position, duplicates included; an unknown key comes back unsettled.
std::vector<PositionSimulation> TradeScenarioStore::simulations_of(
    const std::vector<std::string>& position_keys) const {
  std::lock_guard lock(mutex_);
  follow_simulation_rows();
  std::vector<PositionSimulation> simulations(position_keys.size());
  for (std::size_t index = 0; index < position_keys.size(); ++index) {
    const std::string& key = position_keys[index];
    simulations[index].settled = simulation_index_.settled.contains(key);
    if (const auto found = simulation_index_.first_early_exit.find(key);
        found != simulation_index_.first_early_exit.end())
      simulations[index].first_early_exit = found->second;
  }
  return simulations;
}

}  // namespace kelvoran_trading::management
