// The gateway's operations whose state and logic belong to one of its components (profit
// protection, live management, scenario lifecycle): each is handed to its owner. Called under the
// API lock like every gateway operation.
#include <nlohmann/json.hpp>

#include "gateway/mt5_gateway/mt5_gateway.hpp"
#include "management/scenario_store.hpp"
#include "platform/errors.hpp"

namespace kelvoran_trading::gateway {

// Runs a full protection pass and keeps only the texts of its entries. protection_log makes the
// same call and returns the entries whole, so a caller uses one or the other: calling both runs
// the pass twice.
std::vector<std::string> MT5Gateway::protect_profitable_positions(const ProfitProtectionOptions& options) {
  return texts_of(_protection.protect_profitable_positions(options));
}

// Despite its name this does not read back a stored log: each call runs the protection pass with
// these options and returns what that pass reported.
std::vector<LogEntry> MT5Gateway::protection_log(const ProfitProtectionOptions& options) {
  return _protection.protect_profitable_positions(options);
}

std::map<std::string, std::string> MT5Gateway::confirmed_reversal_signals() {
  return _protection.confirmed_reversal_signals();
}

double MT5Gateway::_initial_risk_for_position(const terminal::Position& position) {
  return _protection.initial_risk_for_position(position);
}

// Pairs with management_log as the two protection calls do: one management pass per call, here
// reduced to texts.
std::vector<std::string> MT5Gateway::manage_open_positions(const LiveManagementOptions& options) {
  return texts_of(_management.manage_open_positions(options));
}

std::vector<LogEntry> MT5Gateway::management_log(const LiveManagementOptions& options) {
  return _management.manage_open_positions(options);
}

// Answered by a static function of the lifecycle component, so the result rests on the two
// arguments and not on this gateway's scenarios.
bool MT5Gateway::_is_managed_position(const terminal::Position& position, ManagedPositions managed) {
  return ScenarioLifecycle::is_managed_position(position, managed);
}

std::string MT5Gateway::_management_signature(const management::TradeManagementPlan& plan,
                                              const management::TypedMarket& market) {
  return LiveManagement::management_signature(plan, market);
}

// The market map is taken by value and moved on, so a caller that no longer needs its map can move
// it in and spare a copy.
management::TypedMarket MT5Gateway::_management_market(const management::TradeScenario& scenario,
                                                       market::MarketMap market) {
  return LiveManagement::management_market(scenario, std::move(market));
}

std::filesystem::path MT5Gateway::_default_scenario_folder() {
  return ScenarioLifecycle::default_scenario_folder();
}

void MT5Gateway::use_scenario_folder(std::filesystem::path folder, management::FileWriters writers) {
  _scenarios.use_scenario_folder(std::move(folder), writers);
}

management::TradeScenarioStore& MT5Gateway::_scenario_repository() { return _scenarios.repository(); }

management::TradeScenario MT5Gateway::register_auto_scenario(std::int64_t ticket, const std::string& symbol,
                                                             const std::string& side, double entry,
                                                             double stop_loss, double take_profit,
                                                             std::optional<double> volume,
                                                             const ScenarioRegistration& options) {
  return _scenarios.register_auto_scenario(ticket, symbol, side, entry, stop_loss, take_profit, volume,
                                           options);
}

std::map<std::uint64_t, management::TradeScenario> MT5Gateway::reconcile_auto_scenarios(
    ManagedPositions managed) {
  // No answer is not "no positions": closing out every scenario on it would settle open trades.
  const auto positions = _terminal->positions_get();
  // Thrown rather than returned as an empty map, which a caller could not tell from a
  // reconciliation that found nothing. A list that was answered but is empty goes through as "no
  // open positions".
  if (!positions) throw platform::ValidationError("Positions MT5 indisponibles");
  return _scenarios.reconcile_auto_scenarios(*positions, managed);
}

// For a caller that has already read the positions. The list is taken as it is, so it must come
// from an answered read: an empty vector passed after a failed read would mean that nothing is
// open.
std::map<std::uint64_t, management::TradeScenario> MT5Gateway::reconcile_auto_scenarios(
    const std::vector<terminal::Position>& open_positions, ManagedPositions managed) {
  return _scenarios.reconcile_auto_scenarios(open_positions, managed);
}

void MT5Gateway::_record_simulation_outcome(const management::TradeScenario& scenario) {
  _scenarios.record_simulation_outcome(scenario);
}

// Draws on the same drain as drain_scenario_log, so the two are alternative forms of one source
// and not two separate queues.
std::vector<std::string> MT5Gateway::drain_scenario_messages() {
  return texts_of(_scenarios.drain_scenario_messages());
}

std::vector<LogEntry> MT5Gateway::drain_scenario_log() { return _scenarios.drain_scenario_messages(); }

nlohmann::ordered_json MT5Gateway::early_exit_simulation_report() {
  return _scenarios.early_exit_simulation_report();
}

void MT5Gateway::journal_event(const management::journal::Event& event) {
  try {
    // Getting the repository is inside the try as well, so a store that cannot be obtained costs
    // the row just as a failed append does.
    _scenarios.repository().append(event);
  } catch (...) {
    // The action stands (a stop sent, an order taken); its row is what is lost.
  }
}

// Unlike journal_event this lets an exception through; _settle_confirmed_close catches it around
// its call. The position is the record read before the change, and an absent remaining volume
// means the position is gone.
void MT5Gateway::_journal_confirmed_position_change(const terminal::Position& position,
                                                    const std::string& reason,
                                                    std::optional<double> remaining_volume) {
  _scenarios.journal_confirmed_position_change(position, reason, remaining_volume);
}

}  // namespace kelvoran_trading::gateway
