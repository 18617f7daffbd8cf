// The durable cost of one trade on the simulated terminal: a market order sent, then its close sent,
// each made durable before `order_send` returns. Measured on an account without history and on one
// with 10,000 deals of history; the cost must not grow with it. One trade per repetition, so that
// the median of the repetitions is the p50 of one open and close (CPU and wall: the wall time holds
// the waits for the disk). Run it on the disk the program uses: a memory file system has no waits.
#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <memory>

#include <nlohmann/json.hpp>

#include "platform/files.hpp"
#include "support/manual_clock.hpp"
#include "support/temporary_folder.hpp"
#include "terminal/simulator/simulated_broker.hpp"
#include "terminal/simulator/simulated_terminal.hpp"
#include "terminal/simulator/state_store.hpp"

namespace {

using namespace kelvoran_trading;
using namespace kelvoran_trading::terminal;

constexpr const char* SYMBOL = "Volatility 75 Index";

// Closed trades of the past: an entry and an exit deal (and order) each, an hour apart.
void add_history(simulator::Account& account, simulator::BrokerState& state, int deals) {
  const std::int64_t start = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 (state.processed_until - std::chrono::days{200}).time_since_epoch())
                                 .count();
  for (int index = 0; index < deals / 2; ++index) {
    const std::uint64_t position = state.next_order++;
    const std::uint64_t exit_order = state.next_order++;
    const std::int64_t opened = start + index * 3'600'000LL;
    const std::int64_t closed = opened + 1'800'000LL;
    account.orders.push_back({position, position, SYMBOL, ORDER_TYPE_BUY, 750025, 0.001, 420000.0, 410000.0,
                              0.0, opened, opened, "Kelvoran auto trade"});
    account.orders.push_back({exit_order, position, SYMBOL, ORDER_TYPE_SELL, 750025, 0.001, 420100.0, 0.0,
                              0.0, closed, closed, "Kelvoran manual close"});
    account.deals.push_back({state.next_deal++, position, position, SYMBOL, DEAL_TYPE_BUY, DEAL_ENTRY_IN,
                             750025, 0.001, 420000.0, 0.0, 0.0, 0.0, 0.0, opened, "Kelvoran auto trade",
                             DEAL_REASON_EXPERT});
    account.deals.push_back({state.next_deal++, exit_order, position, SYMBOL, DEAL_TYPE_SELL, DEAL_ENTRY_OUT,
                             750025, 0.001, 420100.0, 0.1, 0.0, 0.0, 0.0, closed, "Kelvoran manual close",
                             DEAL_REASON_EXPERT});
  }
}

struct Account {
  testing::TemporaryFolder folder;
  std::shared_ptr<testing::ManualClock> clock = std::make_shared<testing::ManualClock>();
  std::shared_ptr<simulator::SimulatedBroker> broker;
  std::unique_ptr<simulator::SimulatedTerminal> terminal;

  explicit Account(int history_deals) {
    platform::write_file_atomically(folder.path() / "simulator.json",
                                    nlohmann::json{{"seed", 7}, {"starting_balance", 1e7}}.dump());
    start();
    if (history_deals > 0) {
      terminal.reset();
      broker.reset();
      simulator::StateStore store(folder.path());
      auto state = *store.load(clock->utc_now());
      add_history(state.accounts.front(), state, history_deals);
      store.fold(state);
      start();
    }
  }

  void start() {
    broker = std::make_shared<simulator::SimulatedBroker>(folder.path(), clock);
    terminal = std::make_unique<simulator::SimulatedTerminal>(broker);
    InitializeRequest login;
    login.login = 1;
    login.password = "bench";
    login.server = simulator::DEMO_SERVER;
    terminal->initialize(login);
    terminal->symbol_info_tick(SYMBOL);  // the symbol's history, generated once
  }

  void open_and_close() {
    const auto tick = terminal->symbol_info_tick(SYMBOL);
    TradeRequest request;
    request.symbol = SYMBOL;
    request.volume = 0.001;
    request.type = ORDER_TYPE_BUY;
    request.sl = std::round(*tick->bid * 0.5);
    request.magic = 750025;
    request.comment = "Kelvoran auto trade";
    request.type_filling = ORDER_FILLING_IOC;
    const auto opened = terminal->order_send(request);
    TradeRequest close;
    close.symbol = SYMBOL;
    close.volume = 0.001;
    close.type = ORDER_TYPE_SELL;
    close.position = opened->order;
    close.magic = 750025;
    close.comment = "Kelvoran manual close";
    close.type_filling = ORDER_FILLING_IOC;
    const auto closed = terminal->order_send(close);
    if (opened->retcode != TRADE_RETCODE_DONE || closed->retcode != TRADE_RETCODE_DONE) {
      throw std::runtime_error("trade refused");
    }
  }
};

Account& account_with(int history_deals) {
  static std::map<int, std::unique_ptr<Account>> accounts;
  auto& account = accounts[history_deals];
  if (!account) account = std::make_unique<Account>(history_deals);
  return *account;
}

void open_and_close_durably(benchmark::State& state) {
  auto& account = account_with(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    account.open_and_close();
  }
}
BENCHMARK(open_and_close_durably)
    ->ArgName("history_deals")
    ->Arg(0)
    ->Arg(10'000)
    ->Iterations(1)
    ->Repetitions(200)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);

// The fold that empties the log now and then: the whole state rewritten as the snapshot. It runs when
// the log has outgrown the snapshot, so its cost per change stays that of a few log lines.
void fold_with_history(benchmark::State& state) {
  auto& account = account_with(static_cast<int>(state.range(0)));
  simulator::StateStore store(account.folder.path());
  const auto books = store.load(account.clock->utc_now());
  for (auto _ : state) {
    store.fold(*books);
  }
}
BENCHMARK(fold_with_history)->ArgName("history_deals")->Arg(10'000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
