// Stops, targets and stop out on the simulated price stream: a stop fills at the first price at or
// beyond it (far beyond on a spike), at the time it was reached, also when that happened while the
// program was closed.
#include <algorithm>

#include "platform/format.hpp"

#include "simulator_fixture.hpp"

namespace kelvoran_trading::terminal::simulator {
namespace {

using std::chrono::hours;

// Predicts exits from the generated price stream and then checks that the broker produced the same
// ones. ticks_after_now() replays the coming ticks from the saved seed and origin, a test finds
// the tick that should trigger, moves the clock past it and compares the time, price and comment
// of the exit deal. The ticks have to be collected before the clock moves, because their span
// starts at the current time.
class TriggersTest : public SimulatorTest {
 protected:
  void SetUp() override {
    start({{"starting_balance", 200.0}});
    ASSERT_TRUE(log_in());
  }

  // Reads the broker's saved state to build a separate market, so a broker must have run on this
  // folder first. The tests depend on both markets giving identical ticks.
  std::vector<PriceTick> ticks_after_now(const std::string& symbol, std::chrono::seconds span) {
    auto market = independent_market();
    std::vector<PriceTick> ticks;
    market->for_each_tick(symbol, clock->utc_now(), clock->utc_now() + span, [&](const PriceTick& tick) {
      ticks.push_back(tick);
      return true;
    });
    return ticks;
  }

