// The page's two periodic views over the built-in simulated terminal: `live_metrics` with the lock
// free (the fast view polled about every half second) and `snapshot` with its 120-bar chart, the
// 30-day performance and the status object (polled about every three seconds). The API is connected
// once through the demo form; the simulator runs on a manual clock that the loop does not move, so
// every iteration reads the same books.
#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "app/trading_api.hpp"
#include "support/manual_clock.hpp"
#include "support/temporary_folder.hpp"

namespace {

using namespace kelvoran_trading;

struct ConnectedDemo {
  testing::TemporaryFolder folder;
  testing::EnvironmentOverride roaming{"APPDATA", folder.path().c_str()};
  testing::EnvironmentOverride local{"LOCALAPPDATA", folder.path().c_str()};
  std::unique_ptr<app::TradingApi> api;

  ConnectedDemo() {
    api = std::make_unique<app::TradingApi>(
        app::WorkerStart::none, 2.0,
        app::TradingApiServices{.clock = std::make_shared<testing::ManualClock>()});
    const nlohmann::ordered_json reply = api->connect({{"platform", "MT5"},
                                                       {"server", "Kelvoran-Demo"},
                                                       {"login", 1001},
                                                       {"password", "demo"},
                                                       {"account_mode", "demo"}});
    if (!reply.value("connected", false)) throw std::runtime_error(reply.dump());
  }
};

ConnectedDemo& demo() {
  static ConnectedDemo instance;
  return instance;
}

void BM_LiveMetricsUncontended(benchmark::State& state) {
  app::TradingApi& api = *demo().api;
  for (auto _ : state) benchmark::DoNotOptimize(api.live_metrics());
}
BENCHMARK(BM_LiveMetricsUncontended)->Unit(benchmark::kMicrosecond);

void BM_SnapshotWith120BarChart(benchmark::State& state) {
  app::TradingApi& api = *demo().api;
  std::size_t bars = 0;
  for (auto _ : state) {
    const nlohmann::ordered_json view = api.snapshot("", "M5");
    bars = view["candles"].size();
    benchmark::DoNotOptimize(bars);
  }
  state.counters["bars"] = static_cast<double>(bars);
}
BENCHMARK(BM_SnapshotWith120BarChart)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
