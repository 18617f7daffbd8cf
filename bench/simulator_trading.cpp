// The trading side of the simulated terminal kept current: 30 symbols with an open position each,
// the clock moved by one second, then the stop/target/stop-out pass (and, separately, the position
// list the protection loops read). History generation happens once, before the measured loop.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include <nlohmann/json.hpp>

#include "platform/files.hpp"
#include "support/manual_clock.hpp"
#include "support/temporary_folder.hpp"
#include "terminal/simulator/simulated_broker.hpp"
#include "terminal/simulator/simulated_terminal.hpp"

namespace {

using namespace kelvoran_trading;
using namespace kelvoran_trading::terminal;

// Declaration order matters here: members are destroyed in reverse, so the terminal and the broker
// go before the folder whose path the broker was given.
struct ThirtyPositions {
  testing::TemporaryFolder folder;
  std::shared_ptr<testing::ManualClock> clock = std::make_shared<testing::ManualClock>();
  std::shared_ptr<simulator::SimulatedBroker> broker;
  std::unique_ptr<simulator::SimulatedTerminal> terminal;
  int opened = 0;

  ThirtyPositions() {
    platform::write_file_atomically(folder.path() / "simulator.json",
                                    nlohmann::json{{"seed", 7}, {"starting_balance", 1e7}}.dump());
    broker = std::make_shared<simulator::SimulatedBroker>(folder.path(), clock);
    terminal = std::make_unique<simulator::SimulatedTerminal>(broker);
    InitializeRequest login;
    login.login = 1;
    login.password = "bench";
    login.server = simulator::DEMO_SERVER;
    terminal->initialize(login);
    const auto symbols = terminal->symbols_get();
    // Thirty counts accepted orders, not symbols tried: a refused order only moves on to the next
    // symbol. If the list runs out first, the set-up ends with fewer positions and no error.
    for (std::size_t index = 0; index < symbols->size() && opened < 30; ++index) {
      const auto& name = symbols->at(index).name;
      const auto info = terminal->symbol_info(name);
      const auto tick = terminal->symbol_info_tick(name);
      TradeRequest request;
      request.symbol = name;
      request.volume = *info->volume_min;
      // Sides alternate by place in the symbol list, so refused orders can leave the buys and
      // sells uneven.
      request.type = index % 2 == 0 ? ORDER_TYPE_BUY : ORDER_TYPE_SELL;
      const bool buy = *request.type == ORDER_TYPE_BUY;
      const double scale = std::pow(10.0, *info->digits);
      // The stop sits far from the price, at half the bid for a buy or twice the ask for a sell,
      // rounded to the symbol's digits. With one digit and a bid of 100.5, 50.25 is scaled to
      // 502.5, rounded to 503 and becomes 50.3.
      request.sl = std::round((buy ? *tick->bid * 0.5 : *tick->ask * 2.0) * scale) / scale;
      request.magic = 750025;
      const auto result = terminal->order_send(request);
      if (result && result->retcode == TRADE_RETCODE_DONE) ++opened;
    }
  }
};

// Built on the first call and then shared by the four benchmarks, so clock moves and trades made
// by one carry over into the next.
ThirtyPositions& fixture() {
  static ThirtyPositions instance;
  return instance;
}

void BM_KeepThirtyPositionsCurrentOneSecond(benchmark::State& state) {
  auto& setup = fixture();
  for (auto _ : state) {
    // The clock moves inside the loop, so its small cost is measured too; without it every pass
    // after the first would find no new time to process.
    setup.clock->advance(1.0);
    setup.broker->keep_current();
  }
  // The number opened during set-up, which shows whether thirty was reached; it does not follow
  // later closes.
  state.counters["positions"] = setup.opened;
}
BENCHMARK(BM_KeepThirtyPositionsCurrentOneSecond)->Unit(benchmark::kMicrosecond);

void BM_PositionsGetThirtyOpenOneSecond(benchmark::State& state) {
  auto& setup = fixture();
  for (auto _ : state) {
    setup.clock->advance(1.0);
    benchmark::DoNotOptimize(setup.terminal->positions_get(PositionFilter::all()));
  }
}
BENCHMARK(BM_PositionsGetThirtyOpenOneSecond)->Unit(benchmark::kMicrosecond);

// Unlike the two benchmarks above, the clock stands still, so the reads repeat at one instant.
void BM_AccountInfoThirtyOpen(benchmark::State& state) {
  auto& setup = fixture();
  for (auto _ : state) {
    benchmark::DoNotOptimize(setup.terminal->account_info());
  }
}
BENCHMARK(BM_AccountInfoThirtyOpen)->Unit(benchmark::kMicrosecond);

void BM_OpenAndCloseAPosition(benchmark::State& state) {
  auto& setup = fixture();
  const std::string symbol = "Volatility 75 Index";
  for (auto _ : state) {
    const auto tick = setup.terminal->symbol_info_tick(symbol);
    TradeRequest request;
    request.symbol = symbol;
    request.volume = 0.001;
    request.type = ORDER_TYPE_BUY;
    request.sl = std::round(*tick->bid * 0.5);
    const auto opened = setup.terminal->order_send(request);
    TradeRequest close;
    close.symbol = symbol;
    close.volume = 0.001;
    close.type = ORDER_TYPE_SELL;
    // Naming the position makes the opposite order a close instead of a second entry, so each pass
    // takes back what it opened.
    close.position = opened->order;
    benchmark::DoNotOptimize(setup.terminal->order_send(close));
  }
}
BENCHMARK(BM_OpenAndCloseAPosition)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
