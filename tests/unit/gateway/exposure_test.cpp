/*
 * Checks how the gateway turns a scripted list of open positions into a risk percentage, and how
 * it counts, names and sides the automatic ones. The fixture sets the account and the tick values;
 * a test then scripts positions or a fault and compares the answers, or the text of the failure.
 * Two readings of an absent position list are kept apart: the automatic queries take it as no
 * positions by default, while the total, the aggregate risk and queries given
 * AbsentPositions::fail report an error. A fault given to set_fault stays in force for the later
 * calls of the same test.
 */
#include "gateway_fixture.hpp"
#include "platform/errors.hpp"
#include "support/failure.hpp"

namespace kelvoran_trading::gateway::test {
namespace {

class ExposureTest : public GatewayTest {
 protected:
  ExposureTest() {
    // Without the terminal's own profit calculation a loss follows from tick size and tick value
    // alone, so the expected percentages below can be worked out by hand.
    fake->set_supports_order_calc_profit(false);
    fake->set_account(account(10000.0, 10000.0));
    fake->set_symbols({{"EURUSD", true}, {"XAUUSD", true}, {"Volatility 75 Index", true}});
    // One lot loses 100 per unit of price on XAUUSD (tick 0.01 worth 1.0).
    fake->set_symbol_info(symbol("XAUUSD", 0.01, 1.0));
    fake->set_symbol_info(symbol("EURUSD", 0.00001, 1.0));
  }

