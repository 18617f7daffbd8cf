// The gateway over the built-in simulated terminal, from connection to the daily guard, as the API
// drives it for one signal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <nlohmann/json.hpp>

#include "gateway/mt5_gateway/mt5_gateway.hpp"
#include "platform/files.hpp"
#include "support/manual_clock.hpp"
#include "support/temporary_folder.hpp"
#include "terminal/simulator/simulated_broker.hpp"
#include "terminal/simulator/simulated_terminal.hpp"

namespace kelvoran_trading::gateway {
namespace {

TEST(SimulatorEndToEnd, ConnectListResolveLoadSizeAndGuard) {
  testing::TemporaryFolder folder;
  // Written before the broker is given the folder, so the seed is in place whenever the broker
  // reads its settings.
  platform::write_file_atomically(folder.path() / "simulator.json",
                                  nlohmann::json{{"seed", 11}}.dump());
  const auto clock = std::make_shared<testing::ManualClock>();
  const auto broker = std::make_shared<terminal::simulator::SimulatedBroker>(folder.path(), clock);
  MT5Gateway gateway(std::make_shared<terminal::simulator::SimulatedTerminal>(broker), clock);

  config::BrokerConfig config;
  config.platform = "MT5";
  config.login = 4242;
  config.server = terminal::simulator::DEMO_SERVER;
  const ConnectionStatus status = gateway.connect(config, "mot-de-passe");
  ASSERT_TRUE(status.connected) << status.message;
  EXPECT_EQ(status.message, "Connexion MT5 validee");
  EXPECT_EQ(status.balance, 10000.0);
  EXPECT_EQ(gateway.account_mode(), "demo");
  EXPECT_EQ(gateway.execution_status(), (Outcome{true, "Execution MT5 autorisee"}));

  const auto names = gateway.available_symbols();
  // An assertion rather than an expectation, because front() on an empty list below would be
  // undefined behaviour.
  ASSERT_FALSE(names.empty());
  EXPECT_NE(std::find(names.begin(), names.end(), "Volatility 75 Index"), names.end());
  EXPECT_EQ(names.front(), "Boom 1000 Index");  // preferred families first, by folded name
  // The lookup ignores letter case and returns the name in the broker's own spelling.
  EXPECT_EQ(gateway.resolve_symbol("volatility 75 index"), "Volatility 75 Index");
  EXPECT_EQ(gateway.default_symbol(), "Volatility 75 Index");

  const auto market = gateway.strategy_candles("Volatility 75 Index");
  // One entry per timeframe code. Stopping here on a wrong count also guards the back() and
  // at("M1") calls that follow.
  ASSERT_EQ(market.size(), 6u);
  for (const auto& [code, candles] : market) {
    EXPECT_EQ(candles.size(), 220u) << code;
    // The newest candle has to be dated strictly before the clock's present time.
    EXPECT_LT(candles.back().utc_time(), clock->utc_now()) << code;
  }
  // The gateway waits through the injected clock, so an empty list means that the candles came
  // without a pause.
  EXPECT_TRUE(clock->sleeps().empty());

  const double entry = market.at("M1").back().close();
  // The stop lies 0.5 % below the entry, so the volume is sized for a BUY. With 1 % of 10000 at
  // risk, the loss at that stop may reach 100.
  const double stop = entry * 0.995;
  const double volume = gateway.risk_volume("Volatility 75 Index", entry, stop, 1.0);
  EXPECT_GT(volume, 0.0);
  EXPECT_LE(volume, MT5Gateway::MAX_ABSOLUTE_VOLUME);
  // Normalising must change nothing: the sized volume already lies on the broker's grid and under
  // its limits.
  EXPECT_DOUBLE_EQ(gateway.normalize_volume("Volatility 75 Index", volume), volume);
  // The cash at the stop stays within the 1 % budget (100 on 10000).
  EXPECT_LE(gateway._one_lot_loss_cash("Volatility 75 Index", entry, stop) * volume, 100.0 + 1e-6);

  // Nothing has been ordered so far, so both counters, the open risk and the position count must
  // be zero.
  EXPECT_EQ(gateway.risk_guard(3.0),
            (Outcome{true, "Risque autorise - 0/- gains | 0/- tentatives"}));
  EXPECT_EQ(gateway.aggregate_open_risk_percent(), 0.0);
  EXPECT_EQ(gateway.total_position_count(), 0);
  gateway.shutdown();
}

}  // namespace
}  // namespace kelvoran_trading::gateway
