// One manual trade through the gateway on the built-in simulated terminal: the order with its hard
// stop, the stop moved, a partial close, the close, and the books that result.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "simulator_gateway.hpp"

namespace kelvoran_trading::gateway {
namespace {

TEST(SimulatorOrders, OrderStopPartialCloseCloseThenHistoryAndBalance) {
  test::SimulatorGateway simulator(11);
  ASSERT_TRUE(simulator.connected);
  const auto& clock = simulator.clock;
  const auto& terminal = simulator.terminal;
  MT5Gateway& gateway = *simulator.gateway;
  // Read before the first order, so that the difference at the end covers the whole trade, opening
  // deal included.
  const double balance_before = gateway.snapshot().balance;

  const std::string name = "Volatility 75 Index";
  const double ask = *terminal->symbol_info_tick(name)->ask;
  // About 1 % below the ask, rounded to a whole number. Doubles hold such a value exactly, so the
  // stop can be compared with EXPECT_EQ, also after 100.0 is added.
  const double stop = std::round(ask * 0.99);
  const Outcome placed = gateway.place_market("BUY", "volatility 75", 0.01, stop, 0.0);
  ASSERT_TRUE(placed.accepted) << placed.message;
  // rfind with position 0 tests for a prefix, since the ticket number that follows is not known in
  // advance. The prefix also shows that "volatility 75" was resolved to the full name.
  EXPECT_EQ(placed.message.rfind("BUY Volatility 75 Index 0.01 lot - ticket ", 0), 0u) << placed.message;
  const auto opened = gateway.snapshot().positions;
  ASSERT_EQ(opened.size(), 1u);
  const std::uint64_t ticket = opened.front().ticket;
  EXPECT_EQ(opened.front().stop_loss, stop);

  const auto number = static_cast<std::int64_t>(ticket);
  EXPECT_TRUE(gateway.modify_position(number, stop + 100.0, 0.0).accepted);
  EXPECT_FALSE(gateway.modify_position(number, stop, 0.0).accepted);  // never loosened back
  // The refused change must leave the tightened stop standing.
  EXPECT_EQ(gateway.snapshot().positions.front().stop_loss, stop + 100.0);

  clock->advance(120.0);
  const std::string id = "#" + std::to_string(ticket);
  // The volume passed is the part to close, not the part to keep: 0.01 - 0.004 leaves 0.006.
  EXPECT_EQ(gateway.close_position(number, "PARTIAL_CLOSE", 0.004),
            (Outcome{true, "Fermeture partielle " + id + " confirmee; volume restant 0.006"}));
  EXPECT_EQ(gateway.snapshot().positions.front().stop_loss, stop + 100.0);
  clock->advance(120.0);
  // Without a reason or volume the call closes all that remains, here 0.006.
  const Outcome closed = gateway.close_position(number);
  EXPECT_TRUE(closed.accepted) << closed.message;
  EXPECT_EQ(closed.message.rfind("Fermeture " + id + " confirmee - code MT5 10009", 0), 0u) << closed.message;
  EXPECT_TRUE(gateway.snapshot().positions.empty());
  EXPECT_TRUE(clock->sleeps().empty());  // every change was visible at the first read

  const auto deals = terminal->history_deals_get_for_position(ticket);
  ASSERT_TRUE(deals.has_value());
  // One deal opens 0.01 lot and two close it, 0.004 and then 0.006, so the closing volumes add up
  // to the opened one.
  ASSERT_EQ(deals->size(), 3u);
  EXPECT_EQ(deals->at(0).entry, terminal::DEAL_ENTRY_IN);
  EXPECT_EQ(deals->at(1).entry, terminal::DEAL_ENTRY_OUT);
  EXPECT_EQ(deals->at(2).entry, terminal::DEAL_ENTRY_OUT);
  EXPECT_DOUBLE_EQ(*deals->at(1).volume + *deals->at(2).volume, 0.01);
  double result = 0.0;
  for (const auto& deal : *deals) {
    EXPECT_EQ(deal.magic, MT5Gateway::MANUAL_MAGIC);
    // The opening deal is summed as well, so a cost booked at entry would count in the result.
    result += MT5Gateway::_deal_net(deal);
  }
  const double balance_after = gateway.snapshot().balance;
  // Without this check, a trade that booked nothing would pass the next comparison as 0 against 0.
  EXPECT_NE(balance_after, balance_before);
  // Half a cent of tolerance absorbs rounding in the booked balance.
  EXPECT_NEAR(balance_after - balance_before, result, 0.005);
  gateway.shutdown();
}

}  // namespace
}  // namespace kelvoran_trading::gateway
