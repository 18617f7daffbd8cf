// Stops changed at the terminal: told apart from the program's own changes by the protection
// pass's listing, journalled with the author "terminal", and told in the position's story after the
// user's change.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scenario_fixture.hpp"

namespace kelvoran_trading::gateway::test {
namespace {

class StopWatchTest : public ScenarioTest {
 protected:
  StopWatchTest() {
    fake->set_symbol_info(symbol(kName));
    terminal::Tick tick;
    tick.bid = 100.0;
    tick.ask = 100.02;
    fake->set_tick(kName, tick);
  }
  void listed_with_stop(double stop) {
    Position listed = position(7, kName, 0, terminal::POSITION_TYPE_BUY, 1.0, 100.0, stop);
    fake->set_positions({listed});
  }
  std::size_t terminal_rows() { return rows("TERMINAL_STOP_CHANGE").size(); }
};

TEST_F(StopWatchTest, OnlyAStopTheProgramDidNotSetIsTheTerminals) {
  Deal opened = deal(70, 7, terminal::DEAL_ENTRY_IN, 0, epoch(clock->utc_now()));
  opened.type = terminal::DEAL_TYPE_BUY;
  opened.symbol = kName;
  opened.price = 100.0;
  opened.volume = 1.0;
  fake->add_deal(opened);
  listed_with_stop(99.0);
  gateway.protect_profitable_positions({});  // the first listing is the baseline
  EXPECT_EQ(terminal_rows(), 0u);

  ASSERT_TRUE(gateway.modify_position(7, 99.5, 0.0).accepted);
  gateway.protect_profitable_positions({});
  EXPECT_EQ(terminal_rows(), 0u) << "the user's own change counted as the terminal's";
  EXPECT_EQ(rows("POSITION_MODIFIED").size(), 1u);

  clock->advance(5.0);
  listed_with_stop(99.7);
  gateway.protect_profitable_positions({});
  gateway.protect_profitable_positions({});
  const auto changes = rows("TERMINAL_STOP_CHANGE");
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0]["position_id"], 7);
  EXPECT_EQ(changes[0]["author"], "terminal");
  EXPECT_EQ(changes[0]["old_stop_loss"], 99.5);
  EXPECT_EQ(changes[0]["new_stop_loss"], 99.7);

  const auto story = gateway.trade_story(7);
  ASSERT_TRUE(story.has_value());
  EXPECT_EQ(story->origin, management::StoryOrigin::terminal);
  std::vector<std::pair<management::StoryKind, management::StoryAuthor>> told;
  for (const auto& event : story->events) told.emplace_back(event.kind, event.author);
  using management::StoryAuthor;
  using management::StoryKind;
  EXPECT_EQ(told, (std::vector<std::pair<StoryKind, StoryAuthor>>{
                      {StoryKind::entry, StoryAuthor::terminal},
                      {StoryKind::stop_change, StoryAuthor::user},
                      {StoryKind::stop_change, StoryAuthor::terminal}}));
  std::vector<double> steps;
  for (const auto& step : story->stop_steps) steps.push_back(step.stop);
  EXPECT_EQ(steps, (std::vector<double>{99.0, 99.5, 99.7}));
}

// The rows of stops removed at the terminal, and of the stops that replace them, are written after
// the pass has sent every stop: a journal synced to disk never holds up a protective stop.
TEST_F(StopWatchTest, StopsRemovedAtTheTerminalAreReplacedBeforeAnyRowIsWritten) {
  const auto listed = [&](double stop) {
    fake->set_positions({position(7, kName, 0, terminal::POSITION_TYPE_BUY, 1.0, 100.0, stop),
                         position(8, kName, 0, terminal::POSITION_TYPE_BUY, 1.0, 100.0, stop)});
  };
  listed(99.0);
  gateway.protect_profitable_positions({});
  listed(0.0);
  const auto story_rows = [&] { return terminal_rows() + rows("PROTECTION_STOP_CHANGE").size(); };
  std::vector<std::size_t> rows_at_send;
  fake->set_send_handler([&](const terminal::TradeRequest& request) -> std::optional<terminal::SendResult> {
    EXPECT_GT(request.sl.value_or(0.0), 0.0);
    rows_at_send.push_back(story_rows());
    terminal::SendResult done;
    done.retcode = terminal::TRADE_RETCODE_DONE;
    return done;
  });
  gateway.protect_profitable_positions({});
  EXPECT_EQ(rows_at_send, (std::vector<std::size_t>{0, 0}));
  const auto removed = rows("TERMINAL_STOP_CHANGE");
  ASSERT_EQ(removed.size(), 2u);
  EXPECT_EQ(removed[0]["old_stop_loss"], 99.0);
  EXPECT_EQ(removed[0]["new_stop_loss"], 0.0);
  const auto replaced = rows("PROTECTION_STOP_CHANGE");
  ASSERT_EQ(replaced.size(), 2u);
  EXPECT_EQ(replaced[0]["ok"], true);
}

}  // namespace
}  // namespace kelvoran_trading::gateway::test
