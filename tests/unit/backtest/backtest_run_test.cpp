// The backtest's replay of the live pipeline on its own simulator: the same seed gives the same
// bytes, the compressed stepping gives the same trades as stepping every worker tick, every
// position it opened carried its hard stop, a market that never gives a signal leaves the
// account as it was, a day the daily guard stops is told with its reason, and a simulator's seed
// and origin replay that simulator's own prices.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

#include "backtest/backtest_report.hpp"
#include "backtest/backtest_run.hpp"
#include "platform/format.hpp"
#include "platform/json_text.hpp"
#include "platform/manual_clock.hpp"
#include "terminal/simulator/simulated_broker.hpp"
#include "terminal/simulator/simulated_terminal.hpp"
#include "support/temporary_folder.hpp"

namespace kelvoran_trading::backtest {
namespace {

using namespace std::chrono;

class BacktestRunTest : public ::testing::Test {
 protected:
  static BacktestRequest request() {
    BacktestRequest request;
    request.symbols = {"Volatility 75 Index", "Boom 500 Index", "Step Index"};
    request.from = sys_days{2026y / January / 6};
    request.to = request.from + hours{RUN_HOURS};
    request.seed = 11;
    return request;
  }

  BacktestRecord run(Stepping stepping, const std::string& name) {
    RunControl control;
    control.stepping = stepping;
    return run_backtest(request(), folder.path() / name, control);
  }

