// The catalogue a user of such a broker would recognise, and profits in the account currency.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "market_fixture.hpp"

namespace kelvoran_trading::terminal::simulator::testing {
namespace {

// Checks the symbol catalogue and the money arithmetic of the simulated market. Each test builds
// its own SimulatedMarket from the shared seed and origin, so tick prices are repeatable and no
// state passes between tests. The catalogue tests hold every spec to common rules, then compare
// ticks with those specs. The profit tests compare results with hand-worked sums, reading
// conversion rates from the same market at the same moment where a result depends on them.
TEST(Catalogue, ListsEveryFamilyWithConsistentProperties) {
  SimulatedMarket market(SEED, test_origin());
  std::set<std::string> names;
  for (const auto& spec : market.catalogue()) {
    SCOPED_TRACE(spec.name);
    EXPECT_TRUE(names.insert(spec.name).second) << "duplicate";
    // Compares addresses, not contents: find must point at the very element that catalogue
    // exposes, so both must share one store.
    EXPECT_EQ(market.find(spec.name), &spec);
    EXPECT_DOUBLE_EQ(spec.point, std::pow(10.0, -spec.digits));
    EXPECT_EQ(spec.tick_size, spec.point);
    EXPECT_GT(spec.contract_size, 0.0);
    EXPECT_GT(spec.volume_step, 0.0);
    EXPECT_LE(spec.volume_min, spec.volume_max);
    // The smallest volume must be a whole number of steps. The tolerance is needed because decimal
    // fractions divide inexactly: 0.3 / 0.1 gives 2.9999999999999996, not 3.
    const double steps = spec.volume_min / spec.volume_step;
    EXPECT_NEAR(steps, std::round(steps), 1e-9) << "volume_min off the grid";
    // Spreads are counted in points, so a minimum of 1 keeps the ask above the bid.
    EXPECT_GE(spec.spread_min, 1);
    EXPECT_LE(spec.spread_min, spec.spread_max);
    const bool weekdays = spec.family == SymbolFamily::forex || spec.family == SymbolFamily::metal ||
                          spec.family == SymbolFamily::stock_index;
    EXPECT_EQ(spec.hours, weekdays ? TradingHours::weekdays : TradingHours::always_open);
    EXPECT_FALSE(spec.currency_profit.empty());
  }
  for (const char* name :
       {"Volatility 10 Index", "Volatility 25 Index", "Volatility 50 Index", "Volatility 75 Index",
        "Volatility 100 Index", "Volatility 10 (1s) Index", "Volatility 25 (1s) Index",
        "Volatility 50 (1s) Index", "Volatility 75 (1s) Index", "Volatility 100 (1s) Index",
        "Boom 300 Index", "Boom 500 Index", "Boom 1000 Index", "Crash 300 Index",
        "Crash 500 Index", "Crash 1000 Index", "Step Index", "Jump 10 Index", "Jump 25 Index",
        "Jump 50 Index", "Jump 75 Index", "Jump 100 Index", "EURUSD", "GBPUSD", "USDJPY",
        "AUDUSD", "USDCAD", "EURJPY", "XAUUSD", "XAGUSD", "US30", "NAS100", "GER40", "BTCUSD",
        "ETHUSD"}) {
    EXPECT_TRUE(names.count(name)) << name;
  }
  // The list above holds 35 distinct names, so this count also rules out extra symbols. A new
  // symbol needs both a list entry and a higher count.
  EXPECT_EQ(names.size(), 35U);
  EXPECT_EQ(market.find("EURUSD")->digits, 5);
  EXPECT_EQ(market.find("XAUUSD")->digits, 2);
  EXPECT_EQ(market.find("Volatility 75 Index")->digits, 4);
  EXPECT_EQ(market.find("USDJPY")->currency_profit, "JPY");
  EXPECT_EQ(market.find("EURUSD"), market.find(std::string("EURUSD")));
  EXPECT_EQ(market.find("Unknown"), nullptr);
}

TEST(Catalogue, OpeningPricesAndSpreadsLookLikeTheRealMarkets) {
  SimulatedMarket market(SEED, test_origin());
  // Monday 2025-02-03 00:00:30: every market is open.
  const auto monday = test_origin() + std::chrono::days{2} + 30s;
  const auto eurusd = *market.last_tick("EURUSD", monday);
  EXPECT_NEAR(eurusd.bid, 1.085, 0.01);
  // The bid must be exactly the double nearest to a five-decimal price: 1.08512 scales to 108512
  // and divides back to the same value.
  EXPECT_EQ(eurusd.bid, std::round(eurusd.bid * 1e5) / 1e5);
  const auto volatility = *market.last_tick("Volatility 75 Index", monday);
  EXPECT_GT(volatility.bid, 100000.0);
  EXPECT_LT(volatility.bid, 999999.0);
  for (const auto& spec : market.catalogue()) {
    SCOPED_TRACE(spec.name);
    for (const auto& tick : collect_ticks(market, spec.name, monday, monday + 2min)) {
      // Rounding removes the noise of subtracting two doubles: 1.08512 - 1.08500 over a point of
      // 0.00001 is only close to 12.
      const double spread = std::round((tick.ask - tick.bid) / spec.point);
      ASSERT_GE(spread, spec.spread_min);
      ASSERT_LE(spread, spec.spread_max);
    }
  }
}

struct ProfitCase {
  const char* symbol;
  TradeSide side;
  double volume;
  double open;
  double close;
  double expected;  // in USD; NAN when it depends on another symbol's price
};

class ProfitInUsd : public ::testing::TestWithParam<ProfitCase> {};

TEST_P(ProfitInUsd, ConvertsToTheAccountCurrency) {
  const ProfitCase& profit_case = GetParam();
  SimulatedMarket market(SEED, test_origin());
  const auto at = test_origin() + std::chrono::days{40};
  const auto profit = market.profit(profit_case.symbol, profit_case.side, profit_case.volume,
                                    profit_case.open, profit_case.close, at);
  // Stops here when there is no profit, because the next line dereferences it.
  ASSERT_TRUE(profit);
  EXPECT_NEAR(*profit, profit_case.expected, 1e-6);
}

// The sums are contract size x volume x price move, negated for a sell: 0.5 lots of EURUSD over
// 0.00100 is 0.5 x 100000 x 0.001 = 50, hence -50. Pairs quoted against USD divide by the trade's
// own closing price, so no simulated rate enters: 10000 JPY / 150.1 is about 66.62 USD.
INSTANTIATE_TEST_SUITE_P(
    Symbols, ProfitInUsd,
    ::testing::Values(ProfitCase{"EURUSD", TradeSide::buy, 1.0, 1.08500, 1.08600, 100.0},
                      ProfitCase{"EURUSD", TradeSide::sell, 0.5, 1.08500, 1.08600, -50.0},
                      ProfitCase{"USDJPY", TradeSide::buy, 1.0, 150.000, 150.100,
                                 100000.0 * 0.1 / 150.1},
                      ProfitCase{"USDCAD", TradeSide::sell, 2.0, 1.36000, 1.35000,
                                 2.0 * 100000.0 * 0.01 / 1.35},
                      ProfitCase{"XAUUSD", TradeSide::buy, 0.1, 2000.00, 2010.00, 100.0},
                      ProfitCase{"Volatility 75 Index", TradeSide::sell, 0.01, 400000.0,
                                 401000.0, -10.0},
                      ProfitCase{"Boom 1000 Index", TradeSide::buy, 0.2, 13000.0, 13012.5, 2.5}));

TEST(Profit, CrossesConvertThroughTheCurrentRate) {
  SimulatedMarket market(SEED, test_origin());
  const auto at = test_origin() + std::chrono::days{40} + 3h;  // a Wednesday
  // Rates must be read at the same moment that is passed to the calls below, or the expected
  // values would use another price.
  const double usdjpy = market.last_tick("USDJPY", at)->bid;
  const double eurusd = market.last_tick("EURUSD", at)->bid;
  // Neither leg of EURJPY is USD, so the 10000 JPY gained is divided by the simulated USDJPY bid.
  // The EUR profit of GER40 below is multiplied by EURUSD instead.
  EXPECT_NEAR(*market.profit("EURJPY", TradeSide::buy, 1.0, 160.0, 160.1, at),
              100000.0 * 0.1 / usdjpy, 1e-6);
  EXPECT_NEAR(*market.profit("GER40", TradeSide::buy, 1.0, 18000.0, 18010.0, at), 10.0 * eurusd,
              1e-9);
  EXPECT_NEAR(*market.tick_value("EURUSD", at), 1.0, 1e-9);
  // One tick earns 100000 x 0.001 = 100 JPY. The wider tolerance absorbs a slightly different
  // rate: near 150, a shift of 0.02 changes the result by about 0.0001.
  EXPECT_NEAR(*market.tick_value("USDJPY", at), 100000.0 * 0.001 / usdjpy, 1e-3);
  // Margin is converted at the price passed in, not the simulated rate: 100000 x 1.1 / 500 = 220.
  // For USDJPY the base is already USD, so the price drops out and 100000 / 500 = 200 remains.
  EXPECT_NEAR(*market.margin("EURUSD", 1.0, 1.1, 500, at), 220.0, 1e-9);
  EXPECT_NEAR(*market.margin("USDJPY", 1.0, usdjpy, 500, at), 200.0, 1e-9);
  EXPECT_NEAR(*market.margin("GER40", 1.0, 18000.0, 100, at), 180.0 * eurusd, 1e-9);
}

TEST(Profit, AbsentWithoutSymbolOrRate) {
  SimulatedMarket market(SEED, test_origin());
  const auto at = test_origin() + std::chrono::days{40};
  EXPECT_FALSE(market.profit("Unknown", TradeSide::buy, 1.0, 1.0, 2.0, at));
  // No catalogue symbol involves CHF, so there is no rate to convert with and the result must be
  // absent rather than a guess.
  EXPECT_FALSE(market.to_account_currency("CHF", 1.0, at));
  // The leverage divides the margin, so zero must give no answer instead of an infinite one.
  EXPECT_FALSE(market.margin("EURUSD", 1.0, 1.1, 0, at));
  // Before the origin there is no EURUSD rate to convert a GER40 profit with.
  EXPECT_FALSE(market.profit("GER40", TradeSide::buy, 1.0, 1.0, 2.0, test_origin() - 1h));
}

}  // namespace
}  // namespace kelvoran_trading::terminal::simulator::testing
