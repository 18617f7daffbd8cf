/*
 * Checks how the gateway turns a risk percentage into a volume the broker accepts. risk_volume
 * takes that percentage of the account as a cash budget, divides it by the loss of one lot between
 * entry and stop, then applies the volume limits and the step. _one_lot_loss_cash supplies the
 * loss, from the terminal's calculation when that is usable and from tick values otherwise, while
 * normalize_volume puts a volume given directly within the limits and on the grid. Each test sets
 * its instrument before calling the gateway.
 */
#include <functional>
#include <limits>

#include "gateway_fixture.hpp"
#include "platform/errors.hpp"
#include "support/failure.hpp"

namespace kelvoran_trading::gateway::test {
namespace {

constexpr const char* kXauusd = "XAUUSD";

class SizingTest : public GatewayTest {
 protected:
  SizingTest() {
    // Leaves tick values as the source of the one-lot loss, so that instrument() decides it; a
    // test of the terminal's calculation has to switch it back on.
    fake->set_supports_order_calc_profit(false);
    fake->set_account(account(10000.0, 10000.0));
  }

  // A symbol whose one-lot loss over a distance of 1.0 is `loss_per_unit` (tick 0.01).
  void instrument(double loss_per_unit, double minimum = 0.01, double maximum = 100.0,
                  double step = 0.01) {
    // A distance of 1.0 holds 100 ticks of 0.01, hence the division: for 250.0 a tick is worth
    // 2.5, and 100 x 2.5 gives 250.0 back.
    fake->set_symbol_info(symbol(kXauusd, 0.01, loss_per_unit / 100.0, minimum, maximum, step));
  }

