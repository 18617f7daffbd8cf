// The automatic cycle's order for an executable plan: levels, the exposure guards in their order,
// sizing, the send with the automatic flag, then cooldown and enrichment. Each refusal records its
// state with the prepared symbol and the plan's confidence. Caller holds the API lock.
#include <algorithm>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "app/systematic_order.hpp"
#include "app/trading_api.hpp"
#include "gateway/mt5_gateway/mt5_gateway.hpp"
#include "platform/ascii.hpp"

namespace kelvoran_trading::app {

namespace {

// "BUY, SELL": the open sides in alphabetical order.
std::string joined_sides(std::vector<std::string> sides) {
  // `sides` is a by-value copy, so sorting it leaves the caller's order untouched.
  std::sort(sides.begin(), sides.end());
  std::string text;
  // The separator is added only once the text is non-empty: SELL and BUY give "BUY, SELL", a
  // single side stands alone, and an empty list gives an empty text.
  for (const std::string& side : sides) text += (text.empty() ? "" : ", ") + side;
  return text;
}

}  // namespace

// Runs as a chain of early returns: the first guard that refuses records its state and ends the
// call, so place_market is reached only when all of them have passed. Exceptions are caught only
// around the last position readings, the open-risk reading and the enrichment; one thrown
// elsewhere leaves for the caller.
void TradingApi::_auto_order_locked(gateway::MT5Gateway& terminal_gateway, const market::StrategyPlan& plan,
                                    std::shared_ptr<const market::MarketMap> market,
                                    const std::string& symbol) {
  const gateway::TradePreparation preparation =
      _prepare_systematic_order_locked(terminal_gateway, plan, symbol);
  // From here on the guards, the order and the cooldown use the prepared symbol, not the requested
  // one, so that counting and recording agree on one spelling.
  const std::string& prepared = preparation.symbol;
  // The hedge check below compares sides by exact text, so the case is settled once here.
  const std::string side = platform::ascii_upper(preparation.side);
  // Returns void, which lets each guard record and leave in one `return record(...)`. Cooldown,
  // correlation, an exceeded risk budget and an executed order pass operational = true; the other
  // outcomes keep false.
  const auto record = [&](AutoState state, const std::string& message, bool operational = false) {
    _set_auto_status(
        state, message,
        {.symbol = prepared, .confidence = static_cast<double>(plan.confidence), .operational = operational});
  };
  if (!_valid_hard_stop(side, preparation.entry, preparation.stop_loss))
    return record(AutoState::hard_sl_blocked, "Hard Stop Loss invalide: ordre bloque avant envoi");
  if (const std::string cooldown = _directional_cooldown_reason(prepared, side); !cooldown.empty())
    return record(AutoState::cooldown, cooldown, true);

  const std::int64_t per_symbol_limit = session_.config->max_auto_positions_per_symbol;
  const std::string per_symbol_text = std::to_string(per_symbol_limit);
  // With `fail`, an unreadable list throws instead of answering zero, and this first reading has
  // no handler here.
  const std::int64_t on_symbol =
      terminal_gateway.auto_position_count(prepared, gateway::AbsentPositions::fail);
  if (on_symbol >= per_symbol_limit)
    return record(AutoState::position_limit,
                  "limite de " + per_symbol_text + " positions AUTO sur " + prepared);
  // Positions on the same side may add up to the limit: with a limit of 2 and one BUY open,
  // another BUY goes on while a SELL is refused as a hedge.
  if (on_symbol > 0) {
    const std::vector<std::string> sides = terminal_gateway.auto_position_sides(prepared);
    // A positive count without any side cannot rule out a hedge, so it refuses.
    if (sides.empty())
      return record(AutoState::hedge_blocked,
                    "position AUTO ouverte mais sens indisponible: nouvelle entree bloquee");
    if (std::any_of(sides.begin(), sides.end(), [&](const std::string& open) { return open != side; }))
      return record(AutoState::hedge_blocked,
                    "position " + joined_sides(sides) + " deja ouverte: hedge " + side + " interdit");
  }
  if (const std::string correlated = _correlated_auto_position_locked(prepared); !correlated.empty())
    return record(AutoState::correlation_blocked, "exposition correlee deja ouverte sur " + correlated, true);

  // The limits are read again just before sending, because positions can change in the terminal
  // while the earlier guards run. This time the count over all symbols comes first: with a maximum
  // of 3 and 3 open, the order stops here.
  const std::int64_t max_positions = _effective_max_positions_locked();
  try {
    if (_open_position_count_locked(terminal_gateway) >= max_positions)
      return record(AutoState::position_limit, "limite globale de " + std::to_string(max_positions) +
                                                   " position(s) atteinte avant l'envoi");
    if (terminal_gateway.auto_position_count(prepared, gateway::AbsentPositions::fail) >= per_symbol_limit)
      return record(AutoState::position_limit, "limite de " + per_symbol_text + " position(s) AUTO sur " +
                                                   prepared + " atteinte avant l'envoi");
  } catch (const std::exception& failure) {
    // A count that cannot be read is treated like a reached limit, so no order goes out on unknown
    // exposure.
    return record(AutoState::position_limit,
                  "positions AUTO indisponibles avant l'envoi: " + std::string(failure.what()));
  }
  double open_risk = 0.0;
  try {
    open_risk = terminal_gateway.aggregate_open_risk_percent();
  } catch (const std::exception& failure) {
    // Returning here keeps the initial 0.0 of open_risk from passing as "no open risk".
    return record(AutoState::aggregate_risk_unknown,
                  "budget de risque global indisponible: " + std::string(failure.what()));
  }
  // The same percentage feeds the budget check and the sizing; computing them from different
  // values would let the volume exceed what the budget accepted.
  const double risk_percent = _effective_auto_risk_percent_locked(prepared);
  if (auto refused =
          aggregate_risk_refusal(open_risk, risk_percent, _effective_aggregate_risk_percent_locked()))
    return record(AutoState::aggregate_risk_blocked, *refused, true);

  const double volume = _systematic_volume_locked(terminal_gateway, preparation, risk_percent);
  const gateway::OrderResult order =
      terminal_gateway.place_market(side, prepared, volume, preparation.stop_loss, preparation.take_profit,
                                    gateway::OrderOrigin::automatic);
  // A refused order returns before the cooldown is recorded, so it does not hold back the next
  // attempt.
  if (!order.accepted) return record(AutoState::order_refused, order.message);
  // The cooldown holds from the accepted order on, whatever the enrichment does.
  _record_auto_order_locked(prepared, side);
  // The order is already placed at this point, so a failure here is only logged and the status
  // below still reports the execution.
  try {
    _enrich_latest_auto_scenario_locked(prepared, side, plan, std::move(market), order.ticket);
  } catch (const std::exception& failure) {
    auto_mode_.logs.add("Scenario " + side + " " + prepared + " non enrichi: " + failure.what() +
                        "; hard SL conserve");
  }
  record(AutoState::order_executed, order.message, true);
}

}  // namespace kelvoran_trading::app
