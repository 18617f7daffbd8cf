// The automatic cycle: one symbol of the watch list under every guard, run by the automatic worker
// at its due times. The first guard that refuses records its state and ends the cycle; guards 1 to
// 4 also switch the mode off, every other state is a pause and the next cycle starts over. The
// guards decide (auto_guards.hpp); this file reads their facts in order and applies their answer.
// Caller holds the API lock.
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "app/auto_guards.hpp"
#include "app/systematic_order.hpp"
#include "app/terminal_gateway.hpp"
#include "app/trading_api.hpp"
#include "gateway/mt5_gateway/mt5_gateway.hpp"
#include "market/systematic_strategy.hpp"

namespace kelvoran_trading::app {

void TradingApi::_auto_cycle_locked() {
  const AutoGuards guards(GuardCaller::auto_cycle);
  const auto stop = [&](AutoState state, const GuardRefusal& refusal) {
    _stop_auto_trade_locked(state, refusal.message);
  };
  if (auto refused = guards.connection(session_.gateway && session_.config && session_.connected))
    return stop(AutoState::disconnected, *refused);
  gateway::MT5Gateway* mt5 = terminal_gateway(session_.gateway.get());
  if (auto refused = guards.platform(mt5 && session_.config->platform == "MT5"))
    return stop(AutoState::unsupported, *refused);
  const AccountMode mode = _account_mode_locked();
  const bool authorized = mode == AccountMode::real && _real_auto_authorized_locked();
  if (auto refused = guards.account_mode(mode, authorized))
    return stop(refused->reason == gateway::RefusalReason::account_mode
                    ? AutoState::account_mode_blocked
                    : AutoState::real_confirmation_required,
                *refused);

  if (auto refused = AutoGuards::terminal(mt5->execution_status()))
    return _set_auto_status(AutoState::mt5_blocked, refused->message);
  const auto open = read_fact([&] { return _open_position_count_locked(*mt5); });
  if (auto refused =
          guards.global_positions(open, _effective_max_positions_locked(), CheckMoment::before_sizing))
    return _set_auto_status(AutoState::position_limit, refused->message);
  if (auto refused = guards.daily_risk(_risk_guard_locked()))
    return _set_auto_status(AutoState::risk_paused, refused->message);
  const NextAutoSymbol next = _next_auto_symbol_locked();
  if (next.symbol.empty()) return _set_auto_status(AutoState::waiting, next.reason);

  try {
    _auto_trade_symbol_locked(*mt5, next.symbol);
  } catch (const std::exception& failure) {
    _set_auto_status(AutoState::order_blocked, failure.what(), {.symbol = next.symbol});
  }
}

void TradingApi::_auto_trade_symbol_locked(gateway::MT5Gateway& terminal_gateway, const std::string& symbol) {
  const auto waiting = [&](const std::string& reason, double confidence) {
    _set_auto_status(AutoState::waiting_signal, reason,
                     {.symbol = symbol, .confidence = confidence, .operational = true});
  };
  std::optional<std::int64_t> closed_bar;
  if (evaluation_reuse_ == EvaluationReuse::unchanged_bars) {
    closed_bar = terminal_gateway.last_closed_m1_time(symbol);
    const auto known = memory_.quiet_evaluations.find(symbol);
    if (closed_bar && known != memory_.quiet_evaluations.end() &&
        known->second.closed_bar_time == *closed_bar)
      return waiting(known->second.reason, known->second.confidence);
  }
  auto market = std::make_shared<const market::MarketMap>(_load_market_locked(symbol));
  const market::StrategyPlan plan = market::evaluate(symbol, *market);
  if (!is_executable_plan(plan)) {
    const std::string reason = plan.reasons.empty() ? "confirmations insuffisantes" : plan.reasons.back();
    const double confidence = static_cast<double>(plan.confidence);
    if (closed_bar) memory_.quiet_evaluations[symbol] = {*closed_bar, reason, confidence};
    return waiting(reason, confidence);
  }
  memory_.quiet_evaluations.erase(symbol);
  _auto_order_locked(terminal_gateway, plan, std::move(market), symbol);
}

}  // namespace kelvoran_trading::app
