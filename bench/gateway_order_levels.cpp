// `prepare_market_levels` of the MT5 gateway over the simulated terminal, warmed: the symbol
// resolution from the catalogue cache, the symbol record, the quote and the arithmetic of the levels.
// The manual clock stands still, so every call reads the same quote.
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

struct WarmGateway {
  testing::TemporaryFolder folder;
  std::shared_ptr<testing::ManualClock> clock = std::make_shared<testing::ManualClock>();
  std::unique_ptr<gateway::MT5Gateway> gateway;
  double bid = 0.0;

  WarmGateway() {
    platform::write_file_atomically(folder.path() / "simulator.json", nlohmann::json{{"seed", 7}}.dump());
    auto broker = std::make_shared<terminal::simulator::SimulatedBroker>(folder.path(), clock);
    gateway = std::make_unique<gateway::MT5Gateway>(
        std::make_shared<terminal::simulator::SimulatedTerminal>(broker), clock);
    config::BrokerConfig configuration;
    configuration.login = 1;
    configuration.server = terminal::simulator::DEMO_SERVER;
    if (!gateway->connect(configuration, "bench").connected) throw std::runtime_error("simulator refused");
    bid = gateway->market_series("EURUSD", 1).back();
  }
};

void BM_PrepareMarketLevels(benchmark::State& state) {
  static WarmGateway warm;
  const double invalidation = warm.bid * 0.998;
  for (auto _ : state)
    benchmark::DoNotOptimize(warm.gateway->prepare_market_levels("BUY", "EURUSD", invalidation, 2.0));
}
BENCHMARK(BM_PrepareMarketLevels)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
