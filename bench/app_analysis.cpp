// analyze and scan over the built-in simulated terminal, connected once through the demo form. The
// simulator runs on a manual clock that the loop does not move, so every iteration reads the same
// warmed books, and the pauses a loading may take return at once (they are deliberate waits, not
// work).
#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "app/trading_api.hpp"
#include "connected_demo.hpp"

namespace {

using namespace kelvoran_trading;

struct WarmDemo : bench::ConnectedDemo {
  std::string chart_symbol;

  WarmDemo() {
    chart_symbol = api->snapshot()["symbol"];
    // The simulator builds a symbol's history on its first reading: warm every scanned symbol.
    api->scan("");
  }
};

WarmDemo& demo() {
  static WarmDemo instance;
  return instance;
}

void BM_AnalyzeChartSymbol(benchmark::State& state) {
  WarmDemo& connected = demo();
  for (auto _ : state) benchmark::DoNotOptimize(connected.api->analyze(connected.chart_symbol));
}
BENCHMARK(BM_AnalyzeChartSymbol)->Unit(benchmark::kMicrosecond);

void BM_ScanFifteenSymbols(benchmark::State& state) {
  app::TradingApi& api = *demo().api;
  std::size_t rows = 0;
  for (auto _ : state) {
    rows = api.scan("").size();
    benchmark::DoNotOptimize(rows);
  }
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_ScanFifteenSymbols)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
