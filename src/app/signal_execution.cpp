// execute_signal: the analysed signal sent as an automatic order. The analysis is run again and
// must give the same executable decision on the same closed M1 bar as the one the user saw (the
// token); then the guards of the automatic mode apply in their order, each refusal a reply and
// nothing sent.
#include <exception>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "app/terminal_gateway.hpp"
#include "app/trading_api.hpp"
#include "gateway/mt5_gateway/mt5_gateway.hpp"
#include "platform/ascii.hpp"

namespace kelvoran_trading::app {

namespace {

nlohmann::ordered_json signal_refusal(std::string_view message) {
  return {{"ok", false}, {"message", message}};
}

std::string joined_reasons(const market::StrategyPlan& plan) {
  std::string text;
  for (const std::string& reason : plan.reasons) {
    if (!text.empty()) text += "; ";
    text += reason;
  }
  return text;
}

}  // namespace

nlohmann::ordered_json TradingApi::execute_signal(const std::string& symbol, const std::string& expected_direction,
                                                  const std::string& signal_token) {
  std::lock_guard guard(lock_);
  if (!session_.gateway || !session_.config) return signal_refusal("Compte deconnecte");
  const std::string mode = _account_mode_locked();
  if (mode == "unknown") return signal_refusal("Mode du compte MT5 non confirme");
  if (mode == "real" && !_real_auto_authorized_locked())
    return _real_confirmation_response_locked(
        "Autorisez d'abord la session AUTO reelle avant d'executer un signal IA");

  auto confirmed = _confirmed_signal_locked(symbol, expected_direction, signal_token);
  if (const auto* message = std::get_if<std::string>(&confirmed)) return signal_refusal(*message);
  return _send_confirmed_signal_locked(*terminal_gateway(session_.gateway.get()),
                                       std::get<ConfirmedSignal>(confirmed));
}

std::variant<ConfirmedSignal, std::string> TradingApi::_confirmed_signal_locked(
    const std::string& symbol, const std::string& expected_direction, const std::string& signal_token) {
  const std::string resolved = session_.gateway->resolve_symbol(symbol);
  if (session_.config->auto_disable_boom_crash && gateway::MT5Gateway::is_spike_synthetic_symbol(resolved))
    return std::string("AUTO Boom/Crash desactive pour le moment: executez uniquement en ordre manuel");

  auto market = std::make_shared<const market::MarketMap>(_load_market_locked(resolved));
  market::StrategyPlan plan = market::evaluate(resolved, *market);
  if (!is_executable_plan(plan)) return "Strategie systematique non confirmee: " + joined_reasons(plan);

  const std::string expected = platform::ascii_upper(platform::trim_ascii(expected_direction));
  if (expected != "BUY" && expected != "SELL")
    return std::string("Signal non authentifie: relancez l'analyse avant execution");
  const std::string signal(market::to_text(plan.signal));
  if (signal != expected)
    return "Direction changee: l'analyse affichait " + expected + ", le marche indique maintenant " + signal +
           ". Ordre annule";
  if (signal_token.empty() || signal_token != _signal_token(resolved, plan, *market))
    return std::string("Signal expire: une nouvelle bougie est disponible. Relancez l'analyse");
  if (!terminal_gateway(session_.gateway.get()))
    return std::string("Execution systematique disponible sur MT5 uniquement");
  return ConfirmedSignal{.symbol = resolved, .plan = std::move(plan), .market = std::move(market)};
}

nlohmann::ordered_json TradingApi::_send_confirmed_signal_locked(gateway::MT5Gateway& terminal_gateway,
                                                                 const ConfirmedSignal& signal) {
  const ActiveConfig& config = *session_.config;
  const gateway::TradePreparation preparation =
      _prepare_systematic_order_locked(terminal_gateway, signal.plan, signal.symbol);
  if (!_valid_hard_stop(preparation.side, preparation.entry, preparation.stop_loss))
    return signal_refusal("Hard Stop Loss invalide: ordre bloque");
  if (const std::string correlated = _correlated_auto_position_locked(preparation.symbol); !correlated.empty())
    return signal_refusal("exposition correlee deja ouverte sur " + correlated);

  const std::int64_t global_limit = _effective_max_positions_locked();
  const std::int64_t per_symbol_limit = config.max_auto_positions_per_symbol;
  const auto positions_refusal = [&](std::string_view when, const std::string& on_symbol)
      -> std::optional<std::string> {
    try {
      if (_open_position_count_locked(terminal_gateway) >= global_limit)
        return "Limite de positions configuree atteinte" + std::string(when) + " (" + std::to_string(global_limit) + ")";
      if (terminal_gateway.auto_position_count(on_symbol, gateway::AbsentPositions::fail) >= per_symbol_limit)
        return "Limite de " + std::to_string(per_symbol_limit) + " position(s) sur " + on_symbol + " atteinte" +
               std::string(when);
    } catch (const std::exception& failure) {
      return "Positions MT5 indisponibles: " + std::string(failure.what());
    }
    return std::nullopt;
  };
  if (auto refused = positions_refusal("", signal.symbol)) return signal_refusal(*refused);

  const gateway::Outcome guard = _risk_guard_locked();
  if (!guard.accepted) return signal_refusal(guard.message);
  double open_risk = 0.0;
  try {
    open_risk = terminal_gateway.aggregate_open_risk_percent();
  } catch (const std::exception& failure) {
    return signal_refusal("budget de risque global indisponible: " + std::string(failure.what()));
  }
  const double risk_percent = _effective_auto_risk_percent_locked(preparation.symbol);
  if (auto refused = aggregate_risk_refusal(open_risk, risk_percent, _effective_aggregate_risk_percent_locked()))
    return signal_refusal(*refused);

  const double volume = _systematic_volume_locked(terminal_gateway, preparation, risk_percent);
  if (auto refused = positions_refusal(" avant l'envoi", preparation.symbol)) return signal_refusal(*refused);

  const gateway::OrderResult order =
      terminal_gateway.place_market(preparation.side, preparation.symbol, volume, preparation.stop_loss,
                                    preparation.take_profit, gateway::OrderOrigin::automatic);
  if (order.accepted)
    _enrich_latest_auto_scenario_locked(preparation.symbol, preparation.side, signal.plan, signal.market,
                                        order.ticket);
  return {{"ok", order.accepted},
          {"message", order.message},
          {"volume", volume},
          {"ticket", gateway::ticket_json(order)}};
}

}  // namespace kelvoran_trading::app
