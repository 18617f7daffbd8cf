// The backtest's throughput: the whole automatic pipeline (watch list, guards, orders, protection,
// management, journal) replayed on 15 symbols of the simulator, counted in M1 bar events (one
// symbol's closed minute with its ticks) per CPU second, with the process's peak memory. One run
// per figure: the argument is the number of simulated days (1, 7 and 56; one alone with, for
// example, `--benchmark_filter=backtest/7`). A cost that grows with history shows as a 56-day rate
// below the 7-day one. `stories/56` measures the share of the trades' stories: the same 56 days
// with and without them (the rows they read are journalled either way).
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <ctime>
#include <string>
#include <vector>

#include "backtest/backtest_run.hpp"
#include "support/temporary_folder.hpp"

namespace {

using namespace kelvoran_trading;
using namespace std::chrono;

const std::vector<std::string> kSymbols = {"Volatility 10 Index",
                                           "Volatility 25 Index",
                                           "Volatility 50 Index",
                                           "Volatility 75 Index",
                                           "Volatility 100 Index",
                                           "Boom 500 Index",
                                           "Crash 500 Index",
                                           "Boom 1000 Index",
                                           "Crash 1000 Index",
                                           "Step Index",
                                           "Jump 25 Index",
                                           "Jump 75 Index",
                                           "EURUSD",
                                           "XAUUSD",
                                           "BTCUSD"};

double process_cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The measured run: the 15 symbols from 2026-01-05 for `days`, seed 3.
backtest::BacktestRequest request_of(int days) {
  backtest::BacktestRequest request;
  request.symbols = kSymbols;
  request.from = sys_days{2026y / January / 5};
  request.to = request.from + days * 24h;
  request.seed = 3;
  request.settings = {{"max_auto_watchlist", 15}};
  return request;
}

void backtest(benchmark::State& state) {
  const auto days = static_cast<int>(state.range(0));
  double events = 0.0;
  double cpu = 0.0;
  std::int64_t trades = 0;
  for (auto _ : state) {
    testing::TemporaryFolder folder;
    const backtest::BacktestRequest request = request_of(days);
    const double started = process_cpu_seconds();
    const backtest::BacktestRecord record = backtest::run_backtest(request, folder.path() / "data", {});
    cpu += process_cpu_seconds() - started;
    events += static_cast<double>(kSymbols.size()) * days * 24.0 * 60.0;
    trades += static_cast<std::int64_t>(record.trades.size());
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["bar_events_per_cpu_second"] = events / cpu;
  state.counters["trades"] = static_cast<double>(trades);
  state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(backtest)->Arg(1)->Arg(7)->Arg(56)->Iterations(1)->Unit(benchmark::kSecond);

double run_cpu_seconds(int days, backtest::TradeStories stories, std::size_t& told) {
  testing::TemporaryFolder folder;
  const backtest::BacktestRequest request = request_of(days);
  backtest::RunControl control;
  control.stories = stories;
  const double started = process_cpu_seconds();
  const backtest::BacktestRecord record = backtest::run_backtest(request, folder.path() / "data", control);
  told = record.stories.size();
  return process_cpu_seconds() - started;
}

void stories(benchmark::State& state) {
  const auto days = static_cast<int>(state.range(0));
  double with = 0.0;
  double without = 0.0;
  std::size_t told = 0;
  std::size_t none = 0;
  for (auto _ : state) {
    without += run_cpu_seconds(days, backtest::TradeStories::skip, none);
    with += run_cpu_seconds(days, backtest::TradeStories::tell, told);
  }
  state.counters["stories"] = static_cast<double>(told);
  state.counters["cpu_with_s"] = with;
  state.counters["cpu_without_s"] = without;
  state.counters["stories_share_percent"] = 100.0 * (with - without) / with;
}
BENCHMARK(stories)->Arg(56)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
