// `protect_profitable_positions` of the MT5 gateway, which the automatic worker runs every half
// second and the spike loop every 0.05 to 0.5 seconds, both under the API lock. Ten open positions on
// five symbols (two of them Boom and Crash): an automatic and a manual one on each. Every automatic
// position has its cash lock armed, so each pass prices the lock through the terminal's profit
// calculation (49 calls), and its stop already sits at that lock, so nothing is sent: the steady
// state of a protected book. The regular pass also reads the M5 and M1 bars of every symbol for the
// reversal signals. The terminal is the scripted one of the tests, so its copies count as the real
// terminal's answers would.
#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "gateway/mt5_gateway/mt5_gateway.hpp"
#include "support/fake_terminal.hpp"
#include "support/manual_clock.hpp"

namespace {

using namespace kelvoran_trading;
using namespace kelvoran_trading::terminal;

constexpr std::array<const char*, 5> kSymbols = {"Volatility 75 Index", "EURUSD", "Boom 500 Index",
                                                 "Crash 1000 Index", "XAUUSD"};

RateRow bar(double low, double high, double close) {
  RateRow row;
  row.open = (low + high) / 2.0;
  row.low = low;
  row.high = high;
  row.close = close;
  return row;
}

struct ProtectedBook {
  std::shared_ptr<testing::ManualClock> clock = std::make_shared<testing::ManualClock>();
  std::shared_ptr<testing::FakeTerminal> fake = std::make_shared<testing::FakeTerminal>(clock);
  std::unique_ptr<gateway::MT5Gateway> mt5;

  ProtectedBook() {
    std::vector<Position> open;
    std::uint64_t ticket = 1;
    for (const char* name : kSymbols) {
      SymbolInfo info;
      info.name = name;
      info.digits = 2;
      info.point = 0.01;
      info.trade_tick_size = 0.01;
      info.trade_tick_value = 1.0;
      info.trade_contract_size = 10.0;
      fake->set_symbol_info(info);
      Tick tick;
      tick.bid = 100.50;
      tick.ask = 100.52;
      fake->set_tick(name, tick);
      // No break on either timeframe: no reversal signal.
      for (const int timeframe : {TIMEFRAME_M5, TIMEFRAME_M1})
        fake->set_rates(name, timeframe,
                        {bar(99.8, 100.8, 100.3), bar(99.9, 100.7, 100.5), bar(100.4, 100.6, 100.5)});
      for (const std::int64_t magic : {gateway::MT5Gateway::AUTO_MAGIC, gateway::MT5Gateway::MANUAL_MAGIC}) {
        Position position;
        position.ticket = ticket;
        position.identifier = ticket;
        position.symbol = name;
        position.type = POSITION_TYPE_BUY;
        position.magic = magic;
        position.volume = 1.0;
        position.price_open = 100.0;
        position.sl = 100.40;  // 80 % of the profit of 5.0 is booked down to 100.40
        position.tp = 0.0;
        position.profit = 5.0;
        open.push_back(position);
        HistoryOrder order;  // the first stop, one point of price under the entry
        order.ticket = ticket;
        order.position_id = ticket;
        order.sl = 99.0;
        fake->add_history_order(order);
        ++ticket;
      }
    }
    fake->set_positions(std::move(open));
    mt5 = std::make_unique<gateway::MT5Gateway>(fake, clock);
  }
};

void run_passes(benchmark::State& state, const gateway::ProfitProtectionOptions& options) {
  ProtectedBook book;
  book.mt5->protect_profitable_positions(options);  // the initial risks are read once, then remembered
  if (!book.fake->sent_requests().empty()) {
    state.SkipWithError("the book is not at rest: a request was sent");
    return;
  }
  for (auto _ : state) {
    auto messages = book.mt5->protect_profitable_positions(options);
    benchmark::DoNotOptimize(messages);
  }
  if (!book.fake->sent_requests().empty()) state.SkipWithError("a request was sent during the passes");
}

void protection_pass_ten_positions_nothing_sent(benchmark::State& state) { run_passes(state, {}); }
BENCHMARK(protection_pass_ten_positions_nothing_sent)->Unit(benchmark::kMicrosecond);

void spike_pass_ten_positions_nothing_sent(benchmark::State& state) {
  gateway::ProfitProtectionOptions options;
  options.spike_only = true;
  run_passes(state, options);
}
BENCHMARK(spike_pass_ten_positions_nothing_sent)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
