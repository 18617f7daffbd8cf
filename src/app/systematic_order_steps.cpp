// The steps of a systematic order that signal execution and the automatic cycle share: levels,
// the global position count, sizing and the risk at the stop (also the order ticket's).
#include <algorithm>

#include <nlohmann/json.hpp>

#include "app/trading_api.hpp"
#include "gateway/mt5_gateway/mt5_gateway.hpp"

namespace kelvoran_trading::app {

gateway::TradePreparation TradingApi::_prepare_systematic_order_locked(gateway::MT5Gateway& terminal_gateway,
                                                                       const market::StrategyPlan& plan,
                                                                       const std::string& symbol) {
  // The plan's entry and targets reach the gateway only as a ratio, while the invalidation is
  // passed as a price. The plan must be executable, since both this dereference and the ratio rely
  // on it.
  return terminal_gateway.prepare_market_levels(std::string(market::to_text(plan.signal)), symbol,
                                                *plan.invalidation, reward_risk_ratio(plan));
}

std::int64_t TradingApi::_open_position_count_locked(gateway::MT5Gateway& terminal_gateway) {
  // Every mode other than real takes the second count, not just demo.
  if (_account_mode_locked() == AccountMode::real) return terminal_gateway.total_position_count();
  return terminal_gateway.auto_position_count("", gateway::AbsentPositions::fail);
}

double TradingApi::_systematic_volume_locked(gateway::MT5Gateway& terminal_gateway,
                                             const gateway::TradePreparation& preparation,
                                             double risk_percent) {
  const ActiveConfig& config = *session_.config;
  double volume = terminal_gateway.risk_volume(preparation.symbol, preparation.entry, preparation.stop_loss,
                                               risk_percent);
  // A cap of zero or less is ignored, and a cap can only lower the volume. With 0.8 lots sized and
  // caps of 0.5 and 0.2, a spike synthetic gets 0.2 and another symbol 0.5.
  if (config.max_auto_volume > 0.0) volume = std::min(volume, config.max_auto_volume);
  if (config.max_auto_volume_spike_synthetic > 0.0 &&
      gateway::MT5Gateway::is_spike_synthetic_symbol(preparation.symbol))
    volume = std::min(volume, config.max_auto_volume_spike_synthetic);
  // Normalizing comes last because a configured cap need not lie on the symbol's volume grid.
  return terminal_gateway.normalize_volume(preparation.symbol, volume);
}

StopRisk TradingApi::_stop_risk_locked(gateway::MT5Gateway& terminal_gateway, const std::string& symbol,
                                       double entry, double stop_loss, double volume,
                                       const nlohmann::ordered_json& account) {
  StopRisk risk;
  risk.cash = terminal_gateway._one_lot_loss_cash(symbol, entry, stop_loss) * volume;
  // An account that is not an object is treated like one without equity.
  const auto equity = account.is_object() ? account.find("equity") : account.end();
  // Only positive equity may divide: a loss of 50 on 2000 gives 2.5, while zero equity leaves the
  // percentage absent and the cash still filled.
  if (equity != account.end() && equity->is_number() && equity->get<double>() > 0.0)
    risk.percent = risk.cash / equity->get<double>() * 100.0;
  return risk;
}

}  // namespace kelvoran_trading::app
