// `risk_guard` of the MT5 gateway over 30 days of history holding 2,000 deals (1,000 positions,
// two automatic for one manual, sixteen of them closed today), from the 5-second history cache and
// with the cache expired before every call (the terminal then answers the whole window again).
// The terminal is a fixed book so that only the gateway's work and the copy of the answer count.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "gateway/mt5_gateway/mt5_gateway.hpp"
#include "support/manual_clock.hpp"
#include "terminal/terminal.hpp"

namespace {

using namespace kelvoran_trading;
using namespace kelvoran_trading::terminal;

// Answers a fixed account, deal history and position list; everything else is absent.
class BookTerminal final : public Terminal {
 public:
  AccountInfo account;
  // Filled by the fixture before the gateway exists and only read afterwards, so each history read
  // over the same window gives the same answer.
  std::vector<Deal> deals;
  // Nothing in this benchmark adds a position, so `positions_get` answers a present but empty
  // list, which is distinct from the `nullopt` of the unsupported reads.
  std::vector<Position> positions;

  bool initialize(const InitializeRequest&) override { return true; }
  void shutdown() override {}
  TerminalError last_error() override { return {}; }
  std::optional<AccountInfo> account_info() override { return account; }
  std::optional<TerminalInfo> terminal_info() override { return TerminalInfo{}; }
  std::optional<std::vector<SymbolEntry>> symbols_get() override {
    return std::vector<SymbolEntry>{};
  }
  bool symbol_select(const std::string&, SymbolVisibility) override { return false; }
  std::optional<SymbolInfo> symbol_info(const std::string&) override { return std::nullopt; }
  std::optional<Tick> symbol_info_tick(const std::string&) override { return std::nullopt; }
  std::optional<std::vector<RateRow>> copy_rates_from_pos(const std::string&, int, int,
                                                          int) override {
    return std::nullopt;
  }
  std::optional<std::vector<Position>> positions_get(const PositionFilter&) override {
    return positions;
  }
  std::optional<std::vector<Deal>> history_deals_get(platform::UtcTime from,
                                                     platform::UtcTime to) override {
    // Both bounds are floored to whole seconds, the unit of `Deal::time`, so a deal stamped in the
    // same second as `to` still counts.
    const auto first = std::chrono::floor<std::chrono::seconds>(from).time_since_epoch().count();
    const auto last = std::chrono::floor<std::chrono::seconds>(to).time_since_epoch().count();
    std::vector<Deal> answer;
    // The answer can't outgrow the book, so one allocation is enough and regrowth doesn't add to
    // the measured time.
    answer.reserve(deals.size());
    for (const auto& deal : deals) {
      // The window is inclusive at both ends, and a deal without a time passes whatever the
      // window.
      if (!deal.time || (*deal.time >= first && *deal.time <= last)) answer.push_back(deal);
    }
    return answer;
  }
  std::optional<std::vector<Deal>> history_deals_get_for_position(std::uint64_t) override {
    return std::nullopt;
  }
  bool supports_history_orders() const override { return false; }
  std::optional<std::vector<HistoryOrder>> history_orders_get(std::uint64_t) override {
    return std::nullopt;
  }
  bool supports_order_calc_profit() const override { return false; }
  std::optional<double> order_calc_profit(int, const std::string&, double, double,
                                          double) override {
    return std::nullopt;
  }
  std::optional<CheckResult> order_check(const TradeRequest&) override { return std::nullopt; }
  std::optional<SendResult> order_send(const TradeRequest&) override { return std::nullopt; }
};

// Clock and book are declared before the gateway that is built from them, and the book is filled
// in the constructor body before `mt5` is created.
struct ThirtyDays {
  std::shared_ptr<testing::ManualClock> clock = std::make_shared<testing::ManualClock>();
  std::shared_ptr<BookTerminal> book = std::make_shared<BookTerminal>();
  std::unique_ptr<gateway::MT5Gateway> mt5;

  ThirtyDays() {
    book->account.balance = 10000.0;
    book->account.equity = 10000.0;
    book->account.margin_level = 0.0;
    const std::int64_t now =
        std::chrono::floor<std::chrono::seconds>(clock->utc_now()).time_since_epoch().count();
    const std::int64_t span = 30 * 86400;
    for (std::uint64_t position = 1; position <= 1000; ++position) {
      // Openings are spaced 2,592 seconds apart (2,592,000 / 1000). Position 1 opens 2,590,008
      // seconds before now, just inside the 30 days, and position 1000 opens 600 seconds before
      // now. The 600 keeps the last exit, 300 seconds after its entry, in the past.
      const std::int64_t opened =
          now - span + static_cast<std::int64_t>(position) * (span / 1000) - 600;
      const std::int64_t magic =
          position % 3 == 0 ? gateway::MT5Gateway::MANUAL_MAGIC : gateway::MT5Gateway::AUTO_MAGIC;
      Deal entry;
      // Even tickets are entries and odd ones exits: position 1 gets 2 and 3, position 2 gets 4
      // and 5, so no ticket repeats.
      entry.ticket = position * 2;
      entry.order = entry.ticket;
      entry.position_id = position;
      entry.entry = DEAL_ENTRY_IN;
      entry.magic = magic;
      entry.time = opened;
      // The copy carries over the position id and the magic, which tie the exit to its entry; only
      // what differs is set below.
      Deal exit = entry;
      exit.ticket = position * 2 + 1;
      exit.order = exit.ticket;
      exit.entry = DEAL_ENTRY_OUT;
      exit.time = opened + 300;
      // Wins and losses alternate: with the commission, an even position nets 3.8 and an odd one
      // -3.2.
      exit.profit = position % 2 == 0 ? 4.0 : -3.0;
      exit.commission = -0.2;
      book->deals.push_back(entry);
      book->deals.push_back(exit);
    }
    mt5 = std::make_unique<gateway::MT5Gateway>(book, clock);
  }
};

void risk_guard_from_cache(benchmark::State& state) {
  ThirtyDays days;
  // This untimed call fills the history cache, and since nothing moves the clock afterwards, the
  // timed calls find it still fresh.
  const auto first = days.mt5->risk_guard(3.0, 1000000, 0, 0, 0);
  state.SetLabel(first.message);
  for (auto _ : state) {
    auto outcome = days.mt5->risk_guard(3.0, 1000000, 0, 0, 0);
    benchmark::DoNotOptimize(outcome);
  }
}
BENCHMARK(risk_guard_from_cache)->Unit(benchmark::kMicrosecond);

void risk_guard_without_cache(benchmark::State& state) {
  ThirtyDays days;
  // Taken before the loop, so every iteration returns to the same instant.
  const platform::UtcTime start = days.clock->utc_now();
  for (auto _ : state) {
    // Expire the cache on the monotonic clock while the wall clock stays on the same day.
    days.clock->advance(gateway::MT5Gateway::DAILY_DEALS_CACHE_SECONDS);
    // Without this reset the wall clock would gain the cache lifetime on each iteration, and over
    // many iterations the day and the 30-day window would move away from the fixed deals. Both
    // clock calls fall inside the timed loop.
    days.clock->set_utc(start);
    auto outcome = days.mt5->risk_guard(3.0, 1000000, 0, 0, 0);
    benchmark::DoNotOptimize(outcome);
  }
}
BENCHMARK(risk_guard_without_cache)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
