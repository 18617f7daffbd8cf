// Structural management of the MT5 gateway, as the protection pass runs it at most once a second:
// `manage_open_positions` over ten automatic positions on five symbols, each with 130 bars of M15,
// M5 and M1 that swing up and down, so the structure analysis and the invalidation detection do
// their whole work. The decisions do not change between passes (the bars stay, the prices stay), so
// after the first pass nothing is journalled: the steady state of a managed book. The reported
// items are positions; their rate gives the time per position.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "gateway/mt5_gateway/mt5_gateway.hpp"
#include "support/fake_terminal.hpp"
#include "support/manual_clock.hpp"
#include "support/temporary_folder.hpp"

namespace {

using namespace kelvoran_trading;
using namespace kelvoran_trading::terminal;
using gateway::MT5Gateway;

constexpr std::array<const char*, 5> kSymbols = {"Volatility 75 Index", "EURUSD", "Volatility 25 Index",
                                                 "Step Index", "XAUUSD"};
constexpr int kBars = 130;
constexpr std::int64_t kPositionsPerSymbol = 2;

// A swinging series: a slow wave with a faster one on top, so pivots, breaks and changes of
// character appear on every timeframe.
std::vector<RateRow> swinging_bars(std::int64_t now, int seconds_per_bar, double phase) {
  std::vector<RateRow> rows;
  const std::int64_t first = (now / seconds_per_bar - kBars) * seconds_per_bar;
  double open = 100.0;
  for (int index = 0; index <= kBars; ++index) {  // the last row is the bar still forming
    const double x = static_cast<double>(index) + phase;
    const double close = 100.0 + 2.0 * std::sin(x / 9.0) + 0.6 * std::sin(x / 2.3);
    RateRow row;
    row.time = first + static_cast<std::int64_t>(index) * seconds_per_bar;
    row.open = open;
    row.close = close;
    row.high = std::max(open, close) + 0.15;
    row.low = std::min(open, close) - 0.15;
    row.tick_volume = 20;
    rows.push_back(row);
    open = close;
  }
  return rows;
}

struct ManagedBook {
  testing::TemporaryFolder folder;
  testing::EnvironmentOverride data_folder{"KELVORAN_TRADE_DATA_DIR", folder.path().c_str()};
  std::shared_ptr<testing::ManualClock> clock = std::make_shared<testing::ManualClock>();
  std::shared_ptr<testing::FakeTerminal> fake = std::make_shared<testing::FakeTerminal>(clock);
  std::unique_ptr<MT5Gateway> mt5 = std::make_unique<MT5Gateway>(fake, clock);

  ManagedBook() {
    const std::int64_t now =
        std::chrono::floor<std::chrono::seconds>(clock->utc_now()).time_since_epoch().count();
    TerminalInfo flags;
    flags.connected = true;
    flags.trade_allowed = true;
    fake->set_terminal(flags);
    std::vector<Position> open;
    std::uint64_t ticket = 1;
    double phase = 0.0;
    for (const char* name : kSymbols) {
      SymbolInfo info;
      info.name = name;
      info.digits = 2;
      info.point = 0.01;
      info.trade_tick_size = 0.01;
      info.trade_tick_value = 1.0;
      info.trade_contract_size = 10.0;
      info.volume_min = 0.01;
      info.volume_step = 0.01;
      info.volume_max = 100.0;
      fake->set_symbol_info(info);
      Tick tick;
      tick.bid = 100.50;
      tick.ask = 100.52;
      fake->set_tick(name, tick);
      fake->set_rates(name, TIMEFRAME_M15, swinging_bars(now, 900, phase));
      fake->set_rates(name, TIMEFRAME_M5, swinging_bars(now, 300, phase + 1.0));
      fake->set_rates(name, TIMEFRAME_M1, swinging_bars(now, 60, phase + 2.0));
      phase += 3.7;
      for (std::int64_t index = 0; index < kPositionsPerSymbol; ++index, ++ticket) {
        const bool buy = index % 2 == 0;
        Position position;
        position.ticket = ticket;
        position.identifier = ticket;
        position.symbol = name;
        position.type = buy ? POSITION_TYPE_BUY : POSITION_TYPE_SELL;
        position.magic = MT5Gateway::AUTO_MAGIC;
        position.volume = 1.0;
        position.price_open = 100.0;
        position.price_current = buy ? 100.50 : 100.52;
        position.sl = buy ? 98.0 : 102.0;
        position.profit = buy ? 5.0 : -5.2;
        position.time = now - 3600;
        open.push_back(position);
        mt5->register_auto_scenario(static_cast<std::int64_t>(ticket), name, buy ? "BUY" : "SELL", 100.0,
                                    *position.sl, 0.0, 1.0);
      }
    }
    fake->set_positions(std::move(open));
  }
};

void management_pass_ten_positions(benchmark::State& state) {
  ManagedBook book;
  gateway::LiveManagementOptions options;
  options.simulation_only = true;
  book.mt5->manage_open_positions(options);  // the first decisions are journalled once
  for (auto _ : state) {
    book.clock->advance(1.0);
    auto messages = book.mt5->manage_open_positions(options);
    benchmark::DoNotOptimize(messages);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kSymbols.size()) *
                          kPositionsPerSymbol);
}
BENCHMARK(management_pass_ten_positions)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
