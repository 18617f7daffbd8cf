// Costs of the simulated market against its budgets: first use of a symbol with 400 days of
// history (500 ms), the whole catalogue (10 s), 220 closed bars (50 us), keeping 30 symbols
// current for one second of clock time (1 ms), memory per symbol (2 MB).
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "terminal/simulator/market/simulated_market.hpp"

namespace {

using namespace kelvoran_trading;
using namespace std::chrono_literals;
using terminal::simulator::SimulatedMarket;

constexpr std::uint64_t SEED = 42;

platform::UtcTime origin() {
  return platform::UtcTime{std::chrono::sys_days{std::chrono::year{2025} / 2 / 1}};
}

// Wednesday 2026-03-04 10:00:07 UTC: 396 days after the origin, every market open.
platform::UtcTime first_use() { return origin() + std::chrono::days{396} + 10h + 7s; }

const std::vector<std::string>& representatives() {
  static const std::vector<std::string> names = {
      "Volatility 75 Index", "Volatility 75 (1s) Index", "Boom 1000 Index", "Crash 300 Index",
      "Step Index",          "Jump 100 Index",           "EURUSD",          "BTCUSD"};
  return names;
}

void first_use_of_a_symbol(benchmark::State& state) {
  const std::string& symbol = representatives()[static_cast<std::size_t>(state.range(0))];
  std::size_t memory = 0;
  for (auto _ : state) {
    SimulatedMarket market(SEED, origin());
    benchmark::DoNotOptimize(market.last_tick(symbol, first_use()));
    memory = market.memory_bytes();
  }
  state.SetLabel(symbol);
  state.counters["memory_bytes"] = static_cast<double>(memory);
}
BENCHMARK(first_use_of_a_symbol)->DenseRange(0, 7)->Unit(benchmark::kMillisecond)->Iterations(3);

void whole_catalogue(benchmark::State& state) {
  std::size_t memory = 0;
  std::size_t symbols = 0;
  for (auto _ : state) {
    SimulatedMarket market(SEED, origin());
    for (const auto& spec : market.catalogue()) {
      benchmark::DoNotOptimize(market.last_tick(spec.name, first_use()));
    }
    memory = market.memory_bytes();
    symbols = market.catalogue().size();
  }
  state.counters["memory_bytes_per_symbol"] = static_cast<double>(memory) / symbols;
}
BENCHMARK(whole_catalogue)->Unit(benchmark::kMillisecond)->Iterations(1);

void copy_220_closed_bars(benchmark::State& state) {
  SimulatedMarket market(SEED, origin());
  const int timeframe = static_cast<int>(state.range(0));
  auto now = first_use();
  market.rates_from_pos("Volatility 75 Index", timeframe, 1, 220, now);
  // A second later each time: the answer of the same second would be the one kept.
  for (auto _ : state) {
    now += 1s;
    benchmark::DoNotOptimize(market.rates_from_pos("Volatility 75 Index", timeframe, 1, 220, now));
  }
}
BENCHMARK(copy_220_closed_bars)
    ->Arg(terminal::TIMEFRAME_M1)
    ->Arg(terminal::TIMEFRAME_M15)
    ->Arg(terminal::TIMEFRAME_D1)
    ->Unit(benchmark::kMicrosecond);

// One iteration = one second of clock time for 30 symbols: each is advanced and its tick read.
void keep_thirty_symbols_current(benchmark::State& state) {
  SimulatedMarket market(SEED, origin());
  std::vector<std::string> symbols;
  for (const auto& spec : market.catalogue()) {
    if (symbols.size() < 30) symbols.push_back(spec.name);
  }
  auto now = first_use();
  for (const auto& symbol : symbols) market.last_tick(symbol, now);
  for (auto _ : state) {
    now += 1s;
    for (const auto& symbol : symbols) benchmark::DoNotOptimize(market.last_tick(symbol, now));
  }
}
BENCHMARK(keep_thirty_symbols_current)->Unit(benchmark::kMicrosecond);

// The same, with each symbol's M1 bars also read every second (a chart polling the terminal).
void keep_thirty_symbols_current_with_bars(benchmark::State& state) {
  SimulatedMarket market(SEED, origin());
  std::vector<std::string> symbols;
  for (const auto& spec : market.catalogue()) {
    if (symbols.size() < 30) symbols.push_back(spec.name);
  }
  auto now = first_use();
  for (const auto& symbol : symbols) market.last_tick(symbol, now);
  for (auto _ : state) {
    now += 1s;
    for (const auto& symbol : symbols) {
      benchmark::DoNotOptimize(market.last_tick(symbol, now));
      benchmark::DoNotOptimize(market.rates_from_pos(symbol, terminal::TIMEFRAME_M1, 0, 3, now));
    }
  }
}
BENCHMARK(keep_thirty_symbols_current_with_bars)->Unit(benchmark::kMicrosecond);

// The per-tick stop and target pass: the ticks of the last second of 30 symbols, every second.
void ticks_of_the_last_second_of_thirty_symbols(benchmark::State& state) {
  SimulatedMarket market(SEED, origin());
  std::vector<std::string> symbols;
  for (const auto& spec : market.catalogue()) {
    if (symbols.size() < 30) symbols.push_back(spec.name);
  }
  auto now = first_use();
  for (const auto& symbol : symbols) market.last_tick(symbol, now);
  std::size_t ticks = 0;
  for (auto _ : state) {
    for (const auto& symbol : symbols) {
      market.for_each_tick(symbol, now, now + 1s, [&ticks](const terminal::simulator::PriceTick&) {
        ++ticks;
        return true;
      });
    }
    now += 1s;
  }
  state.counters["ticks_per_second"] = static_cast<double>(ticks) / state.iterations();
}
BENCHMARK(ticks_of_the_last_second_of_thirty_symbols)->Unit(benchmark::kMicrosecond);

// The catch-up after a restart: every tick of one day of a one-second symbol.
void replay_one_day_of_ticks(benchmark::State& state) {
  SimulatedMarket market(SEED, origin());
  market.last_tick("Volatility 75 (1s) Index", first_use());
  std::size_t ticks = 0;
  for (auto _ : state) {
    ticks = 0;
    market.for_each_tick("Volatility 75 (1s) Index", first_use() - std::chrono::days{1},
                         first_use(), [&ticks](const terminal::simulator::PriceTick&) {
                           ++ticks;
                           return true;
                         });
  }
  state.counters["ticks"] = static_cast<double>(ticks);
}
BENCHMARK(replay_one_day_of_ticks)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
