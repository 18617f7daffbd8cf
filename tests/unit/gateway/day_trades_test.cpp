#include <cstdint>
#include <optional>
#include <string>

#include "gateway_fixture.hpp"

namespace kelvoran_trading::gateway::test {
namespace {

class TradeHistoryTest : public GatewayTest {
 protected:
  TradeHistoryTest() { today = epoch(clock->local_midnight()); }

  // One trade deal of a position, with its costs.
  void add(std::uint64_t ticket, std::uint64_t position, int entry, int type, std::int64_t time,
           double volume, double price, double profit = 0.0, std::int64_t magic = kManual) {
    Deal result = deal(ticket, position, entry, magic, time, profit);
    result.symbol = "EURUSD";
    result.type = type;
    result.volume = volume;
    result.price = price;
    result.commission = -0.5;
    result.swap = -0.25;
    result.fee = -0.25;
    fake->add_deal(result);
  }

  std::int64_t today = 0;
};

TEST_F(TradeHistoryTest, GroupsTheDaysDealsPerPositionLatestActivityFirst) {
  using terminal::DEAL_ENTRY_IN;
  using terminal::DEAL_ENTRY_OUT;
  using terminal::DEAL_TYPE_BUY;
  using terminal::DEAL_TYPE_SELL;
  // 7: a manual BUY opened yesterday, closed today in two parts at different prices.
  add(70, 7, DEAL_ENTRY_IN, DEAL_TYPE_BUY, today - 3600, 0.3, 1.1000);
  add(71, 7, DEAL_ENTRY_OUT, DEAL_TYPE_SELL, today + 600, 0.1, 1.1010, 10.0);
  add(72, 7, DEAL_ENTRY_OUT, DEAL_TYPE_SELL, today + 1200, 0.2, 1.1040, 80.0);
  // 8: an automatic SELL opened today, partly closed, still held.
  add(80, 8, DEAL_ENTRY_IN, DEAL_TYPE_SELL, today + 1800, 0.5, 1.2000, 0.0, kAuto);
  add(81, 8, DEAL_ENTRY_OUT, DEAL_TYPE_BUY, today + 2400, 0.2, 1.1990, 20.0, kAuto);
  fake->set_positions({position(8, "EURUSD", kAuto, terminal::POSITION_TYPE_SELL, 0.3, 1.2)});
  // 9: opened and closed yesterday; a balance deal today. Neither is a trade of the day.
  add(90, 9, DEAL_ENTRY_IN, DEAL_TYPE_BUY, today - 7200, 0.1, 1.0);
  add(91, 9, DEAL_ENTRY_OUT, DEAL_TYPE_SELL, today - 60, 0.1, 1.1, 5.0);
  Deal balance = deal(95, 0, DEAL_ENTRY_IN, 0, today + 60, 1000.0);
  balance.type = terminal::DEAL_TYPE_BALANCE;
  fake->add_deal(balance);

  const auto trades = gateway.day_trades();
  ASSERT_TRUE(trades.has_value());
  ASSERT_EQ(trades->size(), 2U);
  const DayTrade& open = (*trades)[0];
  EXPECT_EQ(open.position, 8U);
  EXPECT_EQ(open.side, "SELL");
  EXPECT_TRUE(open.automatic);
  EXPECT_FALSE(open.closed);
  EXPECT_EQ(open.volume, 0.5);
  EXPECT_EQ(open.exit_time, today + 2400);

  const DayTrade& closed = (*trades)[1];
  EXPECT_EQ(closed.position, 7U);
  EXPECT_EQ(closed.symbol, "EURUSD");
  EXPECT_EQ(closed.side, "BUY");
  EXPECT_FALSE(closed.automatic);
  EXPECT_TRUE(closed.closed);
  EXPECT_DOUBLE_EQ(closed.volume, 0.3);
  EXPECT_EQ(closed.entry_price, 1.1000);
  EXPECT_EQ(closed.entry_time, today - 3600);
  EXPECT_DOUBLE_EQ(*closed.exit_price, (0.1 * 1.1010 + 0.2 * 1.1040) / 0.3);
  EXPECT_EQ(closed.exit_time, today + 1200);
  // Every deal's profit, commission, swap and fee, the entry's costs included.
  EXPECT_DOUBLE_EQ(closed.result, 90.0 - 3 * 1.0);
}

TEST_F(TradeHistoryTest, TodayStartsAtLocalMidnight) {
  // Local time two hours ahead of UTC: 22:01 UTC of the day before is already today, 21:59 is not.
  clock->set_local_offset(2 * 3600.0);
  const std::int64_t midnight = epoch(clock->local_midnight());
  add(10, 1, terminal::DEAL_ENTRY_OUT, terminal::DEAL_TYPE_SELL, midnight + 60, 0.1, 1.1);
  add(20, 2, terminal::DEAL_ENTRY_OUT, terminal::DEAL_TYPE_BUY, midnight - 60, 0.1, 1.1);
  const auto trades = gateway.day_trades();
  ASSERT_TRUE(trades.has_value());
  ASSERT_EQ(trades->size(), 1U);
  // Its entry lies beyond the history read: side from the exit, volume from the exits, no entry.
  EXPECT_EQ((*trades)[0].position, 1U);
  EXPECT_EQ((*trades)[0].side, "BUY");
  EXPECT_EQ((*trades)[0].volume, 0.1);
  EXPECT_EQ((*trades)[0].entry_price, std::nullopt);
  EXPECT_EQ((*trades)[0].entry_time, std::nullopt);
  EXPECT_TRUE((*trades)[0].closed);
}

TEST_F(TradeHistoryTest, AnAbsentHistoryOrPositionListIsNoHistory) {
  add(10, 1, terminal::DEAL_ENTRY_OUT, terminal::DEAL_TYPE_SELL, today + 60, 0.1, 1.1);
  fake->fail_next(FakeOperation::history_deals_get, FakeFault::absent);
  EXPECT_EQ(gateway.day_trades(), std::nullopt);
  // Without the open positions nothing may be called closed.
  fake->fail_next(FakeOperation::positions_get, FakeFault::absent);
  EXPECT_EQ(gateway.day_trades(), std::nullopt);
  EXPECT_EQ(gateway.day_trades()->size(), 1U);
}

}  // namespace
}  // namespace kelvoran_trading::gateway::test