  static std::string failure(const std::function<void()>& call) { return testing::failure(call); }
};

TEST_F(SizingTest, VolumeFromCashRisk) {
  struct Case {
    double loss_per_unit;
    double maximum;
    double step;
    double risk_percent;
    double expected;
  };
  // The budget is 1 % of 10000, so 100 in each row, and the distance is 1.0. In the last row the
  // maximum 7.25 is 14.5 steps of 0.5, and the 14 whole steps make 7.0: rounding down keeps the
  // volume under the maximum.
  const Case cases[] = {
      {250.0, 100.0, 0.01, 1.0, 0.4},  // 100 / 250
      {1.0, 100.0, 0.01, 1.0, 10.0},   // 100 lots wanted: the absolute ceiling
      {1.0, 5.0, 0.01, 1.0, 5.0},      // the broker maximum when lower
      {1.0, 7.25, 0.5, 1.0, 7.0},      // ... put on the grid
  };
  for (const auto& test_case : cases) {
    instrument(test_case.loss_per_unit, 0.01, test_case.maximum, test_case.step);
    EXPECT_DOUBLE_EQ(gateway.risk_volume("xauusd", 2000.0, 1999.0, test_case.risk_percent),
                     test_case.expected)
        << test_case.loss_per_unit << " " << test_case.step;
  }
}

TEST_F(SizingTest, FloorWithoutToleranceLosesAStepJustBelowTheGrid) {
  // Raw volume exactly 0.3 in decimal terms: 0.3 / 0.1 is 2.9999999999999996 in doubles.
  fake->set_account(account(3000.0, 3000.0));
  // The budget of 30 over a loss of 100 per lot gives the raw 0.3. Floored to 2 steps of 0.1 it
  // becomes 0.2, which risks 20 instead of 30.
  instrument(100.0, 0.1, 100.0, 0.1);
  EXPECT_DOUBLE_EQ(gateway.risk_volume(kXauusd, 2000.0, 1999.0, 1.0), 0.2);
  EXPECT_DOUBLE_EQ(gateway.normalize_volume(kXauusd, 0.3), 0.3);  // the normaliser keeps it
}

TEST_F(SizingTest, MinimumLotMessage) {
  fake->set_account(account(1000.0, 1000.0));
  // The budget of 5.00 over 1000 per lot gives 0.005 lot, under the minimum of 0.01. Trading the
  // minimum would lose 0.01 x 1000 = 10.00, twice the risk asked for, so sizing refuses instead of
  // rounding up.
  instrument(1000.0);
  EXPECT_EQ(
      failure([&] { gateway.risk_volume(kXauusd, 2000.0, 1999.0, 0.5); }),
      "Lot minimum broker 0.01 impossible: perte au Stop Loss estimee 10.00 USD, superieure au "
      "budget risque 5.00 USD (0.5 % de l'equity). Ordre non envoye.");

  // With an empty account currency, the words "devise du compte" stand in its place.
  fake->set_account(account(1000.0, 1000.0, ""));
  EXPECT_EQ(
      failure([&] { gateway.risk_volume(kXauusd, 2000.0, 1999.0, 0.5); }),
      "Lot minimum broker 0.01 impossible: perte au Stop Loss estimee 10.00 devise du compte, "
      "superieure au budget risque 5.00 devise du compte (0.5 % de l'equity). Ordre non envoye.");
}

TEST_F(SizingTest, MinimumLotMessageAfterTheGridAndCeiling) {
  fake->set_account(account(1000.0, 1000.0));
  instrument(100.0, 0.1, 100.0, 0.25);  // raw 0.2 passes the minimum, the grid gives 0
  EXPECT_EQ(
      failure([&] { gateway.risk_volume(kXauusd, 2000.0, 1999.0, 2.0); }),
      "Lot minimum broker 0.1 impossible: perte au Stop Loss estimee 10.00 USD, superieure au "
      "budget risque 20.00 USD (2 % de l'equity). Ordre non envoye.");
}

TEST_F(SizingTest, RefusedInputs) {
  instrument(250.0);
  struct Case {
    double entry;
    double stop;
    double risk_percent;
    const char* message;
  };
  // The first two rows fail on the percentage alone, one too low and one too high. Other tests
  // here accept 0.5 to 2, so the exact bounds are not pinned. The third row has no distance to the
  // stop.
  const Case cases[] = {
      {2000.0, 1999.0, 0.05, "Calcul du volume indisponible"},
      {2000.0, 1999.0, 25.0, "Calcul du volume indisponible"},
      {2000.0, 2000.0, 1.0, "Valeur du point ou distance SL invalide"},
  };
  for (const auto& test_case : cases) {
    EXPECT_EQ(failure([&] {
                gateway.risk_volume(kXauusd, test_case.entry, test_case.stop, test_case.risk_percent);
              }),
              test_case.message);
  }
  EXPECT_EQ(failure([&] { gateway._one_lot_loss_cash(kXauusd, 2000.0, 2000.0); }),
            "Perte monetaire au Stop Loss indisponible");

  auto no_step = symbol(kXauusd, 0.01, 2.5, 0.01, 100.0, 0.0);
  fake->set_symbol_info(no_step);
  EXPECT_EQ(failure([&] { gateway.risk_volume(kXauusd, 2000.0, 1999.0, 1.0); }),
            "Pas de volume broker invalide");

  // The instrument still has its step of zero, yet the message is no longer the one about the
  // step: the missing account is reported first.
  fake->set_account(std::nullopt);
  EXPECT_EQ(failure([&] { gateway.risk_volume(kXauusd, 2000.0, 1999.0, 1.0); }),
            "Calcul du volume indisponible");
}

TEST_F(SizingTest, OneLotLossFromTickValues) {
  auto info = symbol(kXauusd, 0.0, 0.0);
  info.point = 0.01;                 // a tick size of zero falls back to the point
  info.trade_tick_value_loss = 0.0;  // a loss tick value of zero falls back to the tick value
  info.trade_tick_value = 0.1;
  fake->set_symbol_info(info);
  EXPECT_DOUBLE_EQ(gateway._one_lot_loss_cash(kXauusd, 100.0, 99.5), 5.0);  // 50 ticks x 0.1

  // With the loss tick value at zero and the tick value gone, nothing is left to price a tick. The
  // call must fail, because risk_volume divides by its result.
  info.trade_tick_value.reset();
  fake->set_symbol_info(info);
  EXPECT_EQ(failure([&] { gateway._one_lot_loss_cash(kXauusd, 100.0, 99.5); }),
            "Valeur du point ou distance SL invalide");
  EXPECT_EQ(failure([&] { gateway._one_lot_loss_cash("UNKNOWN", 100.0, 99.5); }),
            "Symbole indisponible");
}

TEST_F(SizingTest, OneLotLossPrefersTheTerminalCalculation) {
  fake->set_symbol_info(symbol(kXauusd, 0.01, 1.0));
  fake->set_supports_order_calc_profit(true);
  std::vector<int> types;
  // Gives a signed profit: a BUY from 2000 to 1990 makes (1990 - 2000) x 1 x 100 = -1000, which
  // the gateway returns as a loss of 1000. The side of the stop picks the type: below the entry is
  // a BUY, above it a SELL.
  fake->set_calc_profit([&](int type, const std::string&, double volume, double open,
                            double close) {
    types.push_back(type);
    return std::optional<double>((type == terminal::ORDER_TYPE_BUY ? close - open : open - close) *
                                 volume * 100.0);
  });
  EXPECT_DOUBLE_EQ(gateway._one_lot_loss_cash(kXauusd, 2000.0, 1990.0), 1000.0);
  EXPECT_DOUBLE_EQ(gateway._one_lot_loss_cash(kXauusd, 2000.0, 2010.0), 1000.0);
  EXPECT_EQ(types, (std::vector<int>{terminal::ORDER_TYPE_BUY, terminal::ORDER_TYPE_SELL}));

  // An unusable answer falls back to the tick values: 1000 ticks of 1.0.
  fake->set_calc_profit([](int, const std::string&, double, double, double) {
    return std::optional<double>(std::numeric_limits<double>::quiet_NaN());
  });
  EXPECT_DOUBLE_EQ(gateway._one_lot_loss_cash(kXauusd, 2000.0, 1990.0), 1000.0);
  fake->set_fault(FakeOperation::order_calc_profit, FakeFault::failure);
  EXPECT_DOUBLE_EQ(gateway._one_lot_loss_cash(kXauusd, 2000.0, 1990.0), 1000.0);
}

TEST_F(SizingTest, NormalizeVolume) {
  instrument(250.0, 0.01, 100.0, 0.01);
  // 25.0 is within the broker's maximum of 100 but is cut to the absolute ceiling of 10 lots.
  // 0.237 goes down to 0.23, where rounding to the nearest step would give 0.24.
  EXPECT_DOUBLE_EQ(gateway.normalize_volume(kXauusd, 25.0), 10.0);
  EXPECT_DOUBLE_EQ(gateway.normalize_volume(kXauusd, 0.237), 0.23);
  EXPECT_EQ(failure([&] { gateway.normalize_volume(kXauusd, 0.005); }),
            "Le plafond de volume est inferieur au volume minimum du broker");
  EXPECT_EQ(failure([&] { gateway.normalize_volume(kXauusd, 0.0); }), "Volume ou symbole invalide");
  EXPECT_EQ(failure([&] { gateway.normalize_volume(kXauusd, -1.0); }), "Volume ou symbole invalide");
  EXPECT_EQ(failure([&] { gateway.normalize_volume("UNKNOWN", 1.0); }),
            "Volume ou symbole invalide");
  // Without a step there is no grid to floor onto, so even a volume within the limits is refused.
  instrument(250.0, 0.01, 100.0, 0.0);
  EXPECT_EQ(failure([&] { gateway.normalize_volume(kXauusd, 1.0); }),
            "Pas de volume broker indisponible");
}

}  // namespace
}  // namespace kelvoran_trading::gateway::test
