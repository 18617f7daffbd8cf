// The backtest's replay of the live pipeline on its own simulator: the same seed gives the same
// bytes, the compressed stepping gives the same trades as stepping every worker tick, every
// position it opened carried its hard stop, and a market that never gives a signal leaves the
// account as it was.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "backtest/backtest_report.hpp"
#include "backtest/backtest_run.hpp"
#include "platform/format.hpp"
#include "platform/json_text.hpp"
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
  return platform::dump_json(backtest_report(record, backtest_statistics(record)), platform::JsonLayout::INDENTED);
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

}  // namespace
}  // namespace kelvoran_trading::backtest
