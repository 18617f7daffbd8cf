// The connected API over the scriptable terminal with an executable BUY on "Volatility 75 Index"
// (two-digit prices, the tick at the plan's entry), for the tests of the systematic orders: signal
// execution and the automatic cycle. Also lists "Volatility 75 (1s) Index" (correlated with it) and
// "Step Index" (no history).
#pragma once

#include <cstdint>
#include <string>

#include "gateway/mt5_gateway/mt5_gateway.hpp"
#include "market/systematic_strategy.hpp"
#include "unit/app/analysis_markets.hpp"
#include "unit/app/connected_api.hpp"
#include "unit/market/market_builder.hpp"

namespace kelvoran_trading::app::test {

inline constexpr const char* SIGNAL_SYMBOL = "Volatility 75 Index";

inline terminal::Position open_position(std::uint64_t ticket, std::string symbol, std::int64_t magic,
                                        double stop_loss = 0.0, double price = 100.0,
                                        std::int64_t opened_at = 1) {
  terminal::Position position;
  position.ticket = ticket;
  position.symbol = std::move(symbol);
  position.type = terminal::POSITION_TYPE_BUY;
  position.magic = magic;
  position.volume = 0.1;
  position.price_open = price;
  position.price_current = price;
  position.sl = stop_loss;
  position.time = opened_at;
  return position;
}

class ExecutableSignalTest : public ConnectedApiTest {
 protected:
  ExecutableSignalTest() : scenarios("KELVORAN_TRADE_DATA_DIR", (folder.path() / "trade").c_str()) {
    for (const char* name : {SIGNAL_SYMBOL, "Volatility 75 (1s) Index", "Step Index"}) {
      terminal::SymbolInfo info = tradable_symbol(name);
      info.digits = 2;
      info.point = 0.01;
      info.trade_tick_size = 0.01;
      fake->set_symbol_info(info);
    }
    market = ending_at(market::testing::buy_market(), clock->utc_now());
    put_market(*fake, SIGNAL_SYMBOL, market);
    plan = market::evaluate(SIGNAL_SYMBOL, market);
    terminal::Tick tick;
    tick.bid = tick.ask = *plan.entry;
    fake->set_tick(SIGNAL_SYMBOL, tick);
  }

  gateway::MT5Gateway& mt5() { return dynamic_cast<gateway::MT5Gateway&>(*peer.gateway()); }

  testing::EnvironmentOverride scenarios;
  market::MarketMap market;
  market::StrategyPlan plan;
};

}  // namespace kelvoran_trading::app::test
