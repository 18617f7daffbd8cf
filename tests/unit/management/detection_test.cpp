/*
 * Checks when market data invalidates an open trade, and how far price has run for and against it
 * since entry. The detection tests build a scenario from stock buy or sell fields, pass candles
 * and flags as JSON, and compare the signals, severity, reason and action returned. The pivot,
 * higher-low and engulfing helpers are also called directly on short candle series. One manual
 * clock per test feeds both the scenarios and the detection, so results do not depend on when the
 * tests run.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "scenario_fixtures.hpp"
#include "platform/errors.hpp"

namespace kelvoran_trading::management {
namespace {

using nlohmann::json;
using test::buy_fields;
using test::closes;
using test::lows_highs;
using test::sell_fields;

class DetectionTest : public ::testing::Test {
 protected:
  testing::ManualClock clock;

  TradeScenario scenario(TradeScenarioFields fields) { return TradeScenario(std::move(fields), clock); }
  InvalidationResult detect(const TradeScenario& s, const json& market, InvalidationOptions options = {}) {
    return detect_trade_invalidation(s, market, clock, options);
  }
};

TEST_F(DetectionTest, PivotsAllowTiesButNotFlatRuns) {
  // The tied lows of 3 at indexes 2 and 3 both count, as each still has higher lows near it; the
  // flat highs give no HIGH pivot.
  const auto pivots = find_confirmed_pivots(lows_highs({6, 5, 3, 3, 5, 6}, {9, 9, 9, 9, 9, 9}), clock);
  ASSERT_EQ(pivots.size(), 2u);
  EXPECT_EQ(pivots[0].index, 2);
  EXPECT_EQ(pivots[1].index, 3);
  EXPECT_EQ(pivots[0].kind, "LOW");
  EXPECT_TRUE(find_confirmed_pivots(lows_highs({4, 4, 4, 4, 4, 4}, {9, 9, 9, 9, 9, 9}), clock).empty());
  // The low of 3 has only one candle after it, so it is not confirmed yet.
  EXPECT_TRUE(find_confirmed_pivots(lows_highs({6, 5, 3, 5}, {9, 9, 9, 9}), clock).empty());
  EXPECT_THROW(find_confirmed_pivots(json::array(), clock, 0, 2), platform::ValidationError);

  // One candle can be both; HIGH comes first at the same position.
  const auto both = find_confirmed_pivots(lows_highs({5, 5, 3, 5, 5}, {9, 9, 12, 9, 9}), clock);
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[0].kind, "HIGH");
  EXPECT_EQ(both[1].kind, "LOW");
}

TEST_F(DetectionTest, HigherLowAndLowerHigh) {
  // The pivot lows are 3 at index 2 and 3.5 at index 6; the later, higher one is returned.
  const auto rising = closed_candles(lows_highs({5, 4, 3, 4, 5, 4, 3.5, 4, 5}, {9, 9, 9, 9, 9, 9, 9, 9, 9}), clock);
  const auto higher_low = confirmed_higher_low(rising);
  ASSERT_TRUE(higher_low.has_value());
  EXPECT_EQ(higher_low->price, 3.5);
  EXPECT_FALSE(confirmed_lower_high(rising).has_value());
}

TEST_F(DetectionTest, NoCandlesHoldsWithTheHardStop) {
  const auto result = detect(scenario(buy_fields()), json::object());
  EXPECT_FALSE(result.invalidated());
  EXPECT_EQ(result.reason(), "MARKET_DATA_UNAVAILABLE_HARD_SL_RETAINED");
  EXPECT_EQ(result.recommended_action(), "HOLD");
  // The option is checked even with no candles to judge, so 0 throws instead of giving the hold
  // above.
  EXPECT_THROW(detect(scenario(buy_fields()), json::object(), {.minimum_opposite_signals = 0}),
               platform::ValidationError);
}

TEST_F(DetectionTest, LevelBreaksAreStrongUnlessTheCloseOptionsAreOff) {
  TradeScenarioFields fields = buy_fields();
  fields.invalidation_level = 99.0;
  fields.protected_structure_level = 99.5;
  // The last close, 98.8, is below both levels, 99.0 and 99.5. With the default options the
  // invalidation level decides alone, so the count is 1, not 2.
  const json market = {{"M5", closes({100.5, 100.2, 98.8})}};
  const auto strong = detect(scenario(fields), market);
  EXPECT_EQ(strong.severity(), "HIGH");
  EXPECT_EQ(strong.recommended_action(), "CLOSE");
  EXPECT_EQ(strong.reason(), "INVALIDATION_LEVEL_BROKEN");
  EXPECT_EQ(strong.opposite_signals_count(), 1);

  const auto counted = detect(scenario(fields), market,
                              {.close_on_structure_break = false, .close_on_invalidation_level = false});
  EXPECT_EQ(counted.signals(), (std::vector<std::string>{"INVALIDATION_LEVEL_BROKEN", "PROTECTED_STRUCTURE_BROKEN"}));
  EXPECT_EQ(counted.severity(), "MEDIUM");
  EXPECT_EQ(counted.recommended_action(), "REDUCE");
  EXPECT_EQ(counted.reason(), "MULTIPLE_OPPOSITE_SIGNALS");

  const auto below_minimum = detect(scenario(fields), market,
                                    {.minimum_opposite_signals = 3, .close_on_structure_break = false,
                                     .close_on_invalidation_level = false});
  // This reason also covers a count above one that misses the minimum: here 2 signals against 3.
  EXPECT_EQ(below_minimum.reason(), "SINGLE_OPPOSITE_SIGNAL");
  EXPECT_EQ(below_minimum.recommended_action(), "HOLD");
  EXPECT_EQ(below_minimum.opposite_signals_count(), 2);
}

TEST_F(DetectionTest, OrderBlockAndOppositeBosCloseAtOnce) {
  TradeScenarioFields fields = sell_fields();
  fields.order_block = std::vector<double>{100.5, 101.0};
  const auto block = detect(scenario(fields), json{{"M5", closes({100.0, 101.2})}});
  EXPECT_EQ(block.reason(), "STRUCTURE_INVALIDATED");
  EXPECT_EQ(block.signals(), (std::vector<std::string>{"ENTRY_ORDER_BLOCK_BROKEN"}));

  // The closes edge up, so the flag alone decides; the text "yes" counts as true.
  const auto bos = detect(scenario(buy_fields()), json{{"M5", closes({100.0, 100.1})},
                                                       {"signals", json{{"bos_bearish_confirmed", "yes"}}}});
  EXPECT_EQ(bos.reason(), "OPPOSITE_BOS");
  EXPECT_EQ(bos.recommended_action(), "CLOSE");
}

TEST_F(DetectionTest, MomentumCountsOnceAndNeedsFourFallingCloses) {
  const TradeScenario buy = scenario(buy_fields());
  EXPECT_EQ(detect(buy, json{{"M5", closes({103, 102, 102, 101})}}).opposite_signals_count(), 0);
  // The four falling closes and the flag both report lost momentum, yet give one signal.
  const auto falling = detect(buy, json{{"M5", closes({103, 102, 101, 100.5})}, {"momentum_reversal_confirmed", true}});
  EXPECT_EQ(falling.signals(), (std::vector<std::string>{"MOMENTUM_LOSS"}));
  EXPECT_EQ(falling.reason(), "SINGLE_OPPOSITE_SIGNAL");
}

TEST_F(DetectionTest, SoftSignalsAddUpToClose) {
  // Flag names match despite capitals and hyphens, and "BUY" and "BULLISH" both read as a trend
  // against the sell.
  const json market = {{"M5", closes({100.5, 101, 101.5})},
                       {"analysis", json{{"ema_reversal_confirmed", true}, {"RSI-divergence-confirmed", "true"}}},
                       {"trends", json{{"M5", "BUY"}, {"M15", "BULLISH"}}}};
  const auto result = detect(scenario(sell_fields()), market);
  EXPECT_EQ(result.signals(), (std::vector<std::string>{"EMA_REVERSAL", "RSI_DIVERGENCE", "M5_M15_REVERSAL"}));
  EXPECT_EQ(result.severity(), "HIGH");
  EXPECT_EQ(result.recommended_action(), "CLOSE");

  json ranging = market;
  // M5 alone is not a reversal: without M15 agreeing, only the two flags count.
  ranging["trends"]["M15"] = "RANGE";
  EXPECT_EQ(detect(scenario(sell_fields()), ranging).opposite_signals_count(), 2);
}

TEST_F(DetectionTest, OppositeEngulfing) {
  // The second body, 101.1 down to 99.9, covers the first, 100 up to 101: a bearish engulfing,
  // which opposes a buy only.
  const json buy_side = json::array({test::row(0, 100, 101.2, 99.8, 101), test::row(1, 101.1, 101.3, 99.5, 99.9)});
  EXPECT_TRUE(internal::_opposite_engulfing("BUY", closed_candles(buy_side, clock)));
  EXPECT_FALSE(internal::_opposite_engulfing("SELL", closed_candles(buy_side, clock)));
  EXPECT_EQ(detect(scenario(buy_fields()), json{{"M1", buy_side}}).signals(),
            (std::vector<std::string>{"OPPOSITE_ENGULFING"}));
}

TEST_F(DetectionTest, ExcursionsSinceEntryNeverDecrease) {
  TradeScenarioFields fields = buy_fields();
  fields.entered_at = clock.utc_now() + std::chrono::minutes(1);
  const json market = {{"M1", json::array({test::row(0, 90, 110, 80, 95),  // before entry: ignored
                                           test::row(1, 100, 103, 99.5, 101), test::row(2, 101, 102.5, 99, 102)})}};
  const ExcursionMetrics metrics = calculate_excursions(scenario(fields), market, clock);
  // From an entry at 100, the best run is 103 - 100 = 3.0 and the worst 100 - 99 = 1.0. With a
  // risk of 2.0 these are 1.5 and 0.5 R, and the last close of 102 stands at 1.0 R. The ignored
  // candle would have given 10 and 20.
  EXPECT_EQ(metrics, (ExcursionMetrics{3.0, 1.0, 1.5, 0.5, 1.0, 102.0}));

  fields.mfe = 4.0;
  const TradeScenario updated = update_scenario_excursions(scenario(fields), market, clock);
  // The stored 4.0 beats the 3.0 measured, and its R value follows: 4.0 / 2.0 = 2.0.
  EXPECT_EQ(updated.mfe(), 4.0);
  EXPECT_EQ(updated.mfe_r(), 2.0);

  const ExcursionMetrics none = calculate_excursions(scenario(fields), json{{"M1", json::array()}}, clock);
  EXPECT_EQ(none, (ExcursionMetrics{4.0, 0.0, 0.0, 0.0, 0.0, 100.0}));
}

}  // namespace
}  // namespace kelvoran_trading::management
