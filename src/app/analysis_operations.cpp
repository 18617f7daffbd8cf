// analyze and scan: the strategy's decision shown to the user. The market is read under the lock
// (it is a gateway call); the strategy and the report are pure and run outside it.
#include <exception>
#include <mutex>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/terminal_gateway.hpp"
#include "app/trading_api.hpp"

namespace kelvoran_trading::app {

market::MarketMap TradingApi::_load_market_locked(const std::string& symbol) {
  // Only the MetaTrader 5 gateway offers quality-checked strategy candles.
  if (gateway::MT5Gateway* mt5 = terminal_gateway(session_.gateway.get())) return mt5->strategy_candles(symbol);
  return session_.gateway->analysis_candles(symbol);
}

std::string TradingApi::_signal_token(std::string_view symbol, const market::StrategyPlan& plan,
                                      const market::MarketMap& market) {
  return signal_token(symbol, plan, market);
}

AnalysisReply TradingApi::_plan_payload(std::string_view symbol, const market::StrategyPlan& plan,
                                        const market::MarketMap& market) const {
  return analysis_reply(symbol, plan, market, _timestamp());
}

nlohmann::ordered_json TradingApi::analyze(const std::string& symbol) {
  std::string resolved;
  market::MarketMap market;
  {
    std::lock_guard guard(lock_);
    if (!session_.gateway) return {{"ok", false}, {"message", "Compte deconnecte"}};
    resolved = session_.gateway->resolve_symbol(symbol);
    market = _load_market_locked(resolved);
  }
  const market::StrategyPlan plan = market::evaluate(resolved, market);
  return _plan_payload(resolved, plan, market);
}

nlohmann::ordered_json TradingApi::scan(const std::string& query) {
  std::vector<std::string> candidates;
  std::uint64_t connection = 0;
  {
    std::lock_guard guard(lock_);
    if (!session_.gateway) return nlohmann::ordered_json::array();
    connection = session_.connection_number;
    candidates = scan_candidates(session_.gateway->available_symbols(), query);
  }

  std::vector<ScanRow> rows;
  for (const std::string& symbol : candidates) {
    std::optional<market::MarketMap> market;
    {
      std::lock_guard guard(lock_);
      if (!session_.gateway) return nlohmann::ordered_json::array();
      // A new connection may list other symbols: what was gathered so far still stands.
      if (session_.connection_number != connection) break;
      try {
        market = _load_market_locked(symbol);
      } catch (const std::exception&) {
        continue;
      }
    }
    try {
      rows.push_back(scan_row(_plan_payload(symbol, market::evaluate(symbol, *market), *market)));
    } catch (const std::exception&) {
      // One symbol that cannot be analysed never fails the scan.
    }
  }
  rank_scan_rows(rows);
  return rows;
}

}  // namespace kelvoran_trading::app
