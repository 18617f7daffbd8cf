// The simulator as a backtest drives it: a memory-only broker listing 15 symbols, positions open
// on five of them, the clock stepped by the replay and the pipeline's reads (positions, ticks,
// bars) made many times per simulated second. Measured: one simulated second (step then reads), a
// read with the clock not moved since the last one, and the cost of building a broker.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "platform/manual_clock.hpp"
#include "terminal/simulator/simulated_broker.hpp"
#include "terminal/simulator/simulated_terminal.hpp"

namespace {

using namespace kelvoran_trading;
using namespace kelvoran_trading::terminal;

const std::vector<std::string>& listed() {
  static const std::vector<std::string> names = {"Volatility 10 Index",
                                                 "Volatility 25 Index",
                                                 "Volatility 50 Index",
                                                 "Volatility 75 Index",
                                                 "Volatility 100 Index",
                                                 "Volatility 75 (1s) Index",
                                                 "Boom 500 Index",
                                                 "Boom 1000 Index",
                                                 "Crash 500 Index",
                                                 "Crash 1000 Index",
                                                 "Step Index",
                                                 "Jump 50 Index",
                                                 "EURUSD",
                                                 "XAUUSD",
                                                 "BTCUSD"};
  return names;
}

simulator::MemoryOnlySetup backtest_setup() {
  simulator::MemoryOnlySetup setup;
  setup.settings.seed = 20260105;
  setup.settings.starting_balance = 1e6;
  // Three days of history before the replay starts (the manual clock's Monday 12:00 UTC).
  setup.origin = platform::UtcTime{std::chrono::sys_days{std::chrono::year{2026} / 1 / 2}};
  setup.symbols = listed();
  return setup;
}

struct Backtest {
  std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>();
  std::shared_ptr<simulator::SimulatedBroker> broker;
  std::unique_ptr<simulator::SimulatedTerminal> terminal;
  int opened = 0;

  Backtest() {
    broker = std::make_shared<simulator::SimulatedBroker>(backtest_setup(), clock);
    terminal = std::make_unique<simulator::SimulatedTerminal>(broker);
    InitializeRequest login;
    login.login = 1;
    login.password = "bench";
    login.server = simulator::DEMO_SERVER;
    terminal->initialize(login);
    for (std::size_t index = 0; index < listed().size(); index += 3) open_on(listed()[index], index);
  }

  // A minimum-volume position whose stop is far enough never to fill during the run.
  void open_on(const std::string& name, std::size_t index) {
    const auto info = terminal->symbol_info(name);
    const auto tick = terminal->symbol_info_tick(name);
    TradeRequest request;
    request.symbol = name;
    request.volume = *info->volume_min;
    request.type = index % 2 == 0 ? ORDER_TYPE_BUY : ORDER_TYPE_SELL;
    const bool buy = *request.type == ORDER_TYPE_BUY;
    const double scale = std::pow(10.0, *info->digits);
    request.sl = std::round((buy ? *tick->bid * 0.5 : *tick->ask * 2.0) * scale) / scale;
    request.magic = 750025;
    const auto result = terminal->order_send(request);
    if (result && result->retcode == TRADE_RETCODE_DONE) ++opened;
  }

  // What one pass of the pipeline reads: the positions, then each symbol's tick and recent bars.
  void read_everything() {
    benchmark::DoNotOptimize(terminal->positions_get(PositionFilter::all()));
    for (const auto& name : listed()) {
      benchmark::DoNotOptimize(terminal->symbol_info_tick(name));
      benchmark::DoNotOptimize(terminal->copy_rates_from_pos(name, TIMEFRAME_M5, 0, 120));
    }
  }
};

Backtest& fixture() {
  static Backtest instance;
  return instance;
}

void BM_MemoryOnlyOneSecondThenReads(benchmark::State& state) {
  auto& backtest = fixture();
  for (auto _ : state) {
    backtest.clock->advance(1.0);
    backtest.read_everything();
  }
  state.counters["positions"] = backtest.opened;
}
BENCHMARK(BM_MemoryOnlyOneSecondThenReads)->Unit(benchmark::kMicrosecond);

// The reads the pipeline repeats within one simulated second: the clock has not moved.
void BM_MemoryOnlyReadsClockUnmoved(benchmark::State& state) {
  auto& backtest = fixture();
  backtest.clock->advance(1.0);
  for (auto _ : state) backtest.read_everything();
}
BENCHMARK(BM_MemoryOnlyReadsClockUnmoved)->Unit(benchmark::kMicrosecond);

// The catch-up alone (stops, targets, stop out over the ticks since the last call), for a clock
// stepped by `range(0)` milliseconds: 0 (unmoved), 50 (the spike protector's fastest pace), 1000.
void BM_MemoryOnlyKeepCurrent(benchmark::State& state) {
  auto& backtest = fixture();
  const double step = static_cast<double>(state.range(0)) / 1000.0;
  for (auto _ : state) {
    backtest.clock->advance(step);
    backtest.broker->keep_current();
  }
}
BENCHMARK(BM_MemoryOnlyKeepCurrent)->Arg(0)->Arg(50)->Arg(1000)->Unit(benchmark::kMicrosecond);

// The positions alone with the clock unmoved, the call the protection loops make most.
void BM_MemoryOnlyPositionsClockUnmoved(benchmark::State& state) {
  auto& backtest = fixture();
  backtest.clock->advance(1.0);
  for (auto _ : state) {
    benchmark::DoNotOptimize(backtest.terminal->positions_get(PositionFilter::all()));
  }
}
BENCHMARK(BM_MemoryOnlyPositionsClockUnmoved)->Unit(benchmark::kMicrosecond);

// One backtest's setup: the broker, a login (the password hash is the bulk) and the first use of
// the 15 symbols over three days of history.
void BM_MemoryOnlyBuildAndLogIn(benchmark::State& state) {
  for (auto _ : state) {
    Backtest backtest;
    backtest.clock->advance(1.0);
    backtest.read_everything();
    state.counters["market_bytes"] = static_cast<double>(backtest.broker->market_memory_bytes());
  }
}
BENCHMARK(BM_MemoryOnlyBuildAndLogIn)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
