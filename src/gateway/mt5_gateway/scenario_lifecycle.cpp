// The scenario store of the gateway, the initial risk of a position, the registration of a scenario
// for a confirmed automatic order, the market that management reads, and the journal of closes the
// broker confirmed. Reconciliation and settlement live in scenario_reconciliation.cpp.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "gateway/mt5_gateway/exit_reason.hpp"
#include "gateway/mt5_gateway/mt5_gateway.hpp"
#include "management/scenario_store.hpp"
#include "market/analysis.hpp"
#include "platform/ascii.hpp"
#include "platform/errors.hpp"
#include "platform/paths.hpp"

namespace kelvoran_trading::gateway {
namespace {

using management::TradeScenario;

constexpr const char* kOrderConfirmed = "AUTO_ORDER_CONFIRMED";

// The plan handed to scenario creation: the side and the fill price always; the plan's own
// confidence, invalidation, targets and reasons when it has them.
management::ScenarioPlan registration_plan(const std::string& side, double entry, double stop_loss,
                                           double take_profit,
                                           const std::optional<management::ScenarioPlan>& plan) {
  // Each optional part of the plan falls back on its own: a plan without targets still supplies
  // its confidence and reasons. With no plan targets and a take profit of 0, the target list stays
  // as constructed.
  management::ScenarioPlan mapping;
  mapping.signal = side;
  mapping.entry = entry;
  mapping.confidence = plan ? plan->confidence.value_or(0.0) : 0.0;
  // The order's own stop stands in for a missing invalidation, so the scenario is created with a
  // level in either case.
  mapping.invalidation = plan && plan->invalidation ? plan->invalidation : stop_loss;
  if (plan && !plan->take_profits.empty())
    mapping.take_profits = plan->take_profits;
  else if (take_profit > 0.0)
    mapping.take_profits = {take_profit};
  if (plan && !plan->reasons.empty())
    mapping.reasons = plan->reasons;
  else
    mapping.reasons = {kOrderConfirmed};
  return mapping;
}

// An identifier of 0 counts as absent, and the ticket then serves as the key for both the order
// history and the deal history.
std::uint64_t history_identifier(const terminal::Position& position) {
  const std::uint64_t identifier = position.identifier.value_or(0);
  return identifier != 0 ? identifier : position.ticket;
}

}  // namespace

std::filesystem::path MT5Gateway::_default_scenario_folder() {
  // A variable that is set but blank after trimming is treated like an unset one, so the
  // configuration folder is used rather than an empty path.
  if (const char* chosen = std::getenv("KELVORAN_TRADE_DATA_DIR")) {
    const std::string_view folder = platform::trim_ascii(chosen);
    if (!folder.empty()) return std::filesystem::path(std::string(folder));
  }
  return platform::configuration_folder() / "trade-management";
}

// Takes effect only before the first use of the store. Once `_scenario_repository` has built it,
// the call is ignored without an error, so one gateway never splits its scenarios between two
// folders.
void MT5Gateway::use_scenario_folder(std::filesystem::path folder, management::FileWriters writers) {
  if (_trade_scenario_store) return;
  _scenario_folder = std::move(folder);
  _scenario_writers = writers;
}

// Builds the store on first use and returns the same one afterwards.
// `_journal_confirmed_position_change` tests the pointer directly instead of calling this, because
// this call would create the store.
management::TradeScenarioStore& MT5Gateway::_scenario_repository() {
  if (!_trade_scenario_store)
    _trade_scenario_store = std::make_shared<management::TradeScenarioStore>(
        _scenario_folder ? *_scenario_folder : _default_scenario_folder(), _clock, "trade_scenarios.json",
        "trade_journal.jsonl", _scenario_writers);
  return *_trade_scenario_store;
}

// Tries the remembered risk, then the order history, then the position's current stop. Only a
// positive risk is remembered; the 0 returned for "unknown" is not, so a later call searches
// again.
double MT5Gateway::_initial_risk_for_position(const terminal::Position& position) {
  if (const auto known = _initial_risk_by_ticket.find(position.ticket);
      known != _initial_risk_by_ticket.end() && known->second > 0.0)
    return known->second;
  const bool buy = position.type == terminal::POSITION_TYPE_BUY;
  const double entry = position.price_open.value_or(0.0);
  // Only a stop on the losing side of a known entry measures a risk.
  const auto risk_of = [&](std::optional<double> stop) -> std::optional<double> {
    const double level = stop.value_or(0.0);
    // A BUY opened at 100 with a stop at 98 has a risk of 2. A stop at 100 or 101 locks break-even
    // or a gain and measures nothing, and a missing stop reads as 0 and is refused too.
    if (!(entry > 0.0) || !(level > 0.0) || (buy ? level >= entry : level <= entry)) return std::nullopt;
    return std::abs(entry - level);
  };
  const auto remember = [&](double risk) { return _initial_risk_by_ticket[position.ticket] = risk; };

  // The first order's stop is the initial one, even after the position's own stop has moved.
  if (_terminal->supports_history_orders()) {
    try {
      if (auto orders = _terminal->history_orders_get(history_identifier(position))) {
        // Oldest order first, since the loop below stops at the first usable stop. Orders without
        // a setup time count as 0 and come first; equal times keep the terminal's order.
        std::stable_sort(orders->begin(), orders->end(), [](const auto& left, const auto& right) {
          return left.time_setup_msc.value_or(0) < right.time_setup_msc.value_or(0);
        });
        // Orders with no stop, or with one on the profitable side of the entry, are passed over
        // rather than ending the search.
        for (const auto& order : *orders)
          if (const auto risk = risk_of(order.sl)) return remember(*risk);
      }
    } catch (const std::exception&) {
      // The history is a better source, not a required one: the position's own stop remains.
    }
  }
  if (const auto risk = risk_of(position.sl)) return remember(*risk);
  return 0.0;
}

// Validates, creates the scenario, saves it, journals it, then remembers its risk. An exception at
// any step leaves the later ones undone, so a scenario that could not be saved gets no journal row
// and no remembered risk.
management::TradeScenario MT5Gateway::register_auto_scenario(std::int64_t ticket, const std::string& symbol,
                                                             const std::string& side, double entry,
                                                             double stop_loss, double take_profit,
                                                             std::optional<double> volume,
                                                             const ScenarioRegistration& options) {
  // The side is accepted in any letter case, but the scenario and the journal receive the
  // upper-case form.
  const std::string direction = platform::ascii_upper(side);
  if (ticket <= 0 || (direction != "BUY" && direction != "SELL"))
    throw platform::ValidationError("Ticket ou direction du scenario invalide");
  if (!std::isfinite(entry) || !std::isfinite(stop_loss))
    throw platform::ValidationError("Prix du scenario invalide");

  management::ScenarioOptions creation;
  creation.entry_timeframe = options.entry_timeframe;
  creation.structure_timeframe = "M5";
  creation.initial_stop_loss = stop_loss;
  // A take profit of 0, a negative one or one that is not a number fails this comparison and
  // leaves the scenario's target unset; the journal row below then shows 0.
  if (take_profit > 0.0) creation.take_profit = take_profit;
  creation.volume = volume;
  creation.entry_trend = options.entry_trend;
  creation.support_level = options.support_level;
  creation.resistance_level = options.resistance_level;
  creation.order_block = options.order_block;
  creation.fair_value_gap = options.fair_value_gap;
  // One shared empty market stands in when the caller has none, so creation is given an object in
  // both cases.
  static const management::TypedMarket no_market;
  const TradeScenario scenario = management::create_trade_scenario(
      management::PositionId{ticket}, symbol,
      registration_plan(direction, entry, stop_loss, take_profit, options.plan),
      options.market ? *options.market : no_market, *_clock, creation);

  auto& store = _scenario_repository();
  store.save(scenario);
  nlohmann::ordered_json fields;
  fields["position_id"] = ticket;
  fields["symbol"] = symbol;
  fields["direction"] = direction;
  fields["entry_price"] = entry;
  fields["initial_stop_loss"] = stop_loss;
  fields["take_profit"] = take_profit > 0.0 ? take_profit : 0.0;
  // An unknown volume is written as JSON null, which keeps it distinct from a volume of 0.
  fields["volume"] = volume ? nlohmann::ordered_json(*volume) : nlohmann::ordered_json();
  fields["reasons"] = scenario.entry_reasons();
  store.append_journal("POSITION_REGISTERED", fields);
  // Under the position's ticket: protection and reconciliation look the risk up by ticket.
  _initial_risk_by_ticket[static_cast<std::uint64_t>(ticket)] = scenario.initial_risk();
  return scenario;
}

nlohmann::ordered_json MT5Gateway::early_exit_simulation_report() {
  return _scenario_repository().simulation_report().to_dict();
}

management::TypedMarket MT5Gateway::_management_market(const management::TradeScenario& scenario,
                                                       market::MarketMap enriched) {
  // This happens before the analysis below, so when the entry timeframe is M5 or M15 the structure
  // is read from the replaced rows, not from the full series.
  if (const auto entry = enriched.find(scenario.entry_timeframe()); entry != enriched.end())
    entry->second = management::_rows_since_entry(entry->second, scenario);

  std::vector<std::pair<std::string_view, std::string_view>> trends;
  bool opposite_bos = false;
  bool opposite_choch = false;
  // For a BUY, `against` is bearish and `with` is bullish; a SELL swaps them.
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
    // The two flags pair with different trends: a BOS counts when the timeframe trends against the
    // position, a CHoCH when it still trends with it. One timeframe is enough to raise a flag, and
    // the other cannot lower it.
    if (analysis.trend == against && analysis.bos) opposite_bos = true;
    if (analysis.trend == with && analysis.choch) opposite_choch = true;
  }
  // The bars are moved out here, so every read of `enriched` has to come before this line.
  management::TypedMarket out(std::move(enriched));
  for (const auto& [timeframe, word] : trends) out.set_trend(timeframe, word);
  out.set_flag("opposite_bos_confirmed", opposite_bos);
  out.set_flag("opposite_choch_confirmed", opposite_choch);
  return out;
}