  static constexpr int RUN_HOURS = 4;
  testing::TemporaryFolder folder;
};

std::string report_text(const BacktestRecord& record) {
  return platform::dump_json(backtest_report(record, backtest_statistics(record)),
                             platform::JsonLayout::INDENTED);
}

TEST_F(BacktestRunTest, TheSameSeedGivesTheSameBytesAndEveryPositionHadItsStop) {
  const BacktestRecord first = run(Stepping::compressed, "first");
  const BacktestRecord second = run(Stepping::compressed, "second");
  EXPECT_EQ(trades_csv(first), trades_csv(second));
  EXPECT_EQ(equity_csv(first), equity_csv(second));
  EXPECT_EQ(report_text(first), report_text(second));

  ASSERT_FALSE(first.trades.empty()) << "the period must trade for this test to mean anything";
  EXPECT_EQ(first.equity.size(), static_cast<std::size_t>(RUN_HOURS * 60));
  EXPECT_FALSE(first.status_counts.empty());
  for (const TradeRow& trade : first.trades) {
    EXPECT_GT(trade.initial_sl, 0.0) << trade.ticket;
    EXPECT_GT(trade.min_sl_distance, 0.0) << trade.ticket;
    // Prices read as the symbol quotes them, not with the binary noise of an average or a difference.
    ASSERT_TRUE(trade.digits.has_value()) << trade.ticket;
    EXPECT_EQ(trade.min_sl_distance, platform::round_half_even(trade.min_sl_distance, *trade.digits));
    if (trade.close_price) {
      EXPECT_EQ(*trade.close_price, platform::round_half_even(*trade.close_price, *trade.digits));
    }
    // Every exit is named by the deal that made it; the simulator's deals always carry their reason.
    if (trade.closed()) {
      EXPECT_NE(trade.exit_reason, "BROKER_CLOSE") << trade.ticket;
    }
  }
  EXPECT_EQ(trades_csv(first).find("e-"), std::string::npos) << "an exponent in the prices";
}

TEST_F(BacktestRunTest, CompressedSteppingGivesTheTradesOfEveryTick) {
  const BacktestRecord compressed = run(Stepping::compressed, "compressed");
  const BacktestRecord stepped = run(Stepping::every_tick, "stepped");
  EXPECT_EQ(trades_csv(compressed), trades_csv(stepped));
  EXPECT_EQ(equity_csv(compressed), equity_csv(stepped));
}

// Currencies and metals are closed from Friday 22:00 to Sunday 22:00 UTC: over a Saturday their bars
// never move, so the strategy never signals.
TEST_F(BacktestRunTest, AMarketThatNeverSignalsLeavesTheEquityFlat) {
  BacktestRequest closed;
  closed.symbols = {"EURUSD", "XAUUSD"};
  closed.from = sys_days{2026y / January / 10};  // a Saturday
  closed.to = closed.from + hours{6};
  closed.seed = 11;
  const BacktestRecord record = run_backtest(closed, folder.path() / "closed", {});
  EXPECT_TRUE(record.trades.empty());
  ASSERT_EQ(record.equity.size(), 6u * 60u);
  for (const EquityRow& row : record.equity) {
    EXPECT_EQ(row.balance, closed.balance);
    EXPECT_EQ(row.equity, closed.balance);
    EXPECT_EQ(row.open_positions, 0);
  }
  EXPECT_EQ(record.final_balance, closed.balance);
}

// A daily target of one win: the first winning close of a day stops that day's entries.
TEST_F(BacktestRunTest, ADayStoppedByItsWinTargetIsToldWithItsReason) {
  BacktestRequest stopped = request();
  stopped.to = stopped.from + days{2};
  stopped.settings = {{"daily_win_target", 1}};
  const BacktestRecord record = run_backtest(stopped, folder.path() / "target", {});
  ASSERT_FALSE(record.day_stops.empty()) << "the period must win for this test to mean anything";
  ASSERT_LE(record.day_stops.size(), 2u);
  for (const DayStop& stop : record.day_stops) {
    EXPECT_EQ(stop.reason, "DAILY_WIN_TARGET");
    EXPECT_EQ(stop.day, stop.time - stop.time % 86400);
    const auto same_day = [&](std::int64_t time) { return time - time % 86400 == stop.day; };
    const bool won_before =
        std::any_of(record.trades.begin(), record.trades.end(), [&](const TradeRow& trade) {
          return trade.close_time && same_day(*trade.close_time) && *trade.close_time <= stop.time &&
                 trade.profit > 0;
        });
    EXPECT_TRUE(won_before) << stop.time;
    for (const TradeRow& trade : record.trades)
      EXPECT_FALSE(same_day(trade.open_time) && trade.open_time > stop.time)
          << trade.ticket << " opened after the stop";
  }
  const nlohmann::ordered_json report = backtest_report(record, backtest_statistics(record));
  EXPECT_EQ(report["day_stops"].size(), record.day_stops.size());
  EXPECT_EQ(report["day_stops"][0].value("reason", ""), "DAILY_WIN_TARGET");
}

// The M5 bars of `symbol` a memory simulator of this seed and origin shows at `now`, newest last.
std::vector<ChartCandle> simulator_candles(std::uint64_t seed, platform::UtcTime origin,
                                           platform::UtcTime now, const std::string& symbol, int count) {
  terminal::simulator::MemoryOnlySetup setup;
  setup.settings.seed = seed;
  setup.origin = origin;
  setup.symbols = std::vector<std::string>{symbol};
  auto clock = std::make_shared<platform::ManualClock>(now);
  terminal::simulator::SimulatedTerminal simulator(
      std::make_shared<terminal::simulator::SimulatedBroker>(std::move(setup), clock));
  terminal::InitializeRequest login;
  login.login = 1;
  login.password = "replay";
  login.server = terminal::simulator::DEMO_SERVER;
  EXPECT_TRUE(simulator.initialize(login));
  std::vector<ChartCandle> candles;
  const auto rows = simulator.copy_rates_from_pos(symbol, terminal::TIMEFRAME_M5, 1, count);
  if (rows)
    for (const terminal::RateRow& row : *rows)
      candles.push_back({row.time.value_or(0), row.open.value_or(0), row.high.value_or(0),
                         row.low.value_or(0), row.close.value_or(0)});
  return candles;
}

bool same_candles(const std::vector<ChartCandle>& left, const std::vector<ChartCandle>& right) {
  return std::equal(left.begin(), left.end(), right.begin(), right.end(), [](const auto& a, const auto& b) {
    return a.time == b.time && a.open == b.open && a.high == b.high && a.low == b.low && a.close == b.close;
  });
}

TEST_F(BacktestRunTest, ASimulatorsSeedAndOriginReplayItsOwnPrices) {
  const std::string symbol = "Volatility 75 Index";
  BacktestRequest replay = request();
  replay.symbols = {symbol};
  replay.origin = replay.from - days{120};  // a live simulator's, older than the backtest's own
  RunControl control;
  control.candles = ChartCandles::keep;
  const BacktestRecord record = run_backtest(replay, folder.path() / "replay", control);
  ASSERT_TRUE(record.candles.contains(symbol)) << "the symbol must trade for its candles to be kept";
  const std::vector<ChartCandle>& shown = record.candles.at(symbol);
  const int count = static_cast<int>(shown.size());
  EXPECT_TRUE(same_candles(shown, simulator_candles(replay.seed, *replay.origin, replay.to, symbol, count)));
  // The origin is part of the market: the backtest's own would have shown other prices.
  EXPECT_FALSE(same_candles(
      shown, simulator_candles(replay.seed, replay.from - days{HISTORY_DAYS}, replay.to, symbol, count)));
}

}  // namespace
}  // namespace kelvoran_trading::backtest
