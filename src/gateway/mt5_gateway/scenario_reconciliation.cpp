// Reconciliation of the stored scenarios with the positions open in the terminal, and the
// settlement of early-exit simulations once the broker's result is known.
//
// A pass costs what the open positions and the changes cost: the stored scenarios come from the
// store's kept copy while the file is unchanged, what the journal says about each position's
// simulation comes from the store's index, only the scenarios that may need work are looked at
// (`pending_scenarios`), and all changed scenarios are written in one write.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <functional>
#include <unordered_set>
#include <utility>

#include <nlohmann/json.hpp>

#include "gateway/mt5_gateway/exit_reason.hpp"
#include "gateway/mt5_gateway/scenario_lifecycle.hpp"
#include "gateway/mt5_gateway/mt5_gateway.hpp"
#include "management/journal_events.hpp"
#include "management/scenario_store.hpp"
#include "management/value_rules.hpp"
#include "platform/errors.hpp"

namespace kelvoran_trading::gateway {
namespace {

using management::TradeScenario;
using management::TradeScenarioFields;

// The lots still open; a position without a usable volume leaves the scenario's volume absent.
std::optional<double> open_volume(const terminal::Position& position) {
  return position.volume.value_or(0.0) > 0.0 ? position.volume : std::nullopt;
}

std::optional<double> position_stop(const terminal::Position& position) {
  return position.sl.value_or(0.0) > 0.0 ? position.sl : std::nullopt;
}

// Brings the fields to what the terminal shows of the position now.
void show_position(TradeScenarioFields& fields, const terminal::Position& position) {
  if (const auto stop = position_stop(position)) fields.current_stop_loss = stop;
  fields.volume = open_volume(position);
  fields.status = "OPEN";
  fields.exit_reason.reset();
  fields.exited_at.reset();
}

// The stored scenario as the terminal shows the position now. Most passes change nothing: the
// stored one is kept then, without building and validating a copy.
TradeScenario refreshed(const TradeScenario& stored, const terminal::Position& position) {
  const TradeScenarioFields& fields = stored.fields();
  const auto stop = position_stop(position);
  if ((!stop || fields.current_stop_loss == stop) && fields.volume == open_volume(position) &&
      fields.status == "OPEN" && !fields.exit_reason && !fields.exited_at)
    return stored;
  return stored.replace([&](TradeScenarioFields& changed) { show_position(changed, position); });
}

// Every identifier under which an open position may have been stored.
std::unordered_set<std::string> open_tickets(const std::vector<terminal::Position>& positions) {
  std::unordered_set<std::string> tickets;
  for (const auto& position : positions) {
    tickets.insert(std::to_string(position.ticket));
    if (position.identifier.value_or(0) != 0) tickets.insert(std::to_string(*position.identifier));
  }
  return tickets;
}

// The identifier as a terminal position number; absent for an identifier that is not one.
std::optional<std::uint64_t> position_number(const std::string& key) {
  std::uint64_t number = 0;
  const auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), number);
  if (error != std::errc() || end != key.data() + key.size() || number == 0) return std::nullopt;
  return number;
}

}  // namespace

std::optional<TradeScenario> ScenarioLifecycle::rebuilt_scenario(const terminal::Position& position) {
  const double entry = position.price_open.value_or(0.0);
  const double risk = gateway_._protection.initial_risk_for_position(position);
  if (!(risk > 0.0) || !(entry > 0.0)) return std::nullopt;
  const bool buy = position.type == terminal::POSITION_TYPE_BUY;
  const double initial_stop = buy ? entry - risk : entry + risk;
  // Nothing beyond what the terminal shows: the hard stop found and the position's own levels.
  TradeScenarioFields fields;
  fields.position_id = static_cast<std::int64_t>(position.ticket);
  fields.symbol = position.symbol;
  fields.direction = buy ? "BUY" : "SELL";
  fields.entry_price = entry;
  fields.initial_stop_loss = initial_stop;
  if (position.tp.value_or(0.0) != 0.0) fields.take_profit = position.tp;
  fields.entry_timeframe = "M1";
  fields.entry_trend = buy ? "BULLISH" : "BEARISH";
  fields.protected_structure_level = initial_stop;
  fields.invalidation_level = initial_stop;
  if (buy)
    fields.support_level = initial_stop;
  else
    fields.resistance_level = initial_stop;
  fields.initial_confidence = 0.0;
  fields.entry_reasons = {"RECONCILED_FROM_MT5"};
  fields.entered_at = position.time.value_or(0) > 0 ? platform::UtcTime(std::chrono::seconds(*position.time))
                                                    : gateway_._clock->utc_now();
  fields.current_stop_loss = position_stop(position).value_or(initial_stop);
  fields.volume = open_volume(position);
  return TradeScenario(std::move(fields), *gateway_._clock);
}

