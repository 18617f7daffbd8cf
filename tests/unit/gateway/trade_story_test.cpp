// The gateway's story of one position: open or closed as the listing and the deal history tell it,
// and a history the terminal does not answer never read as a position closed without an exit.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/errors.hpp"
#include "scenario_fixture.hpp"

namespace kelvoran_trading::gateway::test {
namespace {

class GatewayTradeStoryTest : public ScenarioTest {
 protected:
  static constexpr std::uint64_t kTicket = 7;

  GatewayTradeStoryTest() {
    gateway.register_auto_scenario(static_cast<std::int64_t>(kTicket), kName, "BUY", 100.0, 98.0, 0.0, 1.0);
  }
  void stopped_out_in_history() {
    const std::int64_t now = epoch(clock->utc_now());
    Deal opened = deal(70, kTicket, terminal::DEAL_ENTRY_IN, kAuto, now);
    Deal stopped = deal(71, kTicket, terminal::DEAL_ENTRY_OUT, kAuto, now + 60, -2.0);
    for (Deal* told : {&opened, &stopped}) {
      told->symbol = kName;
      told->volume = 1.0;
      told->type = told == &opened ? terminal::DEAL_TYPE_BUY : terminal::DEAL_TYPE_SELL;
      told->price = told == &opened ? 100.0 : 98.0;
      told->reason = told == &opened ? terminal::DEAL_REASON_EXPERT : terminal::DEAL_REASON_SL;
    }
    fake->set_deals({opened, stopped});
  }
};

TEST_F(GatewayTradeStoryTest, AnUnansweredHistoryIsNoStoryOfAClosedPosition) {
  // Still listed: the journal and the scenario tell it, open, without its deals.
  fake->set_positions({position(kTicket, kName, kAuto, terminal::POSITION_TYPE_BUY, 1.0, 100.0, 98.0)});
  fake->fail_next(FakeOperation::history_deals_get_for_position, FakeFault::absent);
  const auto listed = gateway.trade_story(kTicket);
  ASSERT_TRUE(listed.has_value());
  EXPECT_TRUE(listed->open);
  EXPECT_FALSE(listed->exit.has_value());

  // Gone from the listing, or no listing either: only the history can tell how it ended.
  fake->set_positions({});
  for (const bool listing_answered : {true, false}) {
    SCOPED_TRACE(listing_answered ? "not listed" : "no listing");
    fake->fail_next(FakeOperation::history_deals_get_for_position, FakeFault::absent);
    if (!listing_answered) fake->fail_next(FakeOperation::positions_get, FakeFault::absent);
    try {
      gateway.trade_story(kTicket);
      ADD_FAILURE() << "a story without the history of a position no longer listed";
    } catch (const platform::ValidationError& error) {
      EXPECT_STREQ(error.what(), "Historique MT5 indisponible");
    }
  }

  // Once answered, the history closes it with its exit, listed or not.
  stopped_out_in_history();
  for (const bool listing_answered : {true, false}) {
    SCOPED_TRACE(listing_answered ? "not listed" : "no listing");
    if (!listing_answered) fake->fail_next(FakeOperation::positions_get, FakeFault::absent);
    const auto closed = gateway.trade_story(kTicket);
    ASSERT_TRUE(closed.has_value());
    EXPECT_FALSE(closed->open);
    ASSERT_TRUE(closed->exit.has_value());
    EXPECT_EQ(closed->exit->reason, "HARD_STOP_LOSS");
  }
}

}  // namespace
}  // namespace kelvoran_trading::gateway::test