// An absent `remaining_volume` means a full close whose booked result is looked up in the history;
// a value above 0 means a partial close; a value of 0 is journalled as a full close, but with the
// floating profit.
void MT5Gateway::_journal_confirmed_position_change(const terminal::Position& position,
                                                    const std::string& reason,
                                                    std::optional<double> remaining_volume) {
  try {
    if (!_trade_scenario_store) return;  // never opens the store: a close must not wait on files
    auto& store = *_trade_scenario_store;
    const auto stored = store.get(static_cast<std::int64_t>(position.ticket));
    if (!stored) return;
    const TradeScenario& scenario = *stored;

    const double current_volume = position.volume.value_or(0.0);
    double closed_fraction = 1.0;
    // Closing 1.0 lot down to 0.4 gives 0.6, so a floating profit of 50 is reported as 30. The
    // clamp keeps the share within 0 and 1 if the remaining volume exceeds the position's own.
    if (remaining_volume && current_volume > 0.0)
      closed_fraction = std::clamp((current_volume - *remaining_volume) / current_volume, 0.0, 1.0);
    const double price =
        position.price_current.value_or(0.0) != 0.0 ? *position.price_current : scenario.entry_price();
    const double result_r = scenario.r_at(price);
    double result_financial = position.profit.value_or(0.0) * closed_fraction;
    if (!remaining_volume) {
      try {  // the booked amounts beat the last floating profit
        if (const auto deals = _terminal->history_deals_get_for_position(history_identifier(position))) {
          double booked = 0.0;
          // Tells exit deals that add up to 0 from a history that lists no exit yet; in the second
          // case the floating profit stands.
          bool any_exit = false;
          for (const auto& deal : *deals)
            if (_is_exit_deal(deal)) {
              booked += _deal_net(deal);
              any_exit = true;
            }
          if (any_exit) result_financial = booked;
        }
      } catch (const std::exception&) {
      }
    }
    const std::string code = close_reason_code(reason);
    // An entry time ahead of the clock gives a duration of 0, not a negative one.
    const double duration_seconds =
        std::max(0.0, std::chrono::duration<double>(_clock->utc_now() - scenario.entered_at()).count());
    const auto ticket = static_cast<std::int64_t>(position.ticket);

    if (remaining_volume && *remaining_volume > 0.0) {
      // Only the partial-close mark and the volume change. The status is left alone, so
      // reconciliation goes on treating the scenario as before.
      store.save(scenario.replace([&](management::TradeScenarioFields& fields) {
        fields.partial_close_done = true;
        fields.volume = remaining_volume;
      }),
                 management::SavedRow::SKIP);
      nlohmann::ordered_json fields;
      fields["position_id"] = ticket;
      fields["reason"] = code;
      fields["closed_fraction"] = closed_fraction;
      fields["remaining_volume"] = *remaining_volume;
      fields["result_financial"] = result_financial;
      fields["result_r"] = result_r;
      fields["duration_seconds"] = duration_seconds;
      store.append_journal("PARTIAL_CLOSE_CONFIRMED", fields);
      return;
    }
    // The saved reason matters later: `_settle_simulation` prefers it to the exit deal's comment.
    // Without this save, reconciliation would close the scenario as POSITION_NOT_OPEN and the
    // reason would be lost.
    store.save(scenario.replace([&](management::TradeScenarioFields& fields) {
      fields.status = "CLOSED";
      fields.exit_reason = code;
      fields.exited_at = _clock->utc_now();
    }),
               management::SavedRow::SKIP);
    nlohmann::ordered_json fields;
    fields["position_id"] = ticket;
    fields["reason"] = code;
    fields["result_financial"] = result_financial;
    fields["result_r"] = result_r;
    fields["duration_seconds"] = duration_seconds;
    // A close at -0.4 R for another reason counts as avoided; one at -1.2 R does not, and a
    // HARD_STOP_LOSS never does, whatever its result.
    fields["initial_stop_avoided"] = code != "HARD_STOP_LOSS" && result_r > -1.0;
    fields["mfe"] = scenario.mfe();
    fields["mae"] = scenario.mae();
    fields["mfe_r"] = scenario.mfe_r();
    fields["mae_r"] = scenario.mae_r();
    store.append_journal("POSITION_CLOSED", fields);
  } catch (...) {
    // The broker confirmed the close; a journal that cannot follow must not make it look failed.
  }
}

}  // namespace kelvoran_trading::gateway
