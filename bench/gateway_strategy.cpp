// `strategy_candles` of the MT5 gateway on the simulated terminal: one symbol, the six strategy
// timeframes of 220 closed bars each, quality-checked. History generation and the catalogue fetch
// happen before the measured loop; the clock stands still, so every call reads the same bars.
#include <benchmark/benchmark.h>

#include <memory>
#include <nlohmann/json.hpp>

#include "gateway/mt5_gateway/mt5_gateway.hpp"
#include "platform/files.hpp"
#include "support/manual_clock.hpp"
#include "support/temporary_folder.hpp"
#include "terminal/simulator/simulated_broker.hpp"
#include "terminal/simulator/simulated_terminal.hpp"

namespace {

using namespace kelvoran_trading;

struct ConnectedGateway {
  testing::TemporaryFolder folder;
  std::shared_ptr<testing::ManualClock> clock = std::make_shared<testing::ManualClock>();
  std::unique_ptr<gateway::MT5Gateway> mt5;

  ConnectedGateway() {
    platform::write_file_atomically(folder.path() / "simulator.json",
                                    nlohmann::json{{"seed", 5}}.dump());
    auto broker = std::make_shared<terminal::simulator::SimulatedBroker>(folder.path(), clock);
    mt5 = std::make_unique<gateway::MT5Gateway>(
        std::make_shared<terminal::simulator::SimulatedTerminal>(broker), clock);
    config::BrokerConfig config;
    config.login = 1;
    config.server = terminal::simulator::DEMO_SERVER;
    mt5->connect(config, "bench");
  }
};

void strategy_candles_on_simulator(benchmark::State& state) {
  ConnectedGateway connected;
  const std::string symbol = state.range(0) == 0 ? "Volatility 75 Index" : "volatility 75";
  if (connected.mt5->strategy_candles(symbol).size() != 6) state.SkipWithError("incomplete market");
  for (auto _ : state) {
    auto market = connected.mt5->strategy_candles(symbol);
    benchmark::DoNotOptimize(market);
  }
  state.SetLabel(state.range(0) == 0 ? "exact name" : "partial name");
}
BENCHMARK(strategy_candles_on_simulator)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
