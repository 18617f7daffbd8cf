// What a request must look like besides its prices: the filling modes each symbol family allows
// (10030 for any other) and the comment a terminal keeps (31 characters).
#include "terminal/simulator/trade_validation.hpp"

#include "simulator_fixture.hpp"

namespace kelvoran_trading::terminal::simulator {
namespace {

// Checks order form at three levels: order_check alone for filling modes, order_send for closing
// deals, and terminal_comment called directly for the cutting rule. The fixture starts the
// simulator and logs in, which the tests that trade need, while the test of terminal_comment runs
// without it. The last test then follows a cut comment from the request into the position, its
// deals and its orders.
class OrderFormTest : public SimulatorTest {
 protected:
  void SetUp() override {
    start();
    ASSERT_TRUE(log_in());
  }
};

TEST_F(OrderFormTest, EachFamilyAcceptsOnlyItsFillingModes) {
  struct Case {
    const char* symbol;
    int bits;  // SYMBOL_FILLING_* as symbol_info shows them
  };
  constexpr int both = SYMBOL_FILLING_FOK | SYMBOL_FILLING_IOC;
  const Case cases[] = {
      {"Volatility 75 Index", both},
      {"Volatility 10 (1s) Index", both},
      {"Boom 500 Index", both},
      {"Crash 1000 Index", both},
      {"Step Index", both},
      {"Jump 25 Index", both},
      {"EURUSD", 0},
      {"USDJPY", 0},
      {"XAUUSD", 0},
      {"XAGUSD", 0},
      {"US30", SYMBOL_FILLING_FOK},
      {"GER40", SYMBOL_FILLING_FOK},
      {"BTCUSD", SYMBOL_FILLING_FOK},
      {"ETHUSD", SYMBOL_FILLING_FOK},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.symbol);
    EXPECT_EQ(terminal->symbol_info(item.symbol)->filling_mode, item.bits);
    // The smallest volume each symbol allows, so that the filling mode alone decides the answer.
    const double volume = *terminal->symbol_info(item.symbol)->volume_min;
    TradeRequest request = market_order(item.symbol, ORDER_TYPE_BUY, volume);
    // RETURN has no bit of its own and is accepted just where the bits are 0. EURUSD thus takes
    // only RETURN, US30 only FOK, and Step Index takes FOK and IOC but not RETURN.
    const std::pair<int, bool> modes[] = {
        {ORDER_FILLING_FOK, (item.bits & SYMBOL_FILLING_FOK) != 0},
        {ORDER_FILLING_IOC, (item.bits & SYMBOL_FILLING_IOC) != 0},
        {ORDER_FILLING_RETURN, item.bits == 0},
    };
    for (const auto& [mode, allowed] : modes) {
      request.type_filling = mode;
      // A passed check answers with its own code, not with the TRADE_RETCODE_DONE of a sent order.
      EXPECT_EQ(terminal->order_check(request)->retcode,
                allowed ? TRADE_RETCODE_CHECK_OK : TRADE_RETCODE_INVALID_FILL)
          << "filling " << mode;
    }
  }
}

TEST_F(OrderFormTest, AClosingDealIsHeldToTheSameFillingModes) {
  const auto ticket = open(market_order("US30", ORDER_TYPE_BUY, 0.1));
  TradeRequest close = market_order("US30", ORDER_TYPE_SELL, 0.1);
  // Naming the position makes this sell close it instead of opening an opposite one.
  close.position = ticket;
  close.type_filling = ORDER_FILLING_IOC;
  // The refusal leaves the position open, so the same request can close it once the mode is
  // changed.
  EXPECT_EQ(terminal->order_send(close)->retcode, TRADE_RETCODE_INVALID_FILL);
  close.type_filling = ORDER_FILLING_FOK;
  EXPECT_EQ(terminal->order_send(close)->retcode, TRADE_RETCODE_DONE);
}

TEST(TerminalComment, KeepsTheFirst31Characters) {
  // One character short of the limit, so whatever a case appends sits right at the cut.
  const std::string thirty(30, 'a');
  struct Case {
    std::string given;
    std::string kept;
  };
  // The limit counts characters, not bytes: 30 letters and one two-byte character are kept whole
  // as 32 bytes, and 29 letters with two of them as 33. Text of exactly 31 characters stays
  // unchanged.
  const Case cases[] = {
      {"", ""},
      {"Kelvoran auto trade", "Kelvoran auto trade"},
      {thirty + "b", thirty + "b"},
      {thirty + "bc", thirty + "b"},
      {"Kelvoran MULTIPLE_OPPOSITE_SIGNALS", "Kelvoran MULTIPLE_OPPOSITE_SIGN"},
      // A character of two bytes counts once and is never split.
      {thirty + "\xc3\xa9" + "z", thirty + "\xc3\xa9"},
      {std::string(29, 'a') + "\xc3\xa9\xc3\xa9\xc3\xa9", std::string(29, 'a') + "\xc3\xa9\xc3\xa9"},
      // A stray byte counts as one character.
      {thirty + "\xff" + "z", thirty + "\xff"},
  };
  for (const auto& item : cases) {
    EXPECT_EQ(terminal_comment(item.given), item.kept) << item.given;
  }
}

TEST_F(OrderFormTest, OrdersDealsAndPositionsKeepTheCutComment) {
  auto request = market_order("Step Index", ORDER_TYPE_BUY, 0.2);
  request.comment = "Kelvoran comment far longer than a terminal keeps";
  const std::string kept = "Kelvoran comment far longer tha";
  const auto ticket = open(request);
  EXPECT_EQ(terminal->positions_get(PositionFilter::of_ticket(ticket))->front().comment, kept);

  // Closes 0.1 of the 0.2 lots with a comment of its own, which must not replace the opening one.
  auto close = market_order("Step Index", ORDER_TYPE_SELL, 0.1);
  close.position = ticket;
  close.comment = "Kelvoran MULTIPLE_OPPOSITE_SIGNALS";
  ASSERT_EQ(terminal->order_send(close)->retcode, TRADE_RETCODE_DONE);
  const auto deals = terminal->history_deals_get_for_position(ticket);
  ASSERT_EQ(deals->size(), 2u);
  // Entry first, exit second; each deal keeps the comment of the request that made it, and the
  // orders below follow the same order.
  EXPECT_EQ(deals->at(0).comment, kept);
  EXPECT_EQ(deals->at(1).comment, std::string("Kelvoran MULTIPLE_OPPOSITE_SIGN"));
  const auto orders = terminal->history_orders_get(ticket);
  EXPECT_EQ(orders->at(0).comment, kept);
  EXPECT_EQ(orders->at(1).comment, std::string("Kelvoran MULTIPLE_OPPOSITE_SIGN"));
}

}  // namespace
}  // namespace kelvoran_trading::terminal::simulator
