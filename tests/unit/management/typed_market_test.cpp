/*
 * Holds typed market data to the same behaviour as the loose JSON form that the management
 * functions also accept. The same bars, trends and flags are supplied in both forms, and the
 * resulting plans and invalidation results must be equal. The other tests cover the typed reader
 * itself: when a faulty row is reported, which entry answers for a timeframe, and how names of
 * trends and flags are matched.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include <nlohmann/json.hpp>

#include "platform/errors.hpp"
#include "scenario_fixtures.hpp"
#include "support/failure.hpp"

namespace kelvoran_trading::management {
namespace {

using nlohmann::json;
using test::buy_fields;
using test::closes;
using test::row;

// Gives each test its own clock, used both to build candles and to evaluate scenarios, so the two
// share one notion of the current time.
class TypedMarketTest : public ::testing::Test {
 protected:
  testing::ManualClock clock;

  // Returns the error message of the call, or "no failure" when it returns normally, so success
  // can be compared as text too.
  static std::string failure(const std::function<void()>& call) { return testing::failure(call); }
};

// Bars moving up then falling back: pivots, a momentum loss and an engulfing candle for a BUY.
market::MarketMap falling_back_bars(const platform::Clock& clock) {
  // The M5 closes peak at 105 and end at 101; the M1 closes peak at 102 and end at 100.9.
  const std::vector<double> m5 = {100, 101, 102, 101, 103, 104, 103, 105, 104, 103, 102, 101};
  const std::vector<double> m1 = {100, 100.5, 101, 101.5, 102, 101.8, 101.2, 100.9};
  market::MarketMap bars;
  bars["M5"] = closed_candles(closes(m5, -60), clock);
  bars["M15"] = closed_candles(closes({99, 100, 101, 102, 103, 102}, -120), clock);
  bars["M1"] = closed_candles(closes(m1, -8), clock);
  return bars;
}

TEST_F(TypedMarketTest, TypedBarsGiveTheSamePlanAsTheirLooseRows) {
  const auto bars = falling_back_bars(clock);
  TradeScenarioFields fields = buy_fields();
  fields.entered_at = clock.utc_now() - std::chrono::minutes(10);
  fields.support_level.reset();
  const TradeScenario scenario(fields, clock);

  // The cases vary both the market and the options. One gives the M15 trend as "SELL" instead of
  // "BEARISH", so both forms must treat that word alike.
  const struct {
    const char* name;
    const char* m5_trend;
    const char* m15_trend;
    bool opposite_choch;
    ManagementOptions options;
  } cases[] = {
      {"defaults", "BULLISH", "RANGE", false, {}},
      {"reversal against the trade", "BEARISH", "SELL", true, {}},
      {"higher minimum", "BEARISH", "BEARISH", true, {.minimum_opposite_signals = 4}},
      {"no early exit", "BEARISH", "BEARISH", true, {.use_early_exit = false}},
  };
  for (const auto& item : cases) {
    // Both forms start from the same bars and then receive the same trends and flags, by key here
    // and by setter below. A value added to one side must be added to the other, or the comparison
    // loses its meaning.
    ManagementMarket loose = market_from_map(bars);
    loose["trends"] = {{"M5", item.m5_trend}, {"M15", item.m15_trend}};
    loose["opposite_bos_confirmed"] = false;
    loose["opposite_choch_confirmed"] = item.opposite_choch;
    TypedMarket typed(bars);
    typed.set_trend("M5", item.m5_trend);
    typed.set_trend("M15", item.m15_trend);
    typed.set_flag("opposite_bos_confirmed", false);
    typed.set_flag("opposite_choch_confirmed", item.opposite_choch);

    const TradeManagementPlan from_loose = manage_open_position(scenario, loose, clock, item.options);
    EXPECT_EQ(manage_open_position(scenario, typed, clock, item.options), from_loose) << item.name;
    // Detection runs without the case's options, so only the trends and the CHoCH flag vary here.
    EXPECT_EQ(detect_trade_invalidation(scenario, typed, clock),
              detect_trade_invalidation(scenario, loose, clock))
        << item.name;
  }
}

TEST_F(TypedMarketTest, ABadRowFailsOnlyWhenItsTimeframeIsRead) {
  json bad_rows = json::array({row(0, 1.0, 1.4, 0.5, 1.5)});  // high below the close
  const json loose = {{"M5", closes({100, 101, 102})}, {"H1", bad_rows}};
  // Parsing succeeds despite the bad H1 row. The M5 candles stay readable, and the error appears
  // only when H1 is requested.
  const TypedMarket typed = TypedMarket::parse(loose, clock);
  EXPECT_EQ(typed.candles("M5").size(), 3u);
  EXPECT_EQ(failure([&] { typed.candles("H1"); }), "OHLC incoherent");

  // Argument checks still come before candle failures; a plan over good timeframes never fails.
  const TradeScenario scenario(buy_fields(), clock);
  const json only_bad = {{"M1", bad_rows}};
  EXPECT_EQ(
      failure([&] { detect_trade_invalidation(scenario, only_bad, clock, {.minimum_opposite_signals = 0}); }),
      "minimum_opposite_signals doit etre positif");
  EXPECT_EQ(failure([&] { manage_open_position(scenario, only_bad, clock); }), "OHLC incoherent");
  // The loose data still contains the bad H1 row, so this also shows that the plan does not read
  // H1 for this input.
  EXPECT_EQ(failure([&] { manage_open_position(scenario, loose, clock); }), "no failure");
}

TEST_F(TypedMarketTest, LookupOrderOfTimeframes) {
  // The two series differ in length so that the size alone tells which entry was chosen: 1 for
  // this one, 2 for the next.
  const json one = json::array({row(0, 1, 2, 0.5, 1.5)});
  const json two = closes({1, 2});
  const struct {
    const char* name;
    json loose;
    const char* timeframe;
    // For a missing M1, a plain M5 list answers, ahead of M15, giving 2 candles. An M5 entry
    // wrapped in an object does not, giving 0. Text under "M5" is passed over in favour of the
    // list under "m5".
    std::size_t expected;
  } cases[] = {
      {"'candles' before 'timeframes'", {{"candles", one}, {"timeframes", {{"M5", two}}}}, "M5", 1},
      {"wrapped entry under its own name", {{"M5", {{"candles", two}}}}, "M5", 2},
      {"a wrapped entry is no fallback", {{"M5", {{"candles", two}}}}, "M1", 0},
      {"a plain entry is", {{"M15", one}, {"M5", two}}, "M1", 2},
      {"a non-sequence candidate is skipped", {{"M5", "text"}, {"m5", one}}, "M5", 1},
  };
  for (const auto& item : cases)
    EXPECT_EQ(TypedMarket::parse(item.loose, clock).candles(item.timeframe).size(), item.expected)
        << item.name;
}

TEST_F(TypedMarketTest, ProducersFlagsAndTrendsReadLikeLooseOnes) {
  TypedMarket typed(market::MarketMap{{"M5", closed_candles(closes({1, 2}), clock)}});
  typed.set_trend("M5", "bearish");
  typed.set_flag("opposite_bos_confirmed", true);
  EXPECT_EQ(typed.trend("M5"), "BEARISH");
  EXPECT_EQ(typed.trend("m5"), "BEARISH");  // the upper-cased name stands in
  // A trend that was not set reads as empty text, and an unset flag reads as false, rather than
  // raising an error.
  EXPECT_EQ(typed.trend("M15"), "");
  // Flag names match regardless of case and of hyphens in place of underscores.
  EXPECT_TRUE(typed.flag({"Opposite-BOS-Confirmed"}));
  EXPECT_FALSE(typed.flag({"opposite_choch_confirmed"}));
  EXPECT_EQ(typed.candles("M1").size(), 2u);  // the M5 fallback
}

}  // namespace
}  // namespace kelvoran_trading::management
