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
#include "support/manual_clock.hpp"
#include "support/temporary_folder.hpp"

namespace {

using namespace kelvoran_trading;

struct ConnectedDemo {
  testing::TemporaryFolder folder;
  testing::EnvironmentOverride roaming{"APPDATA", folder.path().c_str()};
  testing::EnvironmentOverride local{"LOCALAPPDATA", folder.path().c_str()};
  std::unique_ptr<app::TradingApi> api;
  std::string chart_symbol;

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
    chart_symbol = api->snapshot()["symbol"];
    // The simulator builds a symbol's history on its first reading: warm every scanned symbol.
    api->scan("");
  }
};

ConnectedDemo& demo() {
  static ConnectedDemo instance;
  return instance;
}

void BM_AnalyzeChartSymbol(benchmark::State& state) {
  ConnectedDemo& connected = demo();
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
