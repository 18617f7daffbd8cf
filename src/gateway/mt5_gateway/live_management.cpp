// Live position management: the management plan applied to every managed open position. Simulation
// journals the decision that would have been taken; live mode moves the stop, reduces or closes
// through `modify_position` and `close_position`, which keep their own guards (a stop is only ever
// tightened, a close is never sent twice). Journal rows are written once per new plan signature or
// simulated decision; live actions follow the plan on every call, except a reduction, performed once
// per reason.
#include <algorithm>
#include <cmath>
#include <set>

#include "gateway/mt5_gateway/live_management.hpp"
#include "gateway/mt5_gateway/mt5_gateway.hpp"
#include "market/analysis.hpp"
#include "management/constants.hpp"
#include "management/journal_events.hpp"
#include "management/scenario_store.hpp"
#include "management/value_rules.hpp"
#include "platform/errors.hpp"
#include "platform/format.hpp"

namespace kelvoran_trading::gateway {
namespace {

using management::TradeManagementPlan;
using management::TradeScenario;

// A stop move differing by less is the same stop.
constexpr double kSameStopTolerance = 1e-12;

std::string ticket_text(const terminal::Position& position) { return std::to_string(position.ticket); }

constexpr const char* kManagementErrorLabel = "Gestion en erreur";

// The answer of a close or a stop move that management asked for, about its position.
LogEntry outcome_line(const Outcome& outcome, const terminal::Position& position) {
  // The message is passed on as it came, for an accepted request and a refused one alike.
  LogEntry entry = log_line(LogKind::management, outcome.message);
  entry.ticket = position.ticket;
  return entry;
}

std::int64_t ticket_of(const terminal::Position& position) {
  return static_cast<std::int64_t>(position.ticket);
}

// The label journalled with a stop move: why the plan wants this stop.
std::string stop_move_label(const TradeManagementPlan& plan) {
  // The order of the tests matters: a reduce plan whose reason is STRUCTURAL_TRAILING is labelled
  // as trailing, not as a partial close. Whatever matches none of the three is a restored hard
  // stop.
  if (plan.reason == "STRUCTURAL_TRAILING") return "STRUCTURAL_TRAILING";
  if (plan.action == management::ACTION_REDUCE) return "BREAK_EVEN_WITH_PARTIAL";
  if (plan.reason == "BREAK_EVEN") return "BREAK_EVEN";
  return "HARD_STOP_RESTORE";
}

// A current stop that is absent or 0 means none was recorded since the entry, so the initial stop
// stands in. Simulation compares the plan with this value to see whether the stop would move.
double stop_in_force(const TradeScenario& scenario) {
  const auto& current = scenario.current_stop_loss();
  return current && *current != 0.0 ? *current : scenario.initial_stop_loss();
}

}  // namespace

// Builds the text that decides whether a plan is journalled again. The rounding sets how fine a
// change counts: 1.2345671 and 1.2345674 R both give 1.234567, so they alone write no new row. A
// new signal, a different stop or fraction, or a switch between simulation and live does change
// it.
std::string LiveManagement::management_signature(const TradeManagementPlan& plan,
                                                 const management::TypedMarket& market) {
  std::string signature = plan.action + "|" + plan.reason + "|" + platform::format_fixed(plan.current_r, 6) +
                          "|" + platform::format_fixed(plan.recommended_stop_loss, 8) + "|" +
                          platform::format_fixed(plan.partial_close_fraction, 4) + "|";
  for (const auto& signal : plan.invalidation.signals()) signature += signal + ",";
  // The time of the newest entry-timeframe bar is part of the text, so an otherwise identical plan
  // is journalled once more when a new bar arrives. Without bars this part stays empty.
  const auto entry_candles = market.candles(plan.scenario.entry_timeframe());
  signature += "|" + (entry_candles.empty() ? std::string()
                                            : management::internal::_iso(entry_candles.back().utc_time()));
  signature += plan.simulation_only ? "|simulation" : "|live";
  return signature;
}

std::vector<LogEntry> LiveManagement::manage_open_positions(const LiveManagementOptions& options) {
  const double percent = options.plan.partial_close_percent;
  // Written as a negated range so that a NaN is refused too; 30 and 50 themselves pass.
  if (!(percent >= 30.0 && percent <= 50.0))
    throw platform::ValidationError("partial_close_percent doit etre compris entre 30 et 50");
  // No answer is not "no positions": reconciling against an empty list would close out every scenario.
  const auto positions = gateway_._terminal->positions_get();
  if (!positions) throw platform::ValidationError("Positions MT5 indisponibles");
  const ManagedPositions managed = options.protect_manual_positions ? ManagedPositions::automatic_and_manual
                                                                    : ManagedPositions::automatic_only;
  // These pointers refer into `positions`, which must stay alive and unchanged until the loop
  // below has ended.
  std::vector<const terminal::Position*> managed_positions;
  std::set<std::uint64_t> managed_tickets;
  for (const auto& position : *positions)
    if (ScenarioLifecycle::is_managed_position(position, managed)) {
      managed_positions.push_back(&position);
      managed_tickets.insert(position.ticket);
    }
  if (managed_positions.empty()) {
    gateway_._scenarios.reconcile_auto_scenarios(*positions,
                                                 managed);  // closes out the scenarios of positions gone
    return {};
  }
  // With trading off, a live pass ends here, before it reconciles, plans or journals anything.
  // Simulation goes on, since it sends no order.
  if (!options.simulation_only && gateway_._algo_trading_off())
    return {pass_warning(LogKind::management, TRADING_DISABLED_MESSAGE)};

  auto& store = gateway_._scenarios.repository();
  // The reconciliation and every position's plan look at the store's files once. The store's lock
  // is held meanwhile, across the terminal's calls too: its other users reach it through the gateway,
  // under the program's lock, and a fold waits for the pass.
  const management::TradeScenarioStore::Pass pass(store);
  const auto scenarios = gateway_._scenarios.reconcile_auto_scenarios(*positions, managed);
  forget_unmanaged(managed_tickets);

  std::vector<LogEntry> messages;
  for (const terminal::Position* position : managed_positions) {
    const auto scenario = scenarios.find(position->ticket);
    // A managed position for which reconciliation gave no scenario has no plan to follow. It is
    // reported on every call, as nothing here remembers the warning, and the other positions are
    // still handled.
    if (scenario == scenarios.end()) {
      messages.push_back(position_line(
          LogKind::management,
          "Gestion #" + ticket_text(*position) + " indisponible: risque initial inconnu; hard SL conserve",
          position->ticket, PositionEvent::warning, "Gestion indisponible"));
      continue;
    }
    // Each position has its own try, so one that fails does not stop those after it, and the
    // messages already collected are kept.
    try {
      manage_position(*position, scenario->second, options, messages);
    } catch (const std::exception& error) {
      // The store may be the very thing that failed, so writing the error gets its own guard; an
      // exception escaping here would end the whole pass.
      try {
        store.append(management::journal::PositionManagementError{ticket_of(*position), position->symbol,
                                                                  error.what()});
      } catch (const std::exception&) {
        // The message below still reports the failure; the hard stop protects the position.
      }
      messages.push_back(
          position_line(LogKind::management,
                        "Gestion #" + ticket_text(*position) + ": " + error.what() + "; hard SL conserve",
                        position->ticket, PositionEvent::warning, kManagementErrorLabel));
    }
  }
  return messages;
}

// Drops what was remembered of tickets no longer managed. The entry of a managed ticket must
// survive: it holds the reason already reduced for, and losing it would allow a second partial
// close for the same reason.
void LiveManagement::forget_unmanaged(const std::set<std::uint64_t>& managed_tickets) {
  std::erase_if(tickets_, [&](const auto& entry) { return !managed_tickets.contains(entry.first); });
}

// Takes one position through its plan: compute or reuse it, journal it if its signature is new,
// then act. Simulation only records the decision. In live mode a close ends the work, while any
// other plan may first move the stop and then reduce. Exceptions are left to the caller, which
// reports them per position.
void LiveManagement::manage_position(const terminal::Position& position, const TradeScenario& scenario,
                                     const LiveManagementOptions& options, std::vector<LogEntry>& messages) {
  auto& store = gateway_._scenarios.repository();
  management::ManagementOptions settings = options.plan;
  // The flag of the pass overrides the one in the plan options, so the plan and its signature
  // agree with the branch taken below.
  settings.simulation_only = options.simulation_only;
  const PlanMemo& computed = plan_for(position, scenario, settings);
  const TradeManagementPlan& plan = computed.plan;
  const std::string& signature = computed.signature;
  if (auto& known = tickets_[position.ticket].journalled_signature; known != signature) {
    known = signature;
    store.record_management_plan(plan);
    store.append(management::journal::PositionManagementCheck{
        ticket_of(position), position.symbol, plan.action, plan.reason, plan.current_r, plan.scenario.mfe(),
        plan.scenario.mae(), plan.scenario.mfe_r(), plan.scenario.mae_r(), position.profit.value_or(0.0),
        plan.simulation_only});
  }

  if (options.simulation_only) {
    // A stop that would move counts as a decision even when the plan neither closes nor reduces; a
    // plan that changes nothing leaves no simulation row.
    const bool acts =
        plan.action == management::ACTION_CLOSE || plan.action == management::ACTION_REDUCE ||
        std::abs(plan.recommended_stop_loss - stop_in_force(plan.scenario)) > kSameStopTolerance;
    if (!acts) return;
    // The marker limits repeats to one per reason and R at four decimals: 1.23456 and 1.23461 both
    // read 1.2346 and are reported once, while 1.2347 is reported anew.
    const std::string marker = plan.reason + "|" + platform::format_fixed(plan.current_r, 4);
    std::string& known = tickets_[position.ticket].simulated_action;
    if (known == marker) return;
    known = marker;
    store.append(management::journal::EarlyExitSimulation{
        ticket_of(position), position.symbol, plan.action, plan.reason, plan.current_r,
        position.profit.value_or(0.0), plan.scenario.initial_stop_loss(), plan.recommended_stop_loss});
    const std::string decision =
        plan.action + " " + plan.reason + " a " + platform::format_fixed(plan.current_r, 2) + "R";
    LogEntry line =
        position_line(LogKind::management, "SIMULATION #" + ticket_text(position) + ": " + decision,
                      position.ticket, PositionEvent::simulation, "SIMULATION " + decision);
    line.decision = ManagementDecision{plan.action, plan.reason, plan.current_r, true};
    messages.push_back(std::move(line));
    return;
  }

  if (plan.action == management::ACTION_CLOSE) {
    // The plan's reason goes along with the request, and the answer is journalled whether or not
    // the close was accepted.
    const Outcome outcome = gateway_.close_position(static_cast<std::int64_t>(position.ticket), plan.reason);
    store.append(management::journal::EarlyExitExecution{ticket_of(position), plan.action, plan.reason,
                                                         outcome.accepted, outcome.message,
                                                         position.profit.value_or(0.0)});
    LogEntry line = outcome_line(outcome, position);
    line.decision = ManagementDecision{plan.action, plan.reason, plan.current_r, false};
    messages.push_back(std::move(line));
    // Only an accepted close marks the scenario CLOSED. After a refusal it is left as it was, so
    // the next call can ask again while the plan still says close.
    if (outcome.accepted)
      store.save(plan.scenario.replace([&](management::TradeScenarioFields& closed) {
        closed.status = "CLOSED";
        closed.exit_reason = plan.reason;
        closed.exited_at = gateway_._clock->utc_now();
      }));
    return;
  }
  // The stop moves before the reduction. The returned scenario carries the new stop and must be
  // the one handed on: reduce_position saves it whole, and saving plan.scenario instead would put
  // the old stop back.
  const TradeScenario managed = move_stop_if_better(position, plan, messages);
  if (plan.action == management::ACTION_REDUCE) reduce_position(position, plan, managed, messages);
}

// Gives the plan of a position, recomputing it only when something it depends on has changed. The
// result refers to the memo kept in the ticket's entry, so it is valid only until that entry is
// replaced or erased.
const LiveManagement::PlanMemo& LiveManagement::plan_for(const terminal::Position& position,
                                                         const TradeScenario& scenario,
                                                         const management::ManagementOptions& settings) {
  const auto [candles, generation] = gateway_._read_management_candles(position.symbol, 120);
  std::optional<PlanMemo>& kept = tickets_[position.ticket].plan;
  // Reuse needs the same candle read, the same settings and an equal scenario, so a saved change
  // such as a moved stop forces a new plan. Generation 0 is never reused.
  if (kept && generation != 0 && kept->candles_generation == generation && kept->settings == settings &&
      kept->scenario == scenario)
    return *kept;
  // Without candles the plan is still computed, on an empty market.
  const management::TypedMarket market =
      management_market(scenario, candles ? *candles : market::MarketMap{});
  TradeManagementPlan plan = management::manage_open_position(scenario, market, *gateway_._clock, settings);
  std::string signature = management_signature(plan, market);
  // The memo is replaced only once plan and signature both exist, so an exception above leaves the
  // previous one whole.
  kept = PlanMemo{generation, scenario, settings, std::move(plan), std::move(signature)};
  return *kept;
}

// Sends the plan's stop when it tightens the position's own, and returns the scenario that is now
// true: with the new stop if the move was accepted, otherwise the plan's scenario unchanged.
TradeScenario LiveManagement::move_stop_if_better(const terminal::Position& position,
                                                  const TradeManagementPlan& plan,
                                                  std::vector<LogEntry>& messages) {
  const bool buy = position.type == terminal::POSITION_TYPE_BUY;
  const double target = plan.recommended_stop_loss;
  const double stop = position.sl.value_or(0.0);
  // A BUY stop may only rise and a SELL stop only fall: with a BUY stop at 1.1000, a target of
  // 1.1020 improves it and 1.0990 does not. A stop of 0 means there is none, so any positive
  // target is an improvement.
  const bool improves = stop == 0.0 || (buy ? target > stop : target < stop);
  // The negated comparison also turns away a NaN target.
  if (!(target > 0.0) || !improves) return plan.scenario;

  // A stop at or beyond the price would close the position at once, or be refused: never sent.
  const double price = position.price_current.value_or(0.0);
  // For a BUY at 1.1050, a target of 1.1050 or more is held back. Without a current price the test
  // cannot be made, and the move goes on to the gateway.
  if (price > 0.0 && (buy ? target >= price : target <= price)) {
    std::optional<double>& noted = tickets_[position.ticket].wrong_side_stop;
    // The warning is given once per target, not on every pass; a different target warns again.
    if (noted != target) {
      noted = target;
      messages.push_back(position_line(LogKind::management,
                                       "Gestion #" + ticket_text(position) + ": SL " +
                                           platform::format_general(target) + " du mauvais cote du prix " +
                                           platform::format_general(price) + ", non envoye; hard SL conserve",
                                       position.ticket, PositionEvent::warning, kManagementErrorLabel));
    }
    return plan.scenario;
  }
  // The target is on the right side again, so a later return to the wrong side, even at the same
  // level, is reported afresh.
  tickets_[position.ticket].wrong_side_stop.reset();

  // The request carries both levels, so the present take profit is sent along with the new stop, 0
  // standing for none.
  const Outcome outcome = gateway_._modify_position_as(static_cast<std::int64_t>(position.ticket), target,
                                                       position.tp.value_or(0.0), ChangeAuthor::management);
  auto& store = gateway_._scenarios.repository();
  store.append(management::journal::StopMoveExecution{ticket_of(position), stop_move_label(plan), stop,
                                                      target, outcome.accepted, outcome.message});
  messages.push_back(outcome_line(outcome, position));
  // A refused move keeps the former stop in the scenario, and the next call compares against the
  // position's own stop again. A reduction in the same plan still goes ahead.
  if (!outcome.accepted) return plan.scenario;
  const TradeScenario moved = plan.scenario.replace(
      [&](management::TradeScenarioFields& stops) { stops.current_stop_loss = target; });
  store.save(moved, management::SavedRow::SKIP);
  return moved;
}

// Closes part of the position, once per plan reason, then reads the position back to save what is
// left of it. `managed` must already hold any stop moved in this pass.
void LiveManagement::reduce_position(const terminal::Position& position, const TradeManagementPlan& plan,
                                     const TradeScenario& managed, std::vector<LogEntry>& messages) {
  if (tickets_[position.ticket].reduced_reason == plan.reason) return;
  // A fraction of 0 means the plan named none, and half is taken. The clamp keeps the request from
  // being nothing or the whole position: a volume of 0.40 at 0.35 asks for 0.14.
  const double fraction =
      std::clamp(plan.partial_close_fraction == 0.0 ? 0.5 : plan.partial_close_fraction, 0.01, 0.99);
  const double requested = position.volume.value_or(0.0) * fraction;
  const auto ticket = static_cast<std::int64_t>(position.ticket);
  const Outcome outcome = gateway_.close_position(ticket, "PARTIAL_CLOSE", requested);
  auto& store = gateway_._scenarios.repository();
  store.append(management::journal::PartialCloseExecution{ticket_of(position), plan.reason, fraction,
                                                          outcome.accepted, outcome.message});
  LogEntry line = outcome_line(outcome, position);
  line.decision = ManagementDecision{plan.action, plan.reason, plan.current_r, false};
  messages.push_back(std::move(line));
  if (!outcome.accepted) return;  // retried at the next call while the plan asks for it
  // Noted before the read and the save below, so that an exception in either does not lead to a
  // second partial close for this reason.
  tickets_[position.ticket].reduced_reason = plan.reason;

  // `position` dates from before the close and still shows the old volume, so the remaining one
  // comes from a new read.
  const auto listed = gateway_._terminal->positions_get(terminal::PositionFilter::of_ticket(position.ticket));
  const terminal::Position* remaining = nullptr;
  if (listed)
    for (const auto& candidate : *listed)
      if (candidate.ticket == position.ticket) remaining = &candidate;
  // An unanswered read says nothing of the position: it stays open until reconciliation knows.
  const bool gone = listed && remaining == nullptr;
  store.save(managed.replace([&](management::TradeScenarioFields& reduced) {
    reduced.partial_close_done = true;
    // An unanswered read leaves the saved volume alone. An answered one gives the volume found, or
    // none when the ticket is no longer listed, in which case the scenario is also closed below.
    if (listed) reduced.volume = remaining ? remaining->volume : std::nullopt;
    if (gone) {
      reduced.status = "CLOSED";
      reduced.exit_reason = "PARTIAL_CLOSE";
      reduced.exited_at = gateway_._clock->utc_now();
    } else {
      reduced.status = "OPEN";
    }
  }));
}

// Builds the market the plan is computed on: the candles, the M5 and M15 trends, and two flags for
// structure against the position. The map is taken by value because its entry rows are replaced
// and it is then moved into the result.
management::TypedMarket LiveManagement::management_market(const management::TradeScenario& scenario,
                                                          market::MarketMap enriched) {
  // This comes before the analysis, so when the entry timeframe is M5 or M15 its trend is read
  // from the replaced rows. A timeframe missing from the map is left out.
  if (const auto entry = enriched.find(scenario.entry_timeframe()); entry != enriched.end())
    entry->second = management::internal::_rows_since_entry(entry->second, scenario);

  std::vector<std::pair<std::string_view, std::string_view>> trends;
  bool opposite_bos = false;
  bool opposite_choch = false;
  const market::Trend against = scenario.is_buy() ? market::Trend::BEARISH : market::Trend::BULLISH;
  const market::Trend with = scenario.is_buy() ? market::Trend::BULLISH : market::Trend::BEARISH;
  for (const std::string_view timeframe : {market::timeframe::M5, market::timeframe::M15}) {
    market::MarketAnalysis analysis;
    try {
      analysis = market::analyze_timeframe(timeframe, market::bars_of(enriched, timeframe));
    } catch (const std::exception&) {
      continue;  // too few bars to read a structure: this timeframe says nothing
    }
    trends.emplace_back(timeframe, market::to_text(analysis.trend));
    // For a BUY, a bearish trend with `bos` sets the first flag, and a still bullish trend with
    // `choch` the second. One timeframe is enough, and since M5 and M15 are read apart, both flags
    // can be set.
    if (analysis.trend == against && analysis.bos) opposite_bos = true;
    if (analysis.trend == with && analysis.choch) opposite_choch = true;
  }
  // The trends were kept aside until here because the analysis above still needed the map that is
  // now moved away.
  management::TypedMarket out(std::move(enriched));
  for (const auto& [timeframe, word] : trends) out.set_trend(timeframe, word);
  out.set_flag("opposite_bos_confirmed", opposite_bos);
  out.set_flag("opposite_choch_confirmed", opposite_choch);
  return out;
}

}  // namespace kelvoran_trading::gateway
