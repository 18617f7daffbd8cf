// Speed of the analysis core on the sizes the gateway loads (220 bars per timeframe): one strategy
// evaluation on a full market that ends in a BUY, one structure analysis and one quality check.
#include <benchmark/benchmark.h>

#include "market/analysis.hpp"
#include "market/collection.hpp"
#include "market/plan_report.hpp"
#include "market/systematic_strategy.hpp"
#include "unit/market/market_builder.hpp"

namespace {

using namespace kelvoran_trading::market;

void evaluate_full_market(benchmark::State& state) {
  const MarketMap market = testing::buy_market(220);
  if (evaluate("XAUUSD", market).signal != Signal::BUY) {
    state.SkipWithError("the benchmark market does not end in a BUY");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(evaluate("XAUUSD", market));
}
BENCHMARK(evaluate_full_market);

void evaluate_and_report(benchmark::State& state) {
  const MarketMap market = testing::buy_market(220);
  for (auto _ : state) {
    const StrategyPlan plan = evaluate("XAUUSD", market);
    benchmark::DoNotOptimize(report_from_plan("XAUUSD", plan, market).report.format());
  }
}
BENCHMARK(evaluate_and_report);

void analyze_timeframe_220(benchmark::State& state) {
  const std::vector<Candle> bars = testing::m5_rising(220);
  for (auto _ : state) benchmark::DoNotOptimize(analyze_timeframe("M5", bars));
}
BENCHMARK(analyze_timeframe_220);

void validate_candles_220(benchmark::State& state) {
  const std::vector<Candle> bars = testing::m5_rising(220);
  QualityOptions options;
  options.now = kelvoran_trading::platform::Timestamp::in_utc(bars.back().utc_time());
  for (auto _ : state) benchmark::DoNotOptimize(validate_candles("M5", bars, options));
}
BENCHMARK(validate_candles_220);

}  // namespace

BENCHMARK_MAIN();
