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
#include "connected_demo.hpp"

namespace {

using namespace kelvoran_trading;

bench::ConnectedDemo& demo() {
  static bench::ConnectedDemo instance;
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
