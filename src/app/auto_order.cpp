// The automatic cycle's order for an executable plan: levels, the exposure guards in their order,
// sizing, the send with the automatic flag, then cooldown and enrichment. Each refusal records its
// state with the prepared symbol and the plan's confidence. The guards decide (auto_guards.hpp);
// this file reads each guard's facts only once the guards before it passed. Caller holds the API
// lock.
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "app/auto_guards.hpp"
#include "app/systematic_order.hpp"
#include "app/trading_api.hpp"
#include "gateway/mt5_gateway/mt5_gateway.hpp"

namespace kelvoran_trading::app {

void TradingApi::_auto_order_locked(gateway::MT5Gateway& terminal_gateway, const market::StrategyPlan& plan,
                                    std::shared_ptr<const market::MarketMap> market,
                                    const std::string& symbol) {
  const AutoGuards guards(GuardCaller::auto_cycle);
  const gateway::TradePreparation preparation =
      _prepare_systematic_order_locked(terminal_gateway, plan, symbol);
  const std::string& prepared = preparation.symbol;
  const OrderSide side = plan_side(plan);
  const auto record = [&](AutoState state, std::string_view message, bool operational = false,
                          std::string terminal_words = {}) {
    _set_auto_status(state, message,
                     {.symbol = prepared,
                      .confidence = static_cast<double>(plan.confidence),
                      .operational = operational,
                      .terminal_words = std::move(terminal_words)});
  };
  if (auto refused = guards.hard_stop(side, preparation.entry, preparation.stop_loss))
    return record(AutoState::hard_sl_blocked, refused->message);
  if (auto refused = _cooldown_guard_locked(prepared, side))
    return record(AutoState::cooldown, refused->message, true);

  const std::int64_t per_symbol_limit = session_.config->max_auto_positions_per_symbol;
  // Unreadable here, the count ends the cycle as a blocked order.
  const std::int64_t on_symbol =
      terminal_gateway.auto_position_count(prepared, gateway::AbsentPositions::fail);
  if (auto refused =
          guards.symbol_positions({on_symbol, {}}, per_symbol_limit, prepared, CheckMoment::before_sizing))
    return record(AutoState::position_limit, refused->message);
  if (on_symbol > 0) {
    if (auto refused = AutoGuards::hedge(terminal_gateway.auto_position_sides(prepared), side))
      return record(AutoState::hedge_blocked, refused->message);
  }
  if (auto refused = AutoGuards::correlation(_correlated_auto_position_locked(prepared)))
    return record(AutoState::correlation_blocked, refused->message, true);

  const auto open = read_fact([&] { return _open_position_count_locked(terminal_gateway); });
  if (auto refused =
          guards.global_positions(open, _effective_max_positions_locked(), CheckMoment::before_send))
    return record(AutoState::position_limit, refused->message);
  const auto open_on_symbol = read_fact(
      [&] { return terminal_gateway.auto_position_count(prepared, gateway::AbsentPositions::fail); });
  if (auto refused =
          guards.symbol_positions(open_on_symbol, per_symbol_limit, prepared, CheckMoment::before_send))
    return record(AutoState::position_limit, refused->message);
  const auto open_risk = read_fact([&] { return terminal_gateway.aggregate_open_risk_percent(); });
  if (auto refused = AutoGuards::open_risk_known(open_risk))
    return record(AutoState::aggregate_risk_unknown, refused->message);
  const double risk_percent = _effective_auto_risk_percent_locked(prepared);
  if (auto refused = AutoGuards::aggregate_risk(*open_risk.value, risk_percent,
                                                _effective_aggregate_risk_percent_locked()))
    return record(AutoState::aggregate_risk_blocked, refused->message, true);

  const double volume = _systematic_volume_locked(terminal_gateway, preparation, risk_percent);
  const std::string side_name(side_text(side));
  const gateway::OrderResult order =
      terminal_gateway.place_market(side_name, prepared, volume, preparation.stop_loss,
                                    preparation.take_profit, gateway::OrderOrigin::automatic);
  // An order whose reply was lost may have been executed: it counts as an entry (its cooldown here,
  // the gateway's pending position and day's entry), so that a second order cannot follow it.
  if (order.state == gateway::OrderState::reply_lost) {
    _record_auto_order_locked(prepared, side);
    return record(AutoState::order_unconfirmed, order.message, true, order.comment);
  }
  if (!order.accepted) return record(AutoState::order_refused, order.message, false, order.comment);
  // The cooldown holds from the accepted order on, whatever the enrichment does.
  _record_auto_order_locked(prepared, side);
  _journal_entry_locked(
      terminal_gateway, order, prepared, side_name,
      {.origin = "automatic", .plan = &plan, .market = market.get(), .rotation_symbol = symbol});
  try {
    _enrich_latest_auto_scenario_locked(prepared, side_name, plan, std::move(market), order.ticket);
  } catch (const std::exception& failure) {
    auto_mode_.logs.add(LogKind::order, "Scenario " + side_name + " " + prepared +
                                            " non enrichi: " + failure.what() + "; hard SL conserve");
  }
  record(AutoState::order_executed, order.message, true, order.comment);
}

}  // namespace kelvoran_trading::app