  static std::string failure(const std::function<void()>& call) { return testing::failure(call); }
};

// 500 + 300 lost on an equity of 10000 gives 8 percent. The manual position counts like the
// automatic ones, and the third adds nothing: with no volume, its missing stop does not count as
// the whole equity.
TEST_F(ExposureTest, AggregateRiskAddsTheStopLossOfEveryPosition) {
  fake->set_positions({
      position(1, "XAUUSD", kAuto, terminal::POSITION_TYPE_BUY, 0.5, 2000.0, 1990.0),     // 500
      position(2, "XAUUSD", kManual, terminal::POSITION_TYPE_SELL, 1.0, 2000.0, 2003.0),  // 300
      position(3, "XAUUSD", kAuto, terminal::POSITION_TYPE_BUY, 0.0, 2000.0, 0.0),  // no volume
  });
  EXPECT_DOUBLE_EQ(gateway.aggregate_open_risk_percent(), 8.0);
}

// The position under test counts for 100 percent whatever its volume of 0.1, and the normal one
// beside it adds 0.5 * 10 * 100 = 500, or 5 percent. The sum of 105 shows that the result is not
// capped at 100 and that the other positions are still added.
TEST_F(ExposureTest, PositionWithoutUsableStopCountsTheWholeEquity) {
  struct Case {
    const char* symbol;
    double open;
    double stop;
  };
  // The third stop is 2000.0000002, a hair above the open price, so a plain equality test would
  // miss it and count almost no risk.
  const Case cases[] = {
      {"XAUUSD", 2000.0, 0.0},                   // no stop
      {"XAUUSD", 0.0, 1990.0},                   // no open price
      {"XAUUSD", 2000.0, 2000.0 * (1 + 1e-10)},  // stop on the open price
      {"UNKNOWN", 2000.0, 1990.0},               // its loss cannot be priced
  };
  for (const auto& test_case : cases) {
    fake->set_positions(
        {position(1, test_case.symbol, kAuto, terminal::POSITION_TYPE_BUY, 0.1, test_case.open,
                  test_case.stop),
         position(2, "XAUUSD", kAuto, terminal::POSITION_TYPE_BUY, 0.5, 2000.0, 1990.0)});
    EXPECT_DOUBLE_EQ(gateway.aggregate_open_risk_percent(), 105.0)
        << test_case.symbol << test_case.stop;
  }
}

// The absent position list stays in force throughout, yet the later messages differ: the account
// is checked first, then its equity, and only then the positions.
TEST_F(ExposureTest, AggregateRiskFailures) {
  fake->set_fault(FakeOperation::positions_get, FakeFault::absent);
  EXPECT_EQ(failure([&] { gateway.aggregate_open_risk_percent(); }), "Positions MT5 indisponibles");
  fake->set_account(account(1000.0, 0.0));
  EXPECT_EQ(failure([&] { gateway.aggregate_open_risk_percent(); }), "Equity invalide");
  fake->set_account(std::nullopt);
  EXPECT_EQ(failure([&] { gateway.aggregate_open_risk_percent(); }), "Compte MT5 indisponible");
}

TEST_F(ExposureTest, PositionCounters) {
  fake->set_positions({
      position(1, "XAUUSD", kAuto, terminal::POSITION_TYPE_SELL),
      position(2, "EURUSD", kManual, terminal::POSITION_TYPE_BUY),
      position(3, "Volatility 75 Index", kAuto, terminal::POSITION_TYPE_BUY),
      position(4, "XAUUSD", kAuto, terminal::POSITION_TYPE_BUY),
      position(5, "XAUUSD", kAuto, terminal::POSITION_TYPE_SELL),
      position(6, "XAUUSD", kAuto, 5),  // neither side
  });
  // Ticket 6 has a type that is neither BUY nor SELL but still counts as an automatic position;
  // only the sides leave it out.
  EXPECT_EQ(gateway.auto_position_count(), 5);
  // Symbols are matched loosely: case and separators are ignored, and "volatility 75" finds
  // "Volatility 75 Index".
  EXPECT_EQ(gateway.auto_position_count("xau-usd"), 4);
  EXPECT_EQ(gateway.auto_position_count("EURUSD"), 0);
  EXPECT_TRUE(gateway.has_auto_position("volatility 75"));
  EXPECT_FALSE(gateway.has_auto_position("EURUSD"));
  EXPECT_EQ(gateway.total_position_count(), 6);
  // Symbols and sides are listed once each, in the order in which the positions first show them.
  EXPECT_EQ(gateway.auto_position_symbols(),
            (std::vector<std::string>{"XAUUSD", "Volatility 75 Index"}));
  EXPECT_EQ(gateway.auto_position_sides("xauusd"), (std::vector<std::string>{"SELL", "BUY"}));

  fake->set_fault(FakeOperation::positions_get, FakeFault::absent);
  EXPECT_EQ(gateway.auto_position_count(), 0);
  EXPECT_TRUE(gateway.auto_position_symbols().empty());
  EXPECT_TRUE(gateway.auto_position_sides("XAUUSD").empty());
  EXPECT_EQ(failure([&] { gateway.total_position_count(); }), "Positions MT5 indisponibles");
}

// With kFail an answered list gives the usual counts, and an empty one still gives zero. Only an
// absent answer is an error, so a caller can tell "none open" from "not known".
TEST_F(ExposureTest, CountsForAGuardFailOnAnAbsentAnswer) {
  constexpr auto kFail = AbsentPositions::fail;
  fake->set_positions({
      position(1, "XAUUSD", kAuto, terminal::POSITION_TYPE_SELL),
      position(2, "EURUSD", kManual, terminal::POSITION_TYPE_BUY),
      position(3, "Volatility 75 Index", kAuto, terminal::POSITION_TYPE_BUY),
  });
  EXPECT_EQ(gateway.auto_position_count("", kFail), 2);
  EXPECT_EQ(gateway.auto_position_count("xau usd", kFail), 1);
  EXPECT_EQ(gateway.auto_position_count("EURUSD", kFail), 0);
  EXPECT_EQ(gateway.auto_position_symbols(kFail),
            (std::vector<std::string>{"XAUUSD", "Volatility 75 Index"}));

  fake->set_positions({});
  EXPECT_EQ(gateway.auto_position_count("XAUUSD", kFail), 0);
  EXPECT_TRUE(gateway.auto_position_symbols(kFail).empty());

  fake->set_fault(FakeOperation::positions_get, FakeFault::absent);
  EXPECT_EQ(failure([&] { gateway.auto_position_count("XAUUSD", kFail); }), "Positions MT5 indisponibles");
  EXPECT_EQ(failure([&] { gateway.auto_position_count("", kFail); }), "Positions MT5 indisponibles");
  EXPECT_EQ(failure([&] { gateway.auto_position_symbols(kFail); }), "Positions MT5 indisponibles");
}

}  // namespace
}  // namespace kelvoran_trading::gateway::test
