// The fake is what the gateway's tests stand on: its scripted faults, queued results and books
// must behave as documented, or gateway tests would pass for the wrong reason.
#include "support/fake_terminal.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "support/manual_clock.hpp"

namespace kelvoran_trading::testing {
namespace {

using namespace terminal;

// Builds a market buy that the tests send as it is or turn into a close by changing its side and
// naming a position.
TradeRequest buy_request(double volume) {
  TradeRequest request;
  request.action = TRADE_ACTION_DEAL;
  request.symbol = "EURUSD";
  request.volume = volume;
  request.type = ORDER_TYPE_BUY;
  request.price = 1.1;
  request.sl = 1.09;
  request.magic = 750025;
  return request;
}

TEST(FakeTerminal, FaultsApplyToTheNextCallsThenThePermanentOne) {
  FakeTerminal fake;
  // One-off faults queue up in order: the first call finds no answer, the second throws, and the
  // third works again.
  fake.fail_next(FakeOperation::positions_get, FakeFault::absent);
  fake.fail_next(FakeOperation::positions_get, FakeFault::failure);
  EXPECT_FALSE(fake.positions_get(PositionFilter::all()).has_value());
  EXPECT_THROW(fake.positions_get(PositionFilter::all()), std::runtime_error);
  EXPECT_TRUE(fake.positions_get(PositionFilter::all()).has_value());
  // This fault stays in force after the queued ones are used up.
  fake.set_fault(FakeOperation::positions_get, FakeFault::absent);
  EXPECT_FALSE(fake.positions_get(PositionFilter::all()).has_value());
  // Faulted calls count too: one absent, one thrown, one answered and one absent again.
  EXPECT_EQ(fake.calls(FakeOperation::positions_get), 4);
  fake.set_fault(FakeOperation::initialize, FakeFault::absent);
  EXPECT_FALSE(fake.initialize({}));
}

TEST(FakeTerminal, ExecutedSendsOpenReduceAndCloseUnderTheSameTicket) {
  auto clock = std::make_shared<ManualClock>();
  FakeTerminal fake(clock);
  const auto opened = fake.order_send(buy_request(0.3));
  ASSERT_TRUE(opened && opened->order);
  const std::uint64_t ticket = *opened->order;

  // A close is a deal on the opposite side that names the ticket it reduces. Without `position` it
  // would not be tied to the open one.
  TradeRequest close = buy_request(0.1);
  close.type = ORDER_TYPE_SELL;
  close.position = ticket;
  close.sl.reset();
  ASSERT_EQ(fake.order_send(close)->retcode, TRADE_RETCODE_DONE);
  auto open = fake.positions_get(PositionFilter::of_ticket(ticket));
  ASSERT_EQ(open->size(), 1u);
  // 0.3 less 0.1 is not exactly 0.2 in binary, hence the tolerant comparison.
  EXPECT_DOUBLE_EQ(*open->front().volume, 0.2);

  close.volume = 0.2;
  fake.order_send(close);
  EXPECT_TRUE(fake.positions_get(PositionFilter::all())->empty());
  const auto deals = fake.history_deals_get_for_position(ticket);
  // One deal for the opening and one for each of the two closes, all found under the opening
  // ticket and listed oldest first.
  ASSERT_EQ(deals->size(), 3u);
  EXPECT_EQ(deals->at(0).entry, DEAL_ENTRY_IN);
  EXPECT_EQ(deals->at(2).entry, DEAL_ENTRY_OUT);
  EXPECT_EQ(fake.sent_requests().size(), 3u);
  // The opening order keeps its stop in the history even though the closes carried none.
  EXPECT_EQ(fake.history_orders_get(ticket)->front().sl, 1.09);
}

TEST(FakeTerminal, QueuedResultsComeFirstAndMayBeAbsent) {
  FakeTerminal fake;
  CheckResult refusal;
  refusal.retcode = TRADE_RETCODE_NO_MONEY;
  fake.queue_check_result(refusal);
  fake.queue_send_result(std::nullopt);
  EXPECT_EQ(fake.order_check(buy_request(1.0))->retcode, TRADE_RETCODE_NO_MONEY);
  // The queued refusal served one call only; the next check gets the fake's normal answer, 0.
  EXPECT_EQ(fake.order_check(buy_request(1.0))->retcode, 0);
  EXPECT_FALSE(fake.order_send(buy_request(1.0)).has_value());
  // A queued send result replaces the execution, so the absent answer leaves no position behind.
  EXPECT_TRUE(fake.positions().empty());
}

TEST(FakeTerminal, RatesAreTakenFromTheNewestEnd) {
  FakeTerminal fake;
  std::vector<RateRow> rows(5);
  for (int index = 0; index < 5; ++index) {
    rows[static_cast<std::size_t>(index)].time = index * 60;
  }
  fake.set_rates("EURUSD", TIMEFRAME_M1, rows);
  // Position 0 is the newest row. With times 0, 60, 120, 180 and 240, starting at 1 for 2 rows
  // skips 240 and gives 120 and 180, returned oldest first.
  const auto closed = fake.copy_rates_from_pos("EURUSD", TIMEFRAME_M1, 1, 2);
  ASSERT_EQ(closed->size(), 2u);
  EXPECT_EQ(closed->front().time, 120);
  EXPECT_EQ(closed->back().time, 180);
  EXPECT_EQ(fake.copy_rates_from_pos("EURUSD", TIMEFRAME_M1, 0, 10)->size(), 5u);
  // A timeframe that was never filled gives no answer, which differs from an empty list.
  EXPECT_FALSE(fake.copy_rates_from_pos("EURUSD", TIMEFRAME_M5, 0, 10).has_value());
}

}  // namespace
}  // namespace kelvoran_trading::testing