  // Looks back 30 days from the clock, which must therefore already stand at or after the exits,
  // and leaves out the opening deals.
  std::vector<Deal> exit_deals() {
    auto deals = terminal->history_deals_get(clock->utc_now() - hours{24 * 30}, clock->utc_now());
    std::vector<Deal> exits;
    for (const auto& deal : *deals) {
      if (deal.entry == DEAL_ENTRY_OUT) exits.push_back(deal);
    }
    return exits;
  }
};

// Deals carry whole seconds while ticks are finer, so a tick's time is cut down before the two are
// compared.
std::int64_t seconds_of(platform::UtcTime time) {
  return std::chrono::floor<std::chrono::seconds>(time).time_since_epoch().count();
}

TEST_F(TriggersTest, AStopJumpedByASpikeFillsAtTheFirstPriceBeyondIt) {
  const std::string symbol = "Crash 500 Index";
  const auto tick = terminal->symbol_info_tick(symbol);
  auto request = market_order(symbol, ORDER_TYPE_BUY, 0.2);
  // Crash falls only by spikes: any stop under the price is crossed by a gap.
  request.sl = std::round(*tick->bid * (1.0 - 0.0003) * 1000.0) / 1000.0;
  const std::uint64_t ticket = open(request);
  const auto ticks = ticks_after_now(symbol, hours{48});
  // A buy is closed at the bid, so the bid and not the ask decides when its stop is reached.
  const auto hit = std::find_if(ticks.begin(), ticks.end(), [&](const PriceTick& t) { return t.bid <= *request.sl; });
  ASSERT_NE(hit, ticks.end()) << "no spike reached the stop in two days";

  // The clock goes five seconds past the hit, so a deal stamped with the time of discovery would
  // differ from the tick's time expected below.
  clock->set_utc(hit->time + std::chrono::seconds{5});
  EXPECT_TRUE(terminal->positions_get(PositionFilter::of_ticket(ticket))->empty());
  const auto deals = terminal->history_deals_get_for_position(ticket);
  ASSERT_EQ(deals->size(), 2u);
  const Deal& exit = deals->back();
  EXPECT_EQ(exit.entry, DEAL_ENTRY_OUT);
  EXPECT_EQ(exit.time, seconds_of(hit->time));
  EXPECT_EQ(exit.price, hit->bid);
  // Strictly below: the fill takes the price after the gap and not the stop level itself.
  EXPECT_LT(*exit.price, *request.sl);
  EXPECT_EQ(exit.comment, "[sl " + platform::format_fixed(*request.sl, 3) + "]");
  EXPECT_EQ(exit.magic, 750025);
  EXPECT_LT(*exit.profit, 0.0);
}

TEST_F(TriggersTest, StopsAndTargetsReachedWhileClosedFillAtTheirTimeAfterARestart) {
  const std::string symbol = "Volatility 100 (1s) Index";
  const auto ticks = ticks_after_now(symbol, hours{6});
  ASSERT_FALSE(ticks.empty());
  const auto tick = terminal->symbol_info_tick(symbol);
  const auto lowest = std::min_element(ticks.begin(), ticks.end(), [](const auto& a, const auto& b) { return a.bid < b.bid; });

  auto buy = market_order(symbol, ORDER_TYPE_BUY, 0.2);
  // Halfway between the present bid and the lowest one to come, so the stop is reached within the
  // six hours: 1000.00 and 980.00 give 990.00.
  buy.sl = std::round((*tick->bid + lowest->bid) / 2.0 * 100.0) / 100.0;
  auto sell = market_order(symbol, ORDER_TYPE_SELL, 0.2);
  // Half as high again as the price, far enough away that the target should be what closes the
  // sell.
  sell.sl = std::round(*tick->ask * 1.5 * 100.0) / 100.0;
  const auto lowest_ask = std::min_element(ticks.begin(), ticks.end(), [](const auto& a, const auto& b) { return a.ask < b.ask; });
  // A sell is closed at the ask, so its target is derived from the lowest coming ask.
  sell.tp = std::round((*tick->ask + lowest_ask->ask) / 2.0 * 100.0) / 100.0;
  const std::uint64_t buy_ticket = open(buy);
  const std::uint64_t sell_ticket = open(sell);

  // The terminal is not asked anything between this jump and the restart, so the new broker has to
  // catch up on both exits from the saved state.
  clock->advance(6 * 3600.0);
  restart();
  ASSERT_TRUE(log_in());
  EXPECT_TRUE(terminal->positions_get(PositionFilter::all())->empty());

  const auto stop_hit = std::find_if(ticks.begin(), ticks.end(), [&](const PriceTick& t) { return t.bid <= *buy.sl; });
  const auto target_hit = std::find_if(ticks.begin(), ticks.end(), [&](const PriceTick& t) { return t.ask <= *sell.tp; });
  ASSERT_NE(stop_hit, ticks.end());
  ASSERT_NE(target_hit, ticks.end());
  const auto exits = exit_deals();
  ASSERT_EQ(exits.size(), 2u);
  for (const auto& exit : exits) {
    if (exit.position_id == buy_ticket) {
      EXPECT_EQ(exit.time, seconds_of(stop_hit->time));
      EXPECT_EQ(exit.price, stop_hit->bid);
      EXPECT_EQ(exit.comment->rfind("[sl ", 0), 0u);
    } else {
      EXPECT_EQ(exit.position_id, sell_ticket);
      EXPECT_EQ(exit.time, seconds_of(target_hit->time));
      EXPECT_EQ(exit.price, target_hit->ask);
      EXPECT_EQ(exit.comment->rfind("[tp ", 0), 0u);
      EXPECT_GT(*exit.profit, 0.0);
    }
  }
  // Executed in time order: the earlier exit has the smaller deal ticket.
  EXPECT_EQ(exits[0].time <= exits[1].time, exits[0].ticket < exits[1].ticket);
  double net = 0.0;
  for (const auto& exit : exits) net += *exit.profit;
  EXPECT_NEAR(*terminal->account_info()->balance, 200.0 + net, 1e-6);
}

TEST_F(TriggersTest, StopOutClosesTheMostLosingPositionAtHalfTheMargin) {
  start({{"starting_balance", 200.0}, {"leverage", 50}});
  // A new number, because the account from SetUp() is already stored in this folder.
  ASSERT_TRUE(log_in(DEMO_LOGIN + 1));
  const std::string symbol = "Volatility 100 (1s) Index";
  const auto tick = terminal->symbol_info_tick(symbol);
  // The big position goes against the larger move of the coming day; its margin takes 95 % of the
  // 200 USD. A small hedge rides along on the other side.
  const auto ticks = ticks_after_now(symbol, hours{24});
  const auto lowest = std::min_element(ticks.begin(), ticks.end(), [](const auto& a, const auto& b) { return a.bid < b.bid; });
  const auto highest = std::max_element(ticks.begin(), ticks.end(), [](const auto& a, const auto& b) { return a.ask < b.ask; });
  // Compares the largest fall of the bid with the largest rise of the ask. If it falls by 30 and
  // rises by 20, a buy loses more and becomes the big position.
  const bool buy_loses = *tick->bid - lowest->bid > highest->ask - *tick->ask;
  const int big_type = buy_loses ? ORDER_TYPE_BUY : ORDER_TYPE_SELL;
  const int hedge_type = buy_loses ? ORDER_TYPE_SELL : ORDER_TYPE_BUY;
  // Rounded down to 0.01 lot so that the margin stays within 190 USD: at an ask of 1000, 190 x 50
  // / 1000 = 9.50 lots.
  auto big = market_order(symbol, big_type, std::floor(190.0 * 50.0 / *tick->ask * 100.0) / 100.0);
  // Both stops are half the price away, so the margin should run out long before either is
  // reached.
  big.sl = std::round(*tick->bid * (buy_loses ? 0.5 : 1.5) * 100.0) / 100.0;
  auto hedge = market_order(symbol, hedge_type, 0.2);
  hedge.sl = std::round(*tick->bid * (buy_loses ? 1.5 : 0.5) * 100.0) / 100.0;
  const std::uint64_t big_ticket = open(big);
  const std::uint64_t hedge_ticket = open(hedge);
  ASSERT_GT(*terminal->account_info()->margin_level, 50.0);

  for (int hour = 0; hour < 72 && terminal->positions_get(PositionFilter::all())->size() == 2; ++hour) {
    clock->advance(3600.0);
  }
  const auto open_positions = terminal->positions_get(PositionFilter::all());
  ASSERT_EQ(open_positions->size(), 1u) << "no stop out in three days";
  EXPECT_EQ(open_positions->front().ticket, hedge_ticket);
  const auto deals = terminal->history_deals_get_for_position(big_ticket);
  ASSERT_EQ(deals->size(), 2u);
  const Deal& exit = deals->back();
  ASSERT_EQ(exit.comment->rfind("[so ", 0), 0u) << *exit.comment;
  // Skips the four characters of "[so "; stod then reads the number and ignores the text after it.
  const double level = std::stod(exit.comment->substr(4));
  EXPECT_LE(level, 50.0);
  EXPECT_GT(level, 0.0);
  // With a margin near 190, a level of 50 means an equity of about 95, so roughly 105 of the 200
  // is gone; the limit of 90 leaves some room.
  EXPECT_LT(*exit.profit, -90.0);
  // Only the hedge's small margin remains, which lifts the level again and explains why the hedge
  // is not closed as well.
  EXPECT_GT(*terminal->account_info()->margin_level, 50.0);
}

}  // namespace
}  // namespace kelvoran_trading::terminal::simulator
