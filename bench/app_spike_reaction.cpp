// The spike protection's reaction, on the simulator under a manual clock: from the moment the
// terminal shows a Boom position without a stop to the start of the stop request. The position
// appears at a spread of phases inside the spike interval; the clock then moves to the spike
// worker's next tick, and the tick runs for real. The reaction is the simulated wait for that tick
// plus the wall time from the tick's start to the request, so its p99 is the interval plus the
// program's own share. "missed" counts ticks that sent nothing (none expected).
#include <benchmark/benchmark.h>

#include <chrono>
#include <mutex>
#include <utility>
#include <vector>

#include "api_desks.hpp"
#include "tail_counters.hpp"
#include "unit/app/trading_api_test_peer.hpp"

namespace {

using namespace kelvoran_trading;
using Clock = std::chrono::steady_clock;

constexpr const char* kSymbol = "Boom 500 Index";

void close_every_position(bench::SimulatorApiDesk& desk) {
  terminal::SimulatorControl& control = *desk.timed->simulator_control();
  const auto open = desk.timed->positions_get(terminal::PositionFilter::all());
  if (!open) return;
  for (const terminal::Position& position : *open) control.close_as_user(position.ticket, std::nullopt);
}

// The argument: closed scenarios already stored.
void BM_SpikeReactionToAPositionWithoutStop(benchmark::State& state) {
  bench::SimulatorApiDesk desk(state.range(0));
  app::TradingApiTestPeer peer(*desk.api);
  double interval = 0.0;
  {
    std::lock_guard guard(peer.lock());
    interval = peer._spike_protection_interval_locked();
  }
  terminal::SimulatorControl& control = *desk.timed->simulator_control();
  std::vector<double> milliseconds;
  int missed = 0;
  std::int64_t sample = 0;
  for (auto _ : state) {
    // Spread the appearance over the interval, the same way on every run.
    const double phase = interval * (static_cast<double>((sample++ * 37) % 100) + 0.5) / 100.0;
    desk.clock->advance(phase);
    terminal::UserOrder order;
    order.symbol = kSymbol;
    order.type = terminal::ORDER_TYPE_BUY;
    order.volume = 0.2;
    control.open_as_user(order);
    desk.clock->advance(interval - phase);

    desk.timed->reset_send_stamp();
    const auto start = Clock::now();
    peer._spike_protection_tick();
    const auto sent = desk.timed->first_send();
    if (!sent) {
      ++missed;
    } else {
      milliseconds.push_back((interval - phase) * 1000.0 +
                             std::chrono::duration<double, std::milli>(*sent - start).count());
    }
    state.PauseTiming();
    close_every_position(desk);
    state.ResumeTiming();
  }
  state.counters["missed"] = missed;
  state.counters["interval_ms"] = interval * 1000.0;
  bench::report_tail(state, std::move(milliseconds));
}
BENCHMARK(BM_SpikeReactionToAPositionWithoutStop)->Arg(0)->Arg(10000)->Iterations(400)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
