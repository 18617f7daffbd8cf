// The simulator's control interface: the switches as the terminal and the account then report them
// and as orders then meet them, orders of the terminal's own user (magic 0, not stopped by Algo
// Trading), and what the simulator shows of itself.
#include "terminal/simulator_control.hpp"

#include "simulator_fixture.hpp"

namespace kelvoran_trading::terminal::simulator {
namespace {

// Exercises the control interface and the trading terminal side by side on one logged-in
// simulator. Changes made through `control` are read back through `terminal`, and positions opened
// by an expert are closed by the user, since both act on the same account. `SetUp` has to start
// the simulator and log in before it asks for the interface. Within a test the steps build on each
// other: positions, deals and switches stay as the previous step left them.
class ControlTest : public SimulatorTest {
 protected:
  void SetUp() override {
    // No execution delay, so orders are answered without moving the clock. The commission of 2.0
    // is read back in the overview test.
    start({{"execution_delay_ms", 0}, {"commission_per_lot", 2.0}});
    ASSERT_TRUE(log_in());
    control = terminal->simulator_control();
    // A fatal failure in `SetUp` keeps the test body from running, so the tests can use `control`
    // without checking it.
    ASSERT_NE(control, nullptr);
  }

  UserOrder user_buy(double volume, std::optional<double> sl = std::nullopt) {
    return {SYMBOL, ORDER_TYPE_BUY, volume, sl, std::nullopt};
  }

