/*
 * Exercises the systematic strategy from its parts up to whole plans: the indicator series, the
 * choice of profile, the M15 break of structure, the waiting plan, then evaluate itself.
 * Evaluation passes through gates in a fixed order: an M15 break sets the side, M5 momentum
 * confirms it, an M1 candle triggers it, and the levels must leave some risk. A failed gate ends
 * in a waiting plan that keeps the reasons gathered so far. The evaluation tests mostly start from
 * buy_market, which passes every gate, and spoil one timeframe at a time.
 */
#include "market/systematic_strategy.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "market/indicators.hpp"
#include "market_builder.hpp"

namespace kelvoran_trading::market {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using testing::bars_from_closes;
using testing::buy_market;

// ---- Indicators --------------------------------------------------------------------------------

TEST(Ema, SeedIsTheMeanOfTheFirstPeriod) {
  const std::vector<double> five = {1, 2, 3, 4, 5};
  // The result starts at the first full period, so n values give n - period + 1 results: one here,
  // and none when the period is longer than the series or not positive.
  EXPECT_THAT(ema(five, 5), ElementsAre(3.0));
  EXPECT_TRUE(ema(five, 6).empty());
  EXPECT_TRUE(ema(five, 0).empty());
  EXPECT_TRUE(ema(five, -2).empty());
  const std::vector<double> six = {1, 2, 3, 4, 5, 6};
  // The seed is (1 + 2 + 3) / 3 = 2 and the weight 2 / (3 + 1) = 0.5, so the next value is 4 * 0.5
  // + 2 * 0.5 = 3.
  EXPECT_THAT(ema(six, 3), ElementsAre(2.0, 3.0, 4.0, 5.0));
}

TEST(Rsi, WilderSmoothingAndFlatSeries) {
  // The first two changes, +1 and -1, seed both averages at 0.5, which gives 50. The next +1 makes
  // them (0.5 + 1) / 2 = 0.75 and 0.5 / 2 = 0.25, which gives 75.
  EXPECT_THAT(rsi(std::vector<double>{1, 2, 1, 2}, 2), ElementsAre(50.0, 75.0));
  EXPECT_THAT(rsi(std::vector<double>{1, 2, 1, 2, 3}, 2), ElementsAre(50.0, 75.0, 87.5));
  std::vector<double> rising(15);
  for (std::size_t i = 0; i < rising.size(); ++i) rising[i] = 1.0 + static_cast<double>(i);
  // Fifteen closes hold the fourteen changes that the default period needs, hence a single value.
  // With no losses it is 100, and one close fewer yields nothing.
  EXPECT_THAT(rsi(rising), ElementsAre(100.0));
  rising.pop_back();
  EXPECT_TRUE(rsi(rising).empty());
  // A flat series has neither gains nor losses; the zero average loss still reads as 100, not as a
  // neutral 50.
  EXPECT_THAT(rsi(std::vector<double>(17, 4.0)), ElementsAre(100.0, 100.0, 100.0));
}

TEST(Indicators, FusedLastValuesMatchTheFullSeries) {
  // The strategy reads the last EMA and RSI from a fused loop: it must agree bit for bit.
  std::vector<double> values;
  double price = 1.2345;
  for (int i = 0; i < 230; ++i) values.push_back(price += std::sin(i * 0.7) * 0.013 + 0.0007);
  // The lengths sit on either side of each threshold: RSI 14 needs 15 values and EMA 50 needs 50,
  // so from 15 to 49 one result is present without the other.
  for (const std::size_t length : {0u, 1u, 14u, 15u, 49u, 50u, 51u, 60u, 230u}) {
    const std::span<const double> series(values.data(), length);
    const auto last = indicators::last_ema_and_rsi(length, 50, 14, [&](std::size_t i) { return series[i]; });
    const auto full_ema = ema(series, 50);
    const auto full_rsi = rsi(series, 14);
    // Plain equality on doubles is deliberate here: a tolerance would hide a different order of
    // operations between the two computations.
    EXPECT_EQ(last.ema, full_ema.empty() ? std::nullopt : std::optional<double>(full_ema.back())) << length;
    EXPECT_EQ(last.rsi, full_rsi.empty() ? std::nullopt : std::optional<double>(full_rsi.back())) << length;
  }
}

// ---- Profiles ------------------------------------------------------------------------------------

TEST(Profile, ChosenFromTheNormalisedSymbol) {
  const auto& xau = PROFILES.at("XAUUSD");
  const auto& synthetic = PROFILES.at("SYNTHETIC");
  const auto& v75 = PROFILES.at("VOLATILITY75");
  // Addresses are compared, so the lookup has to return a reference to the table's own entry. Case
  // and separators do not matter, and a symbol that matches no other family, such as EURUSD, gets
  // the XAUUSD profile.
  EXPECT_EQ(&internal::_profile("xau/usd"), &xau);
  EXPECT_EQ(&internal::_profile("EURUSD"), &xau);
  EXPECT_EQ(&internal::_profile("Boom 1000 Index"), &synthetic);
  EXPECT_EQ(&internal::_profile("Step Index"), &synthetic);
  EXPECT_EQ(&internal::_profile("Volatility 25 Index"), &synthetic);
  EXPECT_EQ(&internal::_profile("Volatility 75 (1s) Index"), &v75);
  // The first field is the lower RSI bound for a buy and the fifth the multiple of risk at the
  // second target; the evaluation tests below depend on both.
  EXPECT_EQ(v75, (StrategyProfile{55, 78, 18, 45, 2.2, 20}));
  EXPECT_EQ(xau, (StrategyProfile{52, 75, 20, 48, 2.0, 20}));
  EXPECT_EQ(synthetic, (StrategyProfile{50, 78, 22, 50, 2.0, 20}));
}

// ---- Fresh break of structure ----------------------------------------------------------------------

// 30 flat bars (high 100.1, low 99.9) and then the given closes, each a bar of zero wick.
std::vector<Candle> flat_then(const std::vector<double>& tail) {
  std::vector<double> closes(30, 100.0);
  closes.insert(closes.end(), tail.begin(), tail.end());
  std::vector<Candle> result = bars_from_closes(std::vector<double>(closes.begin(), closes.begin() + 30), 15min);
  // The tail bypasses bars_from_closes because its wicks would lift each high above the close and
  // move the levels that later bars are measured against.
  for (std::size_t i = 30; i < closes.size(); ++i)
    result.emplace_back(testing::market_start() + 15min * static_cast<int>(i), closes[i], closes[i],
                        closes[i], closes[i]);
  return result;
}

// A bar breaks when it closes beyond the extreme of the 20 bars before it, 100.1 for a buy after
// the flat run. In the second case the close of 101 has itself become part of the level for the
// last three bars, so 100.2 no longer breaks anything.
TEST(Bos, FreshnessWindowAndRetracement) {
  // Break by the third bar from the end, still held by the last close.
  EXPECT_TRUE(internal::_bos(flat_then({101.0, 100.05, 100.2}), Signal::BUY, 20));
  // Only the fourth bar from the end closed above its level: too old, even if the last is still above.
  EXPECT_FALSE(internal::_bos(flat_then({101.0, 100.05, 100.05, 100.2}), Signal::BUY, 20));
  // The last close fell back to the level (100.1): no break.
  EXPECT_FALSE(internal::_bos(flat_then({101.0, 100.5, 100.1}), Signal::BUY, 20));
  // Mirror for a sell; any side other than BUY reads lows.
  EXPECT_TRUE(internal::_bos(flat_then({99.0, 99.5, 99.8}), Signal::SELL, 20));
  EXPECT_TRUE(internal::_bos(flat_then({99.0, 99.5, 99.8}), Signal::NO_TRADE, 20));
  EXPECT_FALSE(internal::_bos(flat_then({99.0, 99.5, 99.8}), Signal::BUY, 20));
  // With at most `lookback` bars there is nothing to break.
  EXPECT_FALSE(internal::_bos(bars_from_closes(testing::zigzag(20, 100, 1, 0.5), 15min), Signal::BUY, 20));
  // A freshness of 0 still examines the last bar.
  EXPECT_TRUE(internal::_bos(flat_then({101.0}), Signal::BUY, 20, 0));
}

// ---- Waiting plan ----------------------------------------------------------------------------------

TEST(Waiting, ClampsTheScoreAndKeepsTheReasons) {
  const StrategyPlan plan = internal::_waiting(100, {"a", "b"});
  EXPECT_EQ(plan.signal, Signal::NO_TRADE);
  // A waiting score is held between 0 and 84, so it cannot be mistaken for that of a fully
  // confirmed plan.
  EXPECT_EQ(plan.confidence, 84);
  EXPECT_FALSE(plan.entry);
  EXPECT_FALSE(plan.invalidation);
  EXPECT_TRUE(plan.take_profits.empty());
  EXPECT_THAT(plan.reasons, ElementsAre("a", "b"));
  EXPECT_EQ(internal::_waiting(-5, {}).confidence, 0);
}

// ---- Evaluation ------------------------------------------------------------------------------------

TEST(Evaluate, FullBuyWithEveryHigherTimeframeAligned) {
  const MarketMap market = buy_market();
  const StrategyPlan plan = evaluate("XAUUSD", market);
  ASSERT_EQ(plan.signal, Signal::BUY) << ::testing::PrintToString(plan.reasons);
  EXPECT_EQ(plan.confidence, 100);
  const double entry = market.at("M1").back().close();
  double lowest = 1e9;
  const auto& m5 = market.at("M5");
  // Rebuilds the expected invalidation by hand: the lowest low of the last ten M5 bars, wicks
  // included.
  for (std::size_t i = m5.size() - 10; i < m5.size(); ++i) lowest = std::min(lowest, m5[i].low());
  EXPECT_EQ(plan.entry, entry);
  EXPECT_EQ(plan.invalidation, lowest);
  const double risk = std::abs(entry - lowest);
  // The targets lie one and two risks from the entry, the 2.0 coming from the XAUUSD profile. The
  // matcher compares doubles exactly, so the arithmetic here must mirror the strategy's.
  EXPECT_THAT(plan.take_profits, ElementsAre(entry + risk, entry + risk * 2.0));
  ASSERT_EQ(plan.reasons.size(), 5u);
  EXPECT_EQ(plan.reasons[0], "BOS M15 BUY confirme");
  EXPECT_THAT(plan.reasons[1], ::testing::StartsWith("RSI M5 valide ("));
  EXPECT_EQ(plan.reasons[2], "EMA50 M5 confirmee");
  EXPECT_EQ(plan.reasons[3], "cassure de bougie M1 confirmee");
  EXPECT_EQ(plan.reasons[4], "3 unite(s) superieure(s) alignee(s) (D1, H4, H1) - bonus");
}

TEST(Evaluate, ShortagesYieldWaitingPlansWithTheirScore) {
  EXPECT_EQ(evaluate("XAUUSD", {}),
            internal::_waiting(0, {"Historique M15 incomplet : 0/30 bougies valides"}));

  MarketMap flat;
  // Thirty bars just meet the M15 minimum, so evaluation goes on to the break and fails there
  // instead of on history.
  flat.emplace("M15", bars_from_closes(std::vector<double>(30, 100.0), 15min));
  EXPECT_EQ(evaluate("XAUUSD", flat), internal::_waiting(0, {"BOS M15 absent"}));

  MarketMap market = buy_market();
  market["M5"].resize(59, market["M5"].front());
  // A confirmed M15 break alone is worth 34; with M5 momentum as well the score is 67, as in the
  // M1 cases below.
  EXPECT_EQ(evaluate("XAUUSD", market),
            internal::_waiting(34, {"BOS M15 BUY confirme", "Historique M5 incomplet : 59/60 bougies valides"}));

  market = buy_market();
  market["M1"].erase(market["M1"].begin(), market["M1"].end() - 2);
  const StrategyPlan two_m1 = evaluate("XAUUSD", market);
  EXPECT_EQ(two_m1.confidence, 67);
  EXPECT_EQ(two_m1.reasons.back(), "Historique M1 incomplet : 2/3 bougies valides");

  market = buy_market();
  auto& m1 = market["M1"];
  const Candle& previous = m1[m1.size() - 2];
  // Assigning the last bar in place does not reallocate the vector, so the reference to the bar
  // before it stays valid.
  m1.back() = Candle(m1.back().timestamp(), previous.high(), previous.high(), previous.high(), previous.high());
  const StrategyPlan no_trigger = evaluate("XAUUSD", market);  // close equal to the high: no trigger
  EXPECT_EQ(no_trigger.confidence, 67);
  EXPECT_EQ(no_trigger.reasons.back(), "declencheur M1 absent");
}

TEST(Evaluate, SellWaitsForM5History) {
  MarketMap market;
  std::vector<double> closes = testing::zigzag(40, 100.0, 0.2, 0.2);
  // The flat part has lows down to 99.9, so a last close of 99 breaks downwards and selects the
  // sell side.
  closes.back() = 99.0;
  market.emplace("M15", bars_from_closes(closes, 15min));
  market.emplace("M5", bars_from_closes(testing::zigzag(59, 100.0, 0.2, 0.3), 5min));
  EXPECT_EQ(evaluate("XAUUSD", market),
            internal::_waiting(34, {"BOS M15 SELL confirme", "Historique M5 incomplet : 59/60 bougies valides"}));
}

// M5 closes at 100 plus the given offsets for the first fifteen bars, then flat at 100. The offsets
// start and end at 0, so gains and losses of the RSI seed are equal and the flat tail keeps both
// averages identical: the last RSI is exactly 50. Offsets summing to 0 put the EMA 50 exactly on the
// last close; negative offsets leave it below.
std::vector<Candle> m5_rsi_fifty(const std::vector<double>& offsets) {
  std::vector<double> closes(220, 100.0);
  for (std::size_t i = 0; i < offsets.size(); ++i) closes[i] += offsets[i];
  return bars_from_closes(closes, 5min);
}

std::vector<double> closes_of(const std::vector<Candle>& bars) {
  std::vector<double> values;
  for (const Candle& bar : bars) values.push_back(bar.close());
  return values;
}

TEST(Evaluate, RsiBoundIsInclusive) {
  MarketMap market = buy_market();
  market["M5"] = m5_rsi_fifty({0, -1, -2, -1, 0, -1, -2, -1, 0, -1, -2, -1, 0, -1, 0});
  // These offsets hold seven steps up and seven down of size 1, hence equal averages. They sum to
  // -13, so the EMA seed is 100 - 13 / 50 = 99.74 and then climbs towards 100 without reaching it.
  ASSERT_EQ(rsi(closes_of(market["M5"])).back(), 50.0);
  ASSERT_LT(ema(closes_of(market["M5"]), 50).back(), 100.0);
  // M1 has to be rebuilt around 100 because the M5 series no longer ends near 111, and the entry
  // is measured against M5 lows.
  market["M1"] = testing::m1_trigger_up(220, 100.0);
  const StrategyPlan synthetic = evaluate("Step Index", market);  // buy band starts at 50
  ASSERT_EQ(synthetic.signal, Signal::BUY) << ::testing::PrintToString(synthetic.reasons);
  EXPECT_EQ(synthetic.reasons[1], "RSI M5 valide (50.0)");
  const StrategyPlan gold = evaluate("XAUUSD", market);  // buy band starts at 52
  // The same RSI of 50 falls short of 52, so the score stays at that of the M15 break.
  EXPECT_EQ(gold.confidence, 34);
  EXPECT_EQ(gold.reasons.back(), "RSI ou EMA50 M5 non confirme");
}

TEST(Evaluate, CloseOnTheEmaIsNotBeyondIt) {
  MarketMap market = buy_market();
  market["M5"] = m5_rsi_fifty({0, 1, -1, 1, -1, 1, -1, 1, -1, 1, -1, 1, -1, 0, 0});
  ASSERT_EQ(rsi(closes_of(market["M5"])).back(), 50.0);
  ASSERT_EQ(ema(closes_of(market["M5"]), 50).back(), 100.0);
  market["M1"] = testing::m1_trigger_up(220, 100.0);
  // An RSI of 50 is accepted for this symbol, as the previous test shows, so the refusal can come
  // from the EMA comparison alone, which is strict.
  EXPECT_EQ(evaluate("Step Index", market).reasons.back(), "RSI ou EMA50 M5 non confirme");
}

TEST(Evaluate, BonusCountsOnlyAlignedHigherTimeframesWithThirtyBars) {
  MarketMap market = buy_market();
  market["H4"] = bars_from_closes(std::vector<double>(220, 100.0), 4h);  // RANGE
  const StrategyPlan plan = evaluate("XAUUSD", market);
  EXPECT_EQ(plan.confidence, 100);
  EXPECT_EQ(plan.reasons.back(), "2 unite(s) superieure(s) alignee(s) (D1, H1) - bonus");

  // Keeps the newest 29 bars, one short of the minimum: D1 still rises but is no longer counted.
  market["D1"].erase(market["D1"].begin(), market["D1"].end() - 29);
  market["H1"].clear();
  const StrategyPlan without = evaluate("XAUUSD", market);
  EXPECT_EQ(without.signal, Signal::BUY);
  // With nothing aligned, the bonus line is left out altogether and the plan remains a BUY, since
  // the higher timeframes are not a condition of entry.
  EXPECT_EQ(without.reasons.back(), "cassure de bougie M1 confirmee");
}

TEST(Evaluate, LevelsFollowTheProfile) {
  MarketMap market = buy_market();
  // One of the last ten M5 bars reaches down to 95.0; closes (and so the momentum) are unchanged.
  auto& m5 = market["M5"];
  Candle& deep = m5[m5.size() - 4];
  deep = Candle(deep.timestamp(), deep.open(), deep.high(), 95.0, deep.close());
  // Entry 100.0: the M1 bar before the last stays below it.
  market["M1"] = testing::m1_trigger_up(220, 99.0);
  auto& m1 = market["M1"];
  // The previous M1 bar peaks at 99.15, so a close of 100 still triggers, and with the low at 95
  // the risk is a round 5.
  m1.back() = Candle(m1.back().timestamp(), m1[m1.size() - 2].close(), 100.0, m1[m1.size() - 2].close(), 100.0);

  const StrategyPlan gold = evaluate("XAUUSD", market);
  ASSERT_EQ(gold.signal, Signal::BUY) << ::testing::PrintToString(gold.reasons);
  EXPECT_EQ(gold.entry, 100.0);
  EXPECT_EQ(gold.invalidation, 95.0);
  EXPECT_THAT(gold.take_profits, ElementsAre(105.0, 110.0));
  const StrategyPlan v75 = evaluate("Volatility 75 Index", market);
  ASSERT_EQ(v75.signal, Signal::BUY) << ::testing::PrintToString(v75.reasons);
  // The same market and risk give a second target of 111 instead of 110, since this profile
  // multiplies the risk by 2.2.
  EXPECT_THAT(v75.take_profits, ElementsAre(105.0, 100.0 + 5.0 * 2.2));
}

TEST(Evaluate, EntryOnTheInvalidationIsImpossible) {
  MarketMap market = buy_market();
  auto& m5 = market["M5"];
  double lowest = 1e9;
  for (std::size_t i = m5.size() - 10; i < m5.size(); ++i) lowest = std::min(lowest, m5[i].low());
  auto& m1 = market["M1"];
  const double before = lowest - 1.0;
  // Lowering the previous bar by 1 lets a close exactly on the M5 low count as a trigger;
  // otherwise evaluation would stop before it reached the levels.
  m1[m1.size() - 2] = Candle(m1[m1.size() - 2].timestamp(), before, before, before, before);
  m1.back() = Candle(m1.back().timestamp(), before, lowest, before, lowest);
  const StrategyPlan plan = evaluate("XAUUSD", market);
  EXPECT_EQ(plan.signal, Signal::NO_TRADE);
  // Every gate has passed, but a risk of zero leaves no usable levels, so the plan waits at the
  // ceiling of 84.
  EXPECT_EQ(plan.confidence, 84);
  EXPECT_EQ(plan.reasons.back(), "invalidation impossible");
  EXPECT_FALSE(plan.entry);
}

}  // namespace
}  // namespace kelvoran_trading::market
