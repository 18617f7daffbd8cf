// The terminal link over loopback: one call (a tick) and 220 bars of `copy_rates_from_pos`, from
// `RemoteTerminal` through a `TerminalServer` to the simulator and back. Budgets: one call at p50
// within 200 us; the 220 bars within 1 ms. The simulator's own share is measured in
// simulator_market.cpp; what is left is the link (JSON both ways and two socket hops).
#include <benchmark/benchmark.h>

#include <chrono>
#include <stdexcept>
#include <vector>

#include "support/simulator_link.hpp"
#include "tail_counters.hpp"

namespace {

using namespace kelvoran_trading;
using namespace kelvoran_trading::terminal;

const std::string SYMBOL = "Volatility 75 Index";

struct LinkedTerminal {
  testing::SimulatorLink link;
  std::unique_ptr<remote::RemoteTerminal> remote;

  LinkedTerminal() {
    const std::string path = link.serve();
    remote = std::make_unique<remote::RemoteTerminal>(link.options());
    if (!remote->initialize(testing::demo_login(path)))
      throw std::runtime_error(describe(remote->last_error()));
    // The symbol's history is generated before anything is measured.
    remote->copy_rates_from_pos(SYMBOL, TIMEFRAME_M1, 1, 220);
  }
};

LinkedTerminal& fixture() {
  static LinkedTerminal instance;
  return instance;
}

template <typename Call>
void measure(benchmark::State& state, Call call) {
  std::vector<double> milliseconds;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto answer = call();
    const auto end = std::chrono::steady_clock::now();
    if (!answer) state.SkipWithError("the link gave no answer");
    benchmark::DoNotOptimize(answer);
    milliseconds.push_back(std::chrono::duration<double, std::milli>(end - start).count());
  }
  bench::report_tail(state, std::move(milliseconds));
}

void BM_OneCallOverTheLink(benchmark::State& state) {
  auto& remote = *fixture().remote;
  measure(state, [&] { return remote.symbol_info_tick(SYMBOL); });
}
BENCHMARK(BM_OneCallOverTheLink)->Unit(benchmark::kMicrosecond);

void BM_CopyRates220OverTheLink(benchmark::State& state) {
  auto& remote = *fixture().remote;
  measure(state, [&] { return remote.copy_rates_from_pos(SYMBOL, TIMEFRAME_M1, 1, 220); });
}
BENCHMARK(BM_CopyRates220OverTheLink)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
