// A position the terminal's own user opens without a stop, on the built-in simulator: the protection
// gives it a stop at once, and in an ordinary market that stop leaves it room to live. A stop the
// width of the broker's minimum distance would be inside the spread and close it within seconds.
#include <gtest/gtest.h>

#include "gateway/mt5_gateway/mt5_gateway.hpp"
#include "gateway/mt5_gateway/protection_options.hpp"
#include "simulator_gateway.hpp"
#include "terminal/simulator_control.hpp"

namespace kelvoran_trading::gateway {
namespace {

TEST(SimulatorStoplessPosition, KeepsRunningUnderTheStopTheProtectionGivesIt) {
  for (const int type : {terminal::ORDER_TYPE_BUY, terminal::ORDER_TYPE_SELL}) {
    SCOPED_TRACE(type == terminal::ORDER_TYPE_BUY ? "BUY" : "SELL");
    test::SimulatorGateway simulator(5);
    ASSERT_TRUE(simulator.connected);
    terminal::UserOrder order;
    order.symbol = "Volatility 75 Index";
    order.type = type;
    order.volume = 0.01;
    const auto opened = simulator.terminal->simulator_control()->open_as_user(order);
    ASSERT_TRUE(opened && opened->retcode == terminal::TRADE_RETCODE_DONE);
    const auto listed = simulator.terminal->positions_get(terminal::PositionFilter::all());
    ASSERT_TRUE(listed && listed->size() == 1u);
    const std::uint64_t ticket = listed->front().ticket;
    ASSERT_FALSE(listed->front().sl.value_or(0.0) > 0.0);

    // The regular protection pass as the worker runs it, every half second, AUTO on or off.
    ProfitProtectionOptions options;
    for (int step = 0; step < 60; ++step) {
      simulator.gateway->protect_profitable_positions(options);
      simulator.clock->advance(0.5);
    }
    const auto still = simulator.terminal->positions_get(terminal::PositionFilter::of_ticket(ticket));
    ASSERT_TRUE(still.has_value());
    ASSERT_EQ(still->size(), 1u) << "closed by the stop it was given";
    EXPECT_GT(still->front().sl.value_or(0.0), 0.0);
  }
}

}  // namespace
}  // namespace kelvoran_trading::gateway
