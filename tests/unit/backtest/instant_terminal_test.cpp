// The backtest's view of its simulator keeps answers within one instant: whatever it serves must be
// what the simulator itself answers at that moment, before and after an order and as the clock moves.
#include "backtest/instant_terminal.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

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

TEST(InstantTerminal, ServesWhatTheSimulatorAnswersAtEachMoment) {
  auto clock = std::make_shared<testing::ManualClock>();
  MemoryOnlySetup setup;
  setup.settings.seed = 5;
  // The simulated market starts three days before the clock's present, so it already has a past
  // when the test begins.
  setup.origin = clock->utc_now() - std::chrono::days{3};
  setup.symbols = {SYMBOL};
  auto broker = std::make_shared<SimulatedBroker>(std::move(setup), clock);
  // The wrapper gets the clock the broker runs on, because it has to notice when the instant its
  // answers belong to is over. The direct terminal shares the broker and serves as the reference.
  InstantTerminal kept(std::make_shared<SimulatedTerminal>(broker), clock);
  SimulatedTerminal direct(broker);
  ASSERT_TRUE(kept.initialize(demo_login()));
  ASSERT_TRUE(direct.initialize(demo_login()));

  const auto same_as_simulator = [&](const char* moment) {
    SCOPED_TRACE(moment);
    const auto account = kept.account_info();
    const auto positions = kept.positions_get(PositionFilter::all());
    // A failed ASSERT leaves this lambda only, not the test; the trace names the moment that
    // failed.
    ASSERT_TRUE(account && positions);
    EXPECT_EQ(account->balance, direct.account_info()->balance);
    EXPECT_EQ(account->equity, direct.account_info()->equity);
    ASSERT_EQ(positions->size(), direct.positions_get(PositionFilter::all())->size());
    for (std::size_t index = 0; index < positions->size(); ++index)
      EXPECT_EQ((*positions)[index].price_current,
                (*direct.positions_get(PositionFilter::all()))[index].price_current);
  };
  // This also makes the wrapper read an empty position list, which the order below must make out
  // of date.
  same_as_simulator("before any order");

  const auto tick = kept.symbol_info_tick(SYMBOL);
  TradeRequest buy;
  buy.symbol = SYMBOL;
  buy.volume = 0.01;
  buy.type = ORDER_TYPE_BUY;
  buy.price = *tick->ask;
  // The stop sits about 3% under the bid, rounded to a whole price: a bid of 100000 gives 97000.
  buy.sl = std::round(*tick->bid * 0.97);
  buy.deviation = 50;
  buy.type_time = ORDER_TIME_GTC;
  buy.type_filling = ORDER_FILLING_FOK;
  const auto sent = kept.order_send(buy);
  ASSERT_TRUE(sent && sent->retcode == TRADE_RETCODE_DONE) << kept.last_error().description;
  // The clock has not moved since the first comparison, so time alone cannot renew the answers:
  // the order itself must do it, or the list would still be empty.
  same_as_simulator("at the instant of the order");
  EXPECT_EQ(kept.positions_get(PositionFilter::all())->size(), 1u);

  for (int step = 0; step < 5; ++step) {
    // Each step opens a new instant with a position open, so price and equity kept from the step
    // before must not be served again.
    clock->advance(7.0);
    same_as_simulator("as the clock moves");
  }
}

}  // namespace
}  // namespace kelvoran_trading::backtest
