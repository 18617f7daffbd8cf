// The automatic cycle: one symbol of the watch list under every guard, run by the automatic worker
// at its due times. The first check that refuses records its state and ends the cycle; guards 1 to
// 4 also switch the mode off, every other state is a pause and the next cycle starts over.
// Caller holds the API lock.
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "app/systematic_order.hpp"
#include "app/terminal_gateway.hpp"
#include "app/trading_api.hpp"
#include "gateway/mt5_gateway/mt5_gateway.hpp"
#include "market/systematic_strategy.hpp"

namespace kelvoran_trading::app {

namespace {

// Added only to a daily loss refusal.
constexpr const char* DAILY_PAUSE_IN_CYCLE = " - reprise automatique au prochain jour de trading";

}  // namespace

// The order of the checks carries meaning: the gateway must exist before it is narrowed to MT5,
// and `mt5` is dereferenced only after its null check. At most one symbol is handled per call.
void TradingApi::_auto_cycle_locked() {
  if (!session_.gateway || !session_.config || !session_.connected)
    return _stop_auto_trade_locked(AutoState::disconnected, "compte deconnecte");
  gateway::MT5Gateway* mt5 = terminal_gateway(session_.gateway.get());
  if (!mt5 || session_.config->platform != "MT5")
    return _stop_auto_trade_locked(AutoState::unsupported,
                                   "AUTO TRADE securise disponible sur MT5 uniquement");
  // A failed read of the mode also arrives here as "unknown", so doubt stops the automatic mode.
  // Demo passes on, while real still needs its authorization below.
  const std::string mode = _account_mode_locked();
  if (mode == "unknown")
    return _stop_auto_trade_locked(AutoState::account_mode_blocked,
                                   "Mode du compte MT5 non confirme: AUTO bloque");
  if (mode == "real" && !_real_auto_authorized_locked())
    return _stop_auto_trade_locked(AutoState::real_confirmation_required,
                                   "Autorisation AUTO reelle requise pour ce compte et cette session");

  if (const gateway::Outcome execution = mt5->execution_status(); !execution.accepted)
    return _set_auto_status(AutoState::mt5_blocked, execution.message);
  const std::int64_t max_positions = _effective_max_positions_locked();
  std::int64_t open_positions = 0;
  // Positions that cannot be counted are treated like a reached limit: without a count, no new
  // order may go out.
  try {
    open_positions = _open_position_count_locked(*mt5);
  } catch (const std::exception& failure) {
    return _set_auto_status(AutoState::position_limit,
                            "positions AUTO indisponibles: " + std::string(failure.what()));
  }
  // With a limit of 3, two open positions let the cycle go on and three end it.
  if (open_positions >= max_positions)
    return _set_auto_status(AutoState::position_limit,
                            "limite globale de " + std::to_string(max_positions) + " position(s) atteinte");
  if (const gateway::Outcome guard = _risk_guard_locked(); !guard.accepted)
    return _set_auto_status(AutoState::risk_paused, guard.reason == gateway::RefusalReason::daily_loss
                                                        ? guard.message + DAILY_PAUSE_IN_CYCLE
                                                        : guard.message);
  const NextAutoSymbol next = _next_auto_symbol_locked();
  // An empty symbol means there is none to handle now; the reason says why.
  if (next.symbol.empty()) return _set_auto_status(AutoState::waiting, next.reason);

  // A failure while loading candles, evaluating or ordering ends as a status on this symbol and
  // does not reach the caller.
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
  // A symbol that gave no trade is not evaluated again until another M1 bar closes. If the 10:04
  // bar gave "waiting", later cycles repeat its stored reason and confidence without loading
  // candles, until the last closed bar is 10:05.
  if (evaluation_reuse_ == EvaluationReuse::unchanged_bars) {
    closed_bar = terminal_gateway.last_closed_m1_time(symbol);
    const auto known = memory_.quiet_evaluations.find(symbol);
    if (closed_bar && known != memory_.quiet_evaluations.end() && known->second.closed_bar_time == *closed_bar)
      return waiting(known->second.reason, known->second.confidence);
  }
  // Held by shared pointer so that the order step receives the very candles the plan was made
  // from, without copying them.
  auto market = std::make_shared<const market::MarketMap>(_load_market_locked(symbol));
  const market::StrategyPlan plan = market::evaluate(symbol, *market);
  if (!is_executable_plan(plan)) {
    const std::string reason = plan.reasons.empty() ? "confirmations insuffisantes" : plan.reasons.back();
    const double confidence = static_cast<double>(plan.confidence);
    // The bar time was read before the candles. Should a bar close in between, the older time is
    // stored, and the next cycle sees a difference and evaluates again instead of trusting a stale
    // answer.
    if (closed_bar) memory_.quiet_evaluations[symbol] = {*closed_bar, reason, confidence};
    return waiting(reason, confidence);
  }
  // An executable plan is never remembered, so this symbol gets a full evaluation next time, even
  // on the same bar.
  memory_.quiet_evaluations.erase(symbol);
  _auto_order_locked(terminal_gateway, plan, std::move(market), symbol);
}

}  // namespace kelvoran_trading::app
