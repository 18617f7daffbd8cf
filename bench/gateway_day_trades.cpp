// `day_trades` of the MT5 gateway, which the page's history reads under the API lock: 30 days of
// history holding 2,100 trade deals (1,000 positions, a tenth of them with two exits, about 16
// closed today) and five open positions. The terminal is the scripted one of the tests, so the
// copy of its answer counts as the real terminal's would.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "gateway/mt5_gateway/mt5_gateway.hpp"
#include "support/fake_terminal.hpp"
#include "support/manual_clock.hpp"

namespace {

using namespace kelvoran_trading;
using namespace kelvoran_trading::terminal;

struct ThirtyDays {
  std::shared_ptr<testing::ManualClock> clock = std::make_shared<testing::ManualClock>();
  std::shared_ptr<testing::FakeTerminal> fake = std::make_shared<testing::FakeTerminal>(clock);
  std::unique_ptr<gateway::MT5Gateway> mt5;

  ThirtyDays() {
    const std::int64_t now =
        std::chrono::floor<std::chrono::seconds>(clock->utc_now()).time_since_epoch().count();
    const std::int64_t span = 30 * 86400;
    std::vector<Deal> deals;
    for (std::uint64_t position = 1; position <= 1000; ++position) {
      const std::int64_t opened = now - span + static_cast<std::int64_t>(position) * (span / 1000) - 600;
      Deal entry;
      entry.ticket = position * 3;
      entry.position_id = position;
      entry.symbol = position % 2 == 0 ? "EURUSD" : "Volatility 75 Index";
      entry.type = DEAL_TYPE_BUY;
      entry.entry = DEAL_ENTRY_IN;
      entry.magic = position % 3 == 0 ? gateway::MT5Gateway::MANUAL_MAGIC : gateway::MT5Gateway::AUTO_MAGIC;
      entry.volume = 0.2;
      entry.price = 1.1;
      entry.commission = -0.2;
      entry.time = opened;
      deals.push_back(entry);
      // A tenth close in two parts; the others at once.
      const int exits = position % 10 == 0 ? 2 : 1;
      for (int part = 0; part < exits; ++part) {
        Deal exit = entry;
        exit.ticket = position * 3 + 1 + static_cast<std::uint64_t>(part);
        exit.type = DEAL_TYPE_SELL;
        exit.entry = DEAL_ENTRY_OUT;
        exit.volume = 0.2 / exits;
        exit.price = 1.1 + 0.001 * (part + 1);
        exit.profit = position % 2 == 0 ? 4.0 : -3.0;
        exit.time = opened + 300 + part * 60;
        deals.push_back(exit);
      }
    }
    fake->set_deals(std::move(deals));
    std::vector<Position> open;
    for (std::uint64_t ticket = 2001; ticket <= 2005; ++ticket) {
      Position position;
      position.ticket = ticket;
      position.identifier = ticket;
      position.symbol = "EURUSD";
      open.push_back(position);
    }
    fake->set_positions(std::move(open));
    mt5 = std::make_unique<gateway::MT5Gateway>(fake, clock);
  }
};

void day_trades_of_thirty_days(benchmark::State& state) {
  ThirtyDays days;
  const auto first = days.mt5->day_trades();
  state.SetLabel(std::to_string(first ? first->size() : 0) + " trades today");
  for (auto _ : state) {
    auto trades = days.mt5->day_trades();
    benchmark::DoNotOptimize(trades);
  }
}
BENCHMARK(day_trades_of_thirty_days)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