std::map<std::uint64_t, TradeScenario> ScenarioLifecycle::reconcile_auto_scenarios(
    const std::vector<terminal::Position>& open_positions, ManagedPositions managed) {
  resolve_lost_replies(open_positions);
  auto& store = repository();
  // One look at the store's files for the whole reconciliation.
  const management::TradeScenarioStore::Pass pass(store);
  auto stored = store.scenarios();

  std::map<std::uint64_t, TradeScenario> result;
  std::unordered_set<std::string> active;
  std::vector<TradeScenario> changed;
  // Rows are appended once the changed scenarios are on disk, in the order of the changes.
  std::vector<std::function<void()>> rows;
  for (const auto& position : open_positions) {
    if (!is_managed_position(position, managed)) continue;
    const std::string key = std::to_string(position.ticket);
    active.insert(key);
    if (const TradeScenario* known = stored->find(key)) {
      TradeScenario current = refreshed(*known, position);
      if (current != *known) changed.push_back(current);
      result.emplace(position.ticket, std::move(current));
      continue;
    }
    auto rebuilt = rebuilt_scenario(position);
    if (!rebuilt) {
      // Left to its hard stop; tried again at every pass until a risk can be found.
      rows.emplace_back(
          [&store, row = management::journal::ScenarioReconciliationSkipped{
                       static_cast<std::int64_t>(position.ticket), position.symbol}] { store.append(row); });
      continue;
    }
    changed.push_back(*rebuilt);
    rows.emplace_back([&store, scenario = *rebuilt,
                       row = management::journal::ScenarioReconciled{
                           static_cast<std::int64_t>(position.ticket), position.symbol}] {
      store.record_scenario_saved(scenario);
      store.append(row);
    });
    result.emplace(position.ticket, std::move(*rebuilt));
  }

  // An order accepted but not listed yet may have its scenario already (kept from the deal
  // history): its position is most likely open and listed late, so it is not closed out until a
  // listing shows it or the order is forgotten.
  std::unordered_set<std::string> awaited;
  for (const auto& order : gateway_._unlisted_auto_orders.on_symbol(""))
    if (order.ticket != 0) awaited.insert(std::to_string(order.ticket));

  // Scenarios whose position is not managed now. A settlement needs the position gone from the
  // terminal altogether: exit deals of a position still open are only a partial exit.
  const std::unordered_set<std::string> still_open = open_tickets(open_positions);
  std::vector<management::ScenarioMap::Stored> to_settle;
  std::vector<std::string> keys_to_settle;
  for (const auto* entry : pending_scenarios(*stored)) {
    const std::string& key = entry->key;
    if (active.contains(key) || awaited.contains(key)) continue;
    const TradeScenario& scenario = *entry->scenario;
    if (scenario.status() == "OPEN") {
      changed.push_back(scenario.replace([&](TradeScenarioFields& fields) {
        fields.status = "CLOSED";
        fields.exit_reason = "POSITION_NOT_OPEN";
        fields.exited_at = gateway_._clock->utc_now();
      }));
      rows.emplace_back([&store, row = management::journal::ScenarioReconciledClosed{
                                     scenario.position_id()}] { store.append(row); });
    }
    if (!still_open.contains(key)) {
      to_settle.push_back(entry->scenario);
      keys_to_settle.push_back(key);
    }
  }
  // Released before the save, which can then change the store's scenarios in place.
  stored.reset();

  if (!changed.empty()) store.save_many(changed, management::SavedRow::SKIP);
  for (const auto& row : rows) row();

  settle_closed_positions(to_settle, keys_to_settle);
  return result;
}

