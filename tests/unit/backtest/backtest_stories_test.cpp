// The backtest's stories: one per trade of trades.csv, in its order, whose entry, exit, result and
// reason are the row's, whose stop steps never loosen and end on the stop the position had when it
// closed.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <set>
#include <string>

#include "backtest/backtest_report.hpp"
#include "backtest/backtest_run.hpp"
#include "support/temporary_folder.hpp"

namespace kelvoran_trading::backtest {
namespace {

using namespace std::chrono;

// Runs one real day over four symbols, then checks each trade's story against the row at the same
// index of the record. The stories and rows come from a single run, so any difference is a
// disagreement between the two accounts of it. Story times are finer than the rows' whole seconds,
// so this helper floors them before they are compared. Checks that guard an optional or an index
// are ASSERTs, since the lines after them would read a value that is not there.
std::int64_t story_seconds(platform::UtcTime time) { return floor<seconds>(time).time_since_epoch().count(); }

TEST(BacktestStoriesTest, EveryTradeHasOneStoryThatAgreesWithItsRow) {
  testing::TemporaryFolder folder;
  BacktestRequest request;
  request.symbols = {"Volatility 75 Index", "Volatility 25 Index", "EURUSD", "Step Index"};
  request.from = sys_days{2026y / January / 5};
  request.to = request.from + days{1};
  request.seed = 3;
  const BacktestRecord record = run_backtest(request, folder.path() / "data", RunControl{});
  ASSERT_FALSE(record.trades.empty()) << "the period must trade for this test to mean anything";
  // Both lists are read with one index below, so their lengths must agree first.
  ASSERT_EQ(record.stories.size(), record.trades.size());

  write_backtest_files(record, folder.path() / "out");
  std::ifstream lines(folder.path() / "out" / "stories.jsonl");
  std::size_t line_count = 0;
  // One story per line, so counting lines counts the stories written.
  for (std::string line; std::getline(lines, line);) ++line_count;
  EXPECT_EQ(line_count, record.trades.size());

  // Position ids already met: insert reports false for a repeat, which would mean one position
  // told twice.
  std::set<std::int64_t> told;
  std::size_t protection_steps = 0;
  for (std::size_t index = 0; index < record.trades.size(); ++index) {
    const TradeRow& row = record.trades[index];
    const management::TradeStory& story = record.stories[index];
    SCOPED_TRACE("ticket " + std::to_string(row.ticket));
    EXPECT_TRUE(told.insert(story.position_id).second) << "two stories for one position";
    EXPECT_EQ(story.position_id, static_cast<std::int64_t>(row.ticket));
    EXPECT_EQ(story.symbol, row.symbol);
    EXPECT_EQ(story.side, row.side);
    EXPECT_EQ(story_seconds(story.entry.time), row.open_time);
    EXPECT_DOUBLE_EQ(story.entry.price, row.open_price);
    // The stop is optional in a story; it must be there before the next line reads it.
    ASSERT_TRUE(story.entry.stop_loss.has_value());
    EXPECT_DOUBLE_EQ(*story.entry.stop_loss, row.initial_sl);
    EXPECT_EQ(story.origin, management::StoryOrigin::automatic);
    // The automatic cycle's entry: its place in the watch list, its plan and the report of its analysis.
    EXPECT_TRUE(story.entry.rotation_index && story.entry.rotation_count &&
                *story.entry.rotation_index <= *story.entry.rotation_count);
    EXPECT_TRUE(story.entry.confidence.has_value());
    EXPECT_FALSE(story.entry.reasons.empty());
    EXPECT_TRUE(story.entry.analysis_report && story.entry.signal_token);
    ASSERT_FALSE(story.events.empty());
    EXPECT_EQ(story.events.front().kind, management::StoryKind::entry);

    // Both or neither: a position still open when the period ends has a story without an exit, and
    // its closing fields are not read.
    ASSERT_EQ(story.exit.has_value(), row.closed());
    if (row.closed()) {
      EXPECT_EQ(story.events.back().kind, management::StoryKind::exit);
      EXPECT_EQ(story_seconds(story.exit->time), *row.close_time);
      // The row's price is rounded to the symbol's digits, the story's may not be. Half a unit of
      // the last digit is the most rounding can move it: 0.005 with 2 digits, and 8 digits are
      // assumed when the row has none.
      EXPECT_NEAR(story.exit->price, *row.close_price, 0.5 * std::pow(10.0, -row.digits.value_or(8)));
      EXPECT_NEAR(story.exit->profit, row.profit, 1e-9);
      EXPECT_EQ(story.exit->reason, row.exit_reason);
    }

    ASSERT_FALSE(story.stop_steps.empty());
    // The list opens with the stop set at entry, so it is never empty and the loop can start at
    // the second step.
    EXPECT_DOUBLE_EQ(story.stop_steps.front().stop, row.initial_sl);
    for (std::size_t step = 1; step < story.stop_steps.size(); ++step) {
      const double before = story.stop_steps[step - 1].stop;
      const double after = story.stop_steps[step].stop;
      // Tighter means higher for a buy and lower for a sell; an equal stop passes. For a buy,
      // 100.0 then 100.5 is fine, and 100.2 after that fails.
      EXPECT_TRUE(row.side == "BUY" ? after >= before : after <= before) << "step " << step << " loosens";
      EXPECT_GE(story.stop_steps[step].time, story.stop_steps[step - 1].time);
    }
    // The first step is the entry's own stop, not a move: 4 steps count as 3 moves.
    protection_steps += story.stop_steps.size() - 1;
    ASSERT_TRUE(row.last_sl.has_value());
    EXPECT_DOUBLE_EQ(story.stop_steps.back().stop, *row.last_sl)
        << "the last step is not the stop at the exit";
  }
  // Summed over the whole run, because a single trade may well close on its first stop.
  EXPECT_GT(protection_steps, 0u) << "no stop moved: the steps were not checked";
}

}  // namespace
}  // namespace kelvoran_trading::backtest
