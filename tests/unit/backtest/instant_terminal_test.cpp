// The backtest's view of its simulator keeps answers within one instant: whatever it serves must be
// what the simulator itself answers at that moment, before and after an order and as the clock moves.
#include "backtest/instant_terminal.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <optional>

#include "support/manual_clock.hpp"
#include "terminal/simulator/simulated_broker.hpp"
#include "terminal/simulator/simulated_terminal.hpp"

namespace kelvoran_trading::backtest {
namespace {

using namespace terminal;
using namespace terminal::simulator;

constexpr const char* SYMBOL = "Volatility 75 Index";

// Both terminals log in with this same request on one broker, so they look at the same account and
// their answers can be compared.
InitializeRequest demo_login() {
  InitializeRequest request;
  request.login = 1;  // any positive login opens a demo account
  request.password = "instant";
  request.server = DEMO_SERVER;
  return request;
}

std::shared_ptr<SimulatedBroker> memory_broker(std::shared_ptr<testing::ManualClock> clock) {
  MemoryOnlySetup setup;
  setup.settings.seed = 5;
  setup.origin = clock->utc_now() - std::chrono::days{3};
  setup.symbols = {SYMBOL};
  return std::make_shared<SimulatedBroker>(std::move(setup), std::move(clock));
}

class InstantTerminalTest : public ::testing::Test {
 protected:
  InstantTerminalTest()
      : clock(std::make_shared<testing::ManualClock>()),
        broker(memory_broker(clock)),
        kept(std::make_shared<SimulatedTerminal>(broker), clock),
        direct(broker) {}

  void SetUp() override {
    ASSERT_TRUE(kept.initialize(demo_login()));
    ASSERT_TRUE(direct.initialize(demo_login()));
  }

  // A buy whose stop lies `stop_points` points under the bid.
  std::optional<SendResult> buy(double stop_points) {
    const auto tick = kept.symbol_info_tick(SYMBOL);
    const auto info = kept.symbol_info(SYMBOL);
    TradeRequest buy;
    buy.symbol = SYMBOL;
    buy.volume = 0.01;
    buy.type = ORDER_TYPE_BUY;
    buy.price = *tick->ask;
    buy.sl = *tick->bid - stop_points * *info->point;
    buy.deviation = 50;
    buy.type_time = ORDER_TIME_GTC;
    buy.type_filling = ORDER_FILLING_FOK;
    return kept.order_send(buy);
  }

  std::shared_ptr<testing::ManualClock> clock;
  std::shared_ptr<SimulatedBroker> broker;
  InstantTerminal kept;
  SimulatedTerminal direct;
};

TEST_F(InstantTerminalTest, ServesWhatTheSimulatorAnswersAtEachMoment) {
  const auto same_as_simulator = [&](const char* moment) {
    SCOPED_TRACE(moment);
    const auto account = kept.account_info();
    const auto positions = kept.positions_get(PositionFilter::all());
    ASSERT_TRUE(account && positions);
    EXPECT_EQ(account->balance, direct.account_info()->balance);
    EXPECT_EQ(account->equity, direct.account_info()->equity);
    ASSERT_EQ(positions->size(), direct.positions_get(PositionFilter::all())->size());
    for (std::size_t index = 0; index < positions->size(); ++index)
      EXPECT_EQ((*positions)[index].price_current,
                (*direct.positions_get(PositionFilter::all()))[index].price_current);
  };
  same_as_simulator("before any order");
  clock->advance(7.0);
  same_as_simulator("with no position, as the clock moves");

  const auto tick = kept.symbol_info_tick(SYMBOL);
  const auto sent = buy(0.03 * *tick->bid / *kept.symbol_info(SYMBOL)->point);
  ASSERT_TRUE(sent && sent->retcode == TRADE_RETCODE_DONE) << kept.last_error().description;
  same_as_simulator("at the instant of the order");
  EXPECT_EQ(kept.positions_get(PositionFilter::all())->size(), 1u);

  for (int step = 0; step < 5; ++step) {
    clock->advance(7.0);
    same_as_simulator("as the clock moves");
  }
}

// A stop reached between two instants closes the position without an order: once the list is
// empty, the account must not be the one read while the position was open.
TEST_F(InstantTerminalTest, AStopReachedBetweenInstantsShowsInTheAccount) {  const auto level = kept.symbol_info(SYMBOL)->trade_stops_level.value_or(0);
  const auto sent = buy(level + 20.0);
  ASSERT_TRUE(sent && sent->retcode == TRADE_RETCODE_DONE) << kept.last_error().description;
  ASSERT_TRUE(kept.account_info());

  int step = 0;
  for (; step < 20'000 && !kept.positions_get(PositionFilter::all())->empty(); ++step) {
    ASSERT_TRUE(kept.account_info());
    clock->advance(2.0);
  }
  ASSERT_LT(step, 20'000) << "the stop was never reached";
  for (int later = 0; later < 3; ++later) {
    EXPECT_EQ(kept.account_info()->balance, direct.account_info()->balance);
    EXPECT_EQ(kept.account_info()->equity, direct.account_info()->equity);
    EXPECT_TRUE(kept.positions_get(PositionFilter::all())->empty());
    clock->advance(2.0);
  }
}

}  // namespace
}  // namespace kelvoran_trading::backtest
