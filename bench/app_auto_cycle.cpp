// The automatic cycle.
//
//  - One cycle that sends no order, on the simulator with 15 watched symbols warmed by the switch:
//    the cycle's guards, the rotation, the market's loading and the strategy's evaluation of the
//    next symbol. Google Benchmark's CPU time is the figure; "orders" counts cycles that traded
//    anyway (none expected: the clock does not move, and a cycle that trades leaves a position the
//    per-symbol limit then blocks).
//  - One cycle that sends an order, on the scripted terminal's executable BUY (the simulator cannot
//    be made to give a signal on demand): the same cycle, then levels, guards, sizing, the order,
//    the minimal scenario and the enrichment with their forced writes. CPU time excludes the waits
//    of those writes.
//  - The API lock held by one worker tick (protection pass and cycle) on the simulator while the
//    clock moves half a second per tick: p50, p99 and the longest, wall clock.
//  - The same with 10,000 closed scenarios stored and 5 positions of the program open, whose
//    management saves their scenarios: p50, p99 and the longest in the tick's own CPU time, with
//    the wall clock's longest beside them (a fold of the scenarios' change log must not show).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <chrono>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "api_desks.hpp"
#include "tail_counters.hpp"
#include "unit/app/trading_api_test_peer.hpp"

namespace {

using namespace kelvoran_trading;
using Clock = std::chrono::steady_clock;

// Room for a position on every watched symbol, so that a signal met early never stops the cycles
// at the global limit.
void switch_on_with_watch_list(bench::SimulatorApiDesk& desk, int watched) {
  const auto saved = desk.api->update_risk_settings(
      {{"max_auto_watchlist", watched}, {"max_auto_positions", watched}, {"max_daily_auto_trades", 1000}});
  if (!saved.value("ok", false)) throw std::runtime_error(saved.dump());
  const auto reply = desk.api->toggle_auto_trade(true);
  if (!reply.value("enabled", false)) throw std::runtime_error(reply.dump());
}

void BM_CycleWithoutOrderOn15WatchedSymbols(benchmark::State& state) {
  bench::SimulatorApiDesk desk;
  switch_on_with_watch_list(desk, 15);
  app::TradingApiTestPeer peer(*desk.api);
  std::lock_guard guard(peer.lock());
  // One turn of the list first, so that every symbol's series is in the gateway's reach.
  for (int turn = 0; turn < 15; ++turn) peer._auto_cycle_locked();
  int orders = 0;
  for (auto _ : state) {
    peer._auto_cycle_locked();
    if (peer.status().state == app::AutoState::order_executed) ++orders;
  }
  state.counters["orders"] = orders;
  state.counters["watched"] = static_cast<double>(peer.memory().watch_list.candidates().size());
  state.SetLabel(std::string(app::auto_state_code(peer.status().state)) + ": " + peer.status().message);
}
BENCHMARK(BM_CycleWithoutOrderOn15WatchedSymbols)->Unit(benchmark::kMicrosecond);

void BM_CycleThatSendsAnOrder(benchmark::State& state) {
  bench::ScriptedSignalDesk desk;
  desk.fake->set_symbols({{bench::SIGNAL_SYMBOL, true}});
  if (!desk.api->toggle_auto_trade(true).value("enabled", false)) {
    state.SkipWithError("automatic trading refused");
    return;
  }
  app::TradingApiTestPeer peer(*desk.api);
  std::lock_guard guard(peer.lock());
  for (auto _ : state) {
    // Each iteration is the day's first entry on a fresh symbol slot.
    state.PauseTiming();
    desk.fake->set_positions({});
    desk.fake->set_deals({});
    peer.memory().cooldowns = {};
    state.ResumeTiming();
    peer._auto_cycle_locked();
    if (peer.status().state != app::AutoState::order_executed) {
      state.SkipWithError(
          (std::string(app::auto_state_code(peer.status().state)) + ": " + peer.status().message).c_str());
      break;
    }
  }
}
BENCHMARK(BM_CycleThatSendsAnOrder)->Iterations(30)->Unit(benchmark::kMicrosecond);

void BM_LockHeldByOneWorkerTick(benchmark::State& state) {
  bench::SimulatorApiDesk desk;
  switch_on_with_watch_list(desk, 15);
  app::TradingApiTestPeer peer(*desk.api);
  std::vector<double> milliseconds;
  std::string longest_state;
  for (auto _ : state) {
    desk.clock->advance(0.5);
    const auto start = Clock::now();
    peer._auto_worker_tick();
    milliseconds.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    if (milliseconds.back() >= *std::max_element(milliseconds.begin(), milliseconds.end())) {
      std::lock_guard guard(peer.lock());
      longest_state = app::auto_state_code(peer.status().state);
    }
  }
  state.SetLabel("longest tick ended in " + longest_state);
  state.counters["max_at_tick"] = static_cast<double>(
      std::max_element(milliseconds.begin(), milliseconds.end()) - milliseconds.begin());
  bench::report_tail(state, std::move(milliseconds));
}
BENCHMARK(BM_LockHeldByOneWorkerTick)->Iterations(2000)->Unit(benchmark::kMillisecond);

double thread_cpu_milliseconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

void BM_LockHeldByOneWorkerTickWithHistory(benchmark::State& state) {
  bench::SimulatorApiDesk desk(10000);
  switch_on_with_watch_list(desk, 15);
  for (int order = 0; order < 5; ++order) {
    // At most three positions a symbol.
    const std::string symbol = order < 3 ? bench::SIGNAL_SYMBOL : "Volatility 100 Index";
    const double bid = desk.timed->symbol_info_tick(symbol)->bid.value_or(0.0);
    const double volume = desk.timed->symbol_info(symbol)->volume_min.value_or(0.01);
    const auto reply = desk.api->place_order("BUY", symbol, volume, bid * 0.97);
    if (!reply.value("ok", false)) throw std::runtime_error(reply.dump());
  }
  app::TradingApiTestPeer peer(*desk.api);
  // Not counted: the first tick after the orders, where the simulator builds the second symbol's
  // minutes (a quarter of a second, with or without history).
  peer._auto_worker_tick();
  std::vector<double> cpu_milliseconds;
  double longest_wall = 0.0;
  for (auto _ : state) {
    desk.clock->advance(0.5);
    const auto start = Clock::now();
    const double cpu_start = thread_cpu_milliseconds();
    peer._auto_worker_tick();
    cpu_milliseconds.push_back(thread_cpu_milliseconds() - cpu_start);
    longest_wall = std::max(longest_wall, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  state.counters["max_wall_ms"] = longest_wall;
  state.counters["max_at_tick"] = static_cast<double>(
      std::max_element(cpu_milliseconds.begin(), cpu_milliseconds.end()) - cpu_milliseconds.begin());
  bench::report_tail(state, std::move(cpu_milliseconds));
}
BENCHMARK(BM_LockHeldByOneWorkerTickWithHistory)->Iterations(2000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
