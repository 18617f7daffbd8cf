// How soon the terminal link is back once its server answers again: `RemoteTerminal` on the manual
// clock, called on every worker tick (0.5 s) through an outage of the simulator's terminal server,
// which comes back at a random instant. The figure is the time from the server's return to the
// reconnection's landing: the wait for the next paced attempt (clock time) plus the attempt itself
// (real time, a loopback connect and four exchanges). Budgets: p99 within 2 s for outages under
// 30 s, within 6 s for longer ones.
#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <stdexcept>
#include <vector>

#include "support/simulator_link.hpp"
#include "tail_counters.hpp"

namespace {

using namespace kelvoran_trading;
using namespace kelvoran_trading::terminal;

constexpr double WORKER_TICK_SECONDS = 0.5;

struct Outages {
  testing::SimulatorLink link;
  std::uint16_t port = 0;
  std::unique_ptr<remote::RemoteTerminal> remote;
  std::mt19937 random{20};

  Outages() {
    const std::string path = link.serve();
    port = link.server->port();
    remote = std::make_unique<remote::RemoteTerminal>(link.options());
    if (!remote->initialize(testing::demo_login(path)))
      throw std::runtime_error(describe(remote->last_error()));
  }

  // One worker tick: the clock moves on, a call is made, and an attempt it started is let finish.
  // The real time that attempt took, in milliseconds (0 when none ran).
  double tick() {
    link.clock->advance(WORKER_TICK_SECONDS);
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(remote->account_info());
    remote->wait_for_reconnection_attempt();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }

  // An outage of `seconds` of clock time; the time from the server's return to the link's, in
  // milliseconds.
  double reconnection_after(double seconds) {
    link.server.reset();
    if (remote->account_info()) throw std::runtime_error("the link outlived its server");
    const double lost_at = link.clock->monotonic();
    while (link.clock->monotonic() + WORKER_TICK_SECONDS < lost_at + seconds) tick();
    // The server returns between two ticks.
    const double back_at = lost_at + seconds;
    link.serve(port);
    while (true) {
      const double attempt_ms = tick();
      if (remote->link_state()->condition == LinkCondition::attached) {
        return (link.clock->monotonic() - back_at) * 1000.0 + attempt_ms;
      }
    }
  }
};

Outages& outages() {
  static Outages instance;
  return instance;
}

void measure(benchmark::State& state, double shortest, double longest) {
  auto& fixture = outages();
  std::uniform_real_distribution<double> length(shortest, longest);
  std::vector<double> milliseconds;
  for (auto _ : state) milliseconds.push_back(fixture.reconnection_after(length(fixture.random)));
  bench::report_tail(state, std::move(milliseconds));
}

void BM_ReconnectionAfterAnOutageUnder30s(benchmark::State& state) { measure(state, 0.2, 29.8); }
BENCHMARK(BM_ReconnectionAfterAnOutageUnder30s)->Iterations(400)->Unit(benchmark::kMillisecond);

void BM_ReconnectionAfterAnOutageOver30s(benchmark::State& state) { measure(state, 30.2, 180.0); }
BENCHMARK(BM_ReconnectionAfterAnOutageOver30s)->Iterations(400)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