// Settles each given closed scenario whose simulation awaits it. One position whose history keeps
// failing must not hold up the others: it is tried again at the next pass and reported once.
void ScenarioLifecycle::settle_closed_positions(const std::vector<management::ScenarioMap::Stored>& scenarios,
                                                const std::vector<std::string>& keys) {
  if (keys.empty()) return;  // without asking the store to read the journal's new rows
  const auto simulations = repository().simulations_of(keys);
  for (std::size_t index = 0; index < scenarios.size(); ++index) {
    const auto& simulation = simulations[index];
    if (simulation.settled || !simulation.first_early_exit) continue;  // nothing to do, at no cost
    const std::string& key = keys[index];
    try {
      settle_simulation(*scenarios[index], simulation);
      settlement_failures_reported_.erase(key);
    } catch (const std::exception& error) {
      if (settlement_failures_reported_.insert(key).second) {
        LogEntry line = log_line(LogKind::management, "Simulation #" + key + " non reglee: " + error.what() +
                                                          "; nouvel essai a la prochaine reconciliation");
        line.ticket = position_number(key);
        messages_.push_back(std::move(line));
      }
    }
  }
}

std::vector<const management::ScenarioMap::Entry*> ScenarioLifecycle::pending_scenarios(
    const management::ScenarioMap& stored) {
  std::vector<std::size_t> places = stored.open_places();
  const std::size_t open = places.size();
  for (const auto& key : repository().positions_awaiting_settlement()) {
    const auto place = stored.place_of(key);
    if (place && stored.entry_at(*place).scenario->status() != "OPEN") places.push_back(*place);
  }
  // In the order stored, the open and the closed together.
  if (places.size() > open) std::sort(places.begin(), places.end());
  std::vector<const management::ScenarioMap::Entry*> pending;
  pending.reserve(places.size());
  for (const std::size_t place : places) pending.push_back(&stored.entry_at(place));
  return pending;
}

void ScenarioLifecycle::record_simulation_outcome(const TradeScenario& scenario) {
  settle_simulation(scenario, repository().simulation_of(scenario.position_key()));
}

void ScenarioLifecycle::settle_simulation(const TradeScenario& scenario,
                                          const management::PositionSimulation& simulation) {
  if (simulation.settled || !simulation.first_early_exit) return;
  const auto position = position_number(scenario.position_key());
  if (!position) return;
  const auto deals = gateway_._terminal->history_deals_get_for_position(*position);
  if (!deals) return;
  double actual = 0.0;
  const terminal::Deal* last_exit = nullptr;
  for (const auto& deal : *deals)
    if (MT5Gateway::_is_exit_deal(deal)) {
      actual += MT5Gateway::_deal_net(deal);
      if (!last_exit || made_no_earlier(deal, *last_exit)) last_exit = &deal;
    }
  if (!last_exit) return;  // still open, or its history is not there yet: the next pass tries again

  // The live profit when the first early exit was simulated is what that exit would have booked.
  const nlohmann::ordered_json& row = *simulation.first_early_exit;
  const auto profit = row.find("simulated_profit");
  const double simulated = profit != row.end() && profit->is_number() ? profit->get<double>() : 0.0;
  const auto reason = row.find("reason");
  management::SimulationTradeResult result;
  result.position_id = scenario.position_id();
  result.actual_result = actual;
  result.simulated_result = simulated;
  // The program's own close saved its reason on the scenario; a scenario closed because its
  // position was no longer listed does not know why, and the exit deal's comment may.
  const auto& saved_reason = scenario.exit_reason();
  const std::string program_reason =
      saved_reason && *saved_reason != "POSITION_NOT_OPEN" ? *saved_reason : program_close_reason(*last_exit);
  result.actual_exit_reason = exit_reason_of(last_exit->reason, program_reason, actual);
  result.simulated_exit_reason =
      reason != row.end() && !reason->is_null() ? management::json_text(*reason) : "EARLY_EXIT";
  result.initial_stop_avoided = actual < simulated && actual < 0.0;
  result.too_early = actual > simulated;
  repository().record_simulation_result(result);
}

std::vector<LogEntry> ScenarioLifecycle::drain_scenario_messages() { return std::exchange(messages_, {}); }

}  // namespace kelvoran_trading::gateway
