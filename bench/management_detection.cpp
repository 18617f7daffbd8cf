// Invalidation detection and the management plan on 120 closed bars per timeframe (M15, M5, M1), the
// market shape the gateway builds for one live position: typed, as the gateway hands it in, and
// loose, as stored files and older callers give it (parsed once per call).
#include <benchmark/benchmark.h>

#include <cmath>

#include <nlohmann/json.hpp>

#include "management/trade_management.hpp"
#include "support/manual_clock.hpp"

namespace {

using namespace kelvoran_trading;

// Builds a synthetic series of `count` bars, oldest first. The sine term swings each close by up
// to 0.8 and the 0.05 adds a slow rise, so every call yields the same prices. With a start of
// 1200.0, bar 0 opens at 1200.0, closes at 1200.05, and gets high 1200.35 and low 1199.7.
nlohmann::json rows(int count, int minutes_per_bar, double start_price) {
  nlohmann::json out = nlohmann::json::array();
  double price = start_price;
  for (int i = 0; i < count; ++i) {
    const double next = price + std::sin(i * 0.37) * 0.8 + 0.05;
    // The offset `i - count` is negative for every bar, so the last one opens one bar length
    // before the base time. For 120 M5 bars it runs from -36000 to -300 seconds.
    out.push_back({{"timestamp", 1767614400.0 + 60.0 * minutes_per_bar * (i - count)},
                   {"open", price},
                   {"high", std::max(price, next) + 0.3},
                   {"low", std::min(price, next) - 0.3},
                   {"close", next},
                   {"volume", 100.0 + i}});
    // Each bar opens at the previous close, so the series has no gaps.
    price = next;
  }
  return out;
}

// Members are initialised in declaration order, and the lambdas for `typed` and `scenario` read
// `clock` and, for `typed`, `market`. Moving either above what it reads would use an unconstructed
// member.
struct Fixture {
  testing::ManualClock clock;
  management::ManagementMarket market = {
      {"M15", rows(120, 15, 1200.0)},
      {"M5", rows(120, 5, 1210.0)},
      {"M1", rows(120, 1, 1215.0)},
      {"trends", {{"M5", "BULLISH"}, {"M15", "RANGE"}}},
      {"opposite_bos_confirmed", false},
      {"opposite_choch_confirmed", false}};
  management::TypedMarket typed = [this] {
    market::MarketMap bars;
    // Only the bar series are converted in this loop. `market` also holds the trends and flags,
    // which are set by hand below and must stay equal to the loose values, or the typed and loose
    // timings would no longer compare the same input.
    for (const char* timeframe : {"M15", "M5", "M1"})
      bars[timeframe] = management::closed_candles(market[timeframe], clock);
    management::TypedMarket out(std::move(bars));
    out.set_trend("M5", "BULLISH");
    out.set_trend("M15", "RANGE");
    out.set_flag("opposite_bos_confirmed", false);
    out.set_flag("opposite_choch_confirmed", false);
    return out;
  }();
  management::TradeScenario scenario = [this] {
    management::TradeScenarioFields fields;
    fields.position_id = std::int64_t{123456};
    fields.symbol = "Volatility 75 Index";
    fields.direction = "BUY";
    // Entry 1210 with a stop at 1190 risks 20 points, while the last M1 close is about 1221,
    // roughly 11 points in favour of the BUY.
    fields.entry_price = 1210.0;
    fields.initial_stop_loss = 1190.0;
    fields.entered_at = clock.utc_now() - std::chrono::minutes(90);
    return management::TradeScenario(std::move(fields), clock);
  }();
};

void BM_DetectTradeInvalidation(benchmark::State& state) {
  Fixture fixture;
  for (auto _ : state)
    benchmark::DoNotOptimize(management::detect_trade_invalidation(fixture.scenario, fixture.market, fixture.clock));
}
BENCHMARK(BM_DetectTradeInvalidation)->Unit(benchmark::kMicrosecond);

void BM_ManageOpenPosition(benchmark::State& state) {
  Fixture fixture;
  for (auto _ : state)
    benchmark::DoNotOptimize(management::manage_open_position(fixture.scenario, fixture.market, fixture.clock));
}
BENCHMARK(BM_ManageOpenPosition)->Unit(benchmark::kMicrosecond);

void BM_DetectTradeInvalidationTyped(benchmark::State& state) {
  Fixture fixture;
  for (auto _ : state)
    benchmark::DoNotOptimize(
        management::detect_trade_invalidation(fixture.scenario, fixture.typed, fixture.clock));
}
BENCHMARK(BM_DetectTradeInvalidationTyped)->Unit(benchmark::kMicrosecond);

// The budget of one live position per management cycle: 25 microseconds.
void BM_ManageOpenPositionTyped(benchmark::State& state) {
  Fixture fixture;
  for (auto _ : state)
    benchmark::DoNotOptimize(
        management::manage_open_position(fixture.scenario, fixture.typed, fixture.clock));
}
BENCHMARK(BM_ManageOpenPositionTyped)->Unit(benchmark::kMicrosecond);

// What a loose caller pays once per call before the typed work.
void BM_ParseLooseMarket(benchmark::State& state) {
  // The fixture is built before the loop, so generating the bars is not timed.
  Fixture fixture;
  for (auto _ : state)
    benchmark::DoNotOptimize(management::TypedMarket::parse(fixture.market, fixture.clock));
}
BENCHMARK(BM_ParseLooseMarket)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