  // Comes from `terminal` and is not deleted here. It is still called after a shutdown, when its
  // answers are absent.
  SimulatorControl* control = nullptr;
};

// A switch that blocks experts leaves the terminal's own user free, except the account's own
// permission to trade, which stops everybody.
TEST_F(ControlTest, SwitchesShowInTheTerminalAndStopExpertsButNotTheUser) {
  struct Case {
    SimulatorSwitch which;
    bool blocking;  // the value that stops experts
    int expert_code;
    int user_code;
  };
  // The value that blocks is false, except for `tradeapi_disabled`, where it is true. Switches of
  // the terminal answer experts with `CLIENT_DISABLES_AT`, those of the account with
  // `TRADE_DISABLED`. Only the last row stops the user too.
  const Case cases[] = {
      {SimulatorSwitch::terminal_trade_allowed, false, TRADE_RETCODE_CLIENT_DISABLES_AT, TRADE_RETCODE_DONE},
      {SimulatorSwitch::tradeapi_disabled, true, TRADE_RETCODE_CLIENT_DISABLES_AT, TRADE_RETCODE_DONE},
      {SimulatorSwitch::account_trade_expert, false, TRADE_RETCODE_TRADE_DISABLED, TRADE_RETCODE_DONE},
      {SimulatorSwitch::account_trade_allowed, false, TRADE_RETCODE_TRADE_DISABLED,
       TRADE_RETCODE_TRADE_DISABLED},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(static_cast<int>(item.which));
    ASSERT_TRUE(control->set_switch(item.which, item.blocking));
    const auto overview = control->simulator_overview();
    const auto info = terminal->terminal_info();
    const auto account = terminal->account_info();
    // Both arrays are indexed by the number of the enumerator, not by the row of the case:
    // `account_trade_allowed` stands before `account_trade_expert` here, the reverse of the rows
    // above. A new or moved enumerator must be followed in both.
    const bool shown[] = {overview->terminal_trade_allowed, overview->tradeapi_disabled,
                          overview->account_trade_allowed, overview->account_trade_expert};
    const bool reported[] = {*info->trade_allowed, *info->tradeapi_disabled, *account->trade_allowed,
                             *account->trade_expert};
    const auto index = static_cast<std::size_t>(item.which);
    EXPECT_EQ(shown[index], item.blocking);
    EXPECT_EQ(reported[index], item.blocking);

    EXPECT_EQ(terminal->order_send(market_order(SYMBOL, ORDER_TYPE_BUY, 0.1))->retcode, item.expert_code);
    EXPECT_EQ(control->open_as_user(user_buy(0.1))->retcode, item.user_code);
    // Restored before the next case, so that one switch at a time is blocking. The expert order
    // that follows shows the release takes effect at once.
    ASSERT_TRUE(control->set_switch(item.which, !item.blocking));
    EXPECT_EQ(terminal->order_send(market_order(SYMBOL, ORDER_TYPE_BUY, 0.1))->retcode, TRADE_RETCODE_DONE);
  }
}

TEST_F(ControlTest, TheUserTradesAnyVolumeOnTheGridWithOrWithoutAStop) {
  const auto tick = terminal->symbol_info_tick(SYMBOL);
  // Puts the stop 0.0040 under the bid and rounds it to five decimals, so a bid of 1.10000 would
  // give 1.09600. The rounding lets the stop be compared exactly with the one the position
  // reports.
  const double stop = std::round((*tick->bid - 0.0040) * 1e5) / 1e5;
  const auto with_stop = control->open_as_user(user_buy(0.37, stop));
  ASSERT_EQ(with_stop->retcode, TRADE_RETCODE_DONE);
  const auto without_stop = control->open_as_user({SYMBOL, ORDER_TYPE_SELL, 1.0, std::nullopt, std::nullopt});
  ASSERT_EQ(without_stop->retcode, TRADE_RETCODE_DONE);

  const auto positions = terminal->positions_get(PositionFilter::all());
  ASSERT_EQ(positions->size(), 2u);
  EXPECT_EQ(positions->at(0).ticket, *with_stop->order);
  EXPECT_EQ(positions->at(0).magic, 0);
  EXPECT_EQ(positions->at(0).comment, std::string());
  EXPECT_EQ(positions->at(0).volume, 0.37);
  EXPECT_EQ(positions->at(0).sl, stop);
  EXPECT_EQ(positions->at(1).type, POSITION_TYPE_SELL);
  // A position without a stop reports 0.0, not an absent value.
  EXPECT_EQ(positions->at(1).sl, 0.0);

  // 0.37 fell on the volume grid, 0.375 lies between two steps. The next order is refused because
  // a buy's stop must lie below the price, and this one is 0.01 above the bid.
  EXPECT_EQ(control->open_as_user(user_buy(0.375))->retcode, TRADE_RETCODE_INVALID_VOLUME);
  EXPECT_EQ(control->open_as_user(user_buy(0.1, *tick->bid + 0.01))->retcode, TRADE_RETCODE_INVALID_STOPS);
  EXPECT_EQ(control->open_as_user({"NOPE", ORDER_TYPE_BUY, 0.1, std::nullopt, std::nullopt})->retcode,
            TRADE_RETCODE_INVALID);
}

TEST_F(ControlTest, TheUserClosesAllOrPartOfAPositionWithMagicZero) {
  const auto ticket = open(market_order(SYMBOL, ORDER_TYPE_BUY, 0.5));  // an expert's position
  // Closing 0.2 of 0.5 leaves 0.3, so the later request for 0.4 is refused and not cut down to
  // what remains. An absent volume closes the rest.
  ASSERT_EQ(control->close_as_user(ticket, 0.2)->retcode, TRADE_RETCODE_DONE);
  EXPECT_NEAR(*terminal->positions_get(PositionFilter::of_ticket(ticket))->front().volume, 0.3, 1e-9);
  EXPECT_EQ(control->close_as_user(ticket, 0.4)->retcode, TRADE_RETCODE_INVALID_VOLUME);
  ASSERT_EQ(control->close_as_user(ticket, std::nullopt)->retcode, TRADE_RETCODE_DONE);
  EXPECT_TRUE(terminal->positions_get(PositionFilter::all())->empty());

  const auto deals = terminal->history_deals_get_for_position(ticket);
  // The expert's entry, then the two closes of 0.2 and 0.3. Each deal carries the magic of whoever
  // made it, not that of the position.
  ASSERT_EQ(deals->size(), 3u);
  EXPECT_EQ(deals->at(0).magic, 750025);
  EXPECT_EQ(deals->at(1).magic, 0);
  EXPECT_EQ(deals->at(2).magic, 0);
  EXPECT_NEAR(*deals->at(2).volume, 0.3, 1e-9);
  EXPECT_EQ(control->close_as_user(ticket, std::nullopt)->retcode, TRADE_RETCODE_POSITION_CLOSED);
}

TEST_F(ControlTest, TheOverviewShowsTheSeedTheOriginAndTheSettings) {
  const auto overview = control->simulator_overview();
  ASSERT_TRUE(overview.has_value());
  EXPECT_EQ(overview->seed, 20261216u);
  EXPECT_EQ(overview->settings.seed, 20261216u);
  // Midnight UTC, 400 days before the first use (the manual clock's 2026-01-05).
  EXPECT_EQ(overview->origin, platform::UtcTime{std::chrono::sys_days{std::chrono::year{2024} / 12 / 1}});
  EXPECT_EQ(overview->servers, (std::vector<std::string>{DEMO_SERVER, CONTEST_SERVER}));
  EXPECT_EQ(overview->settings.starting_balance, 10000.0);
  EXPECT_EQ(overview->settings.leverage, 500);
  EXPECT_EQ(overview->settings.commission_per_lot, 2.0);
  EXPECT_EQ(overview->settings.execution_delay_ms, 0);
  EXPECT_FALSE(overview->settings.real_mode_server);
  EXPECT_EQ(overview->login, DEMO_LOGIN);
  EXPECT_EQ(overview->server, DEMO_SERVER);
}

TEST_F(ControlTest, NothingIsControlledWithoutASession) {
  terminal->shutdown();
  EXPECT_FALSE(control->simulator_overview().has_value());
  // The attempt must leave no trace: after the new login below, trading is still allowed.
  EXPECT_FALSE(control->set_switch(SimulatorSwitch::terminal_trade_allowed, false));
  EXPECT_FALSE(control->open_as_user(user_buy(0.1)).has_value());
  // Without a session the answer is absent, not a result with a refusal code, so the ticket number
  // does not matter.
  EXPECT_FALSE(control->close_as_user(1, std::nullopt).has_value());
  EXPECT_EQ(terminal->last_error().code, RES_E_INTERNAL_FAIL_CONNECT);
  ASSERT_TRUE(log_in());
  EXPECT_EQ(terminal->terminal_info()->trade_allowed, true);
}

}  // namespace
}  // namespace kelvoran_trading::terminal::simulator
