/*
 * Checks the close confirmations and the buy and sell gates against hand-made bars and analyses. A
 * gate takes a map of analyses and a map of bars, both keyed by timeframe, and returns a verdict
 * with the reasons for refusal. D1 and H4 are judged by their trend, H1 by a confirming close or a
 * break in the trade's direction, M5 by its close alone. The expected texts sit in two shared
 * lists, which the tests compare whole or pick from by index.
 */
#include "market/strategy_rules.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "unit/market/rules_test_bars.hpp"

namespace kelvoran_trading::market {
namespace {

using rules_test::bar;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

MarketAnalysis analysis(std::string_view code, Trend trend, bool bos = false) {
  MarketAnalysis result;
  result.timeframe = std::string(code);
  result.trend = trend;
  result.bos = bos;
  return result;
}

// The previous bar spans 9..11; the last one closes at `close`.
std::vector<Candle> two_bars(double close) {
  // The last bar opens at 10 and its high or low stretches just far enough to contain the close:
  // 11.5 gives a bar of 10..11.5, above the previous high of 11, while 10.0 gives a bar without
  // range that confirms neither side.
  return {bar(10.0, 11.0, 9.0, 10.0), bar(10.0, std::max(10.0, close), std::min(10.0, close), close)};
}

TEST(CloseConfirmationTest, TheLastCloseMustPassThePreviousExtremeStrictly) {
  // 11.5 passes the previous high of 11, but 11.0 merely equals it and fails; for a sell, 8.5
  // passes the low of 9 and 9.0 fails.
  EXPECT_TRUE(bullish_close_confirmation(two_bars(11.5)));
  EXPECT_FALSE(bullish_close_confirmation(two_bars(11.0)));
  EXPECT_TRUE(bearish_close_confirmation(two_bars(8.5)));
  EXPECT_FALSE(bearish_close_confirmation(two_bars(9.0)));
  // A single bar has no previous extreme to pass, so both sides answer false, as does an empty
  // series for a buy.
  const std::vector<Candle> one = {bar(10.0, 12.0, 8.0, 11.0)};
  EXPECT_FALSE(bullish_close_confirmation(one));
  EXPECT_FALSE(bearish_close_confirmation(one));
  EXPECT_FALSE(bullish_close_confirmation({}));
}

// The order D1, H4, H1, M5 is the order in which the gate reports, and the tests below pick
// entries by index, so moving one changes what they expect.
const std::vector<std::string> ALL_BUY_REASONS = {
    "BUY interdit: tendance D1 baissiere ou indisponible", "BUY interdit: tendance H4 baissiere",
    "BUY interdit: retournement H1 non confirme",
    "BUY interdit: M5 n'a pas cloture au-dessus du plus haut precedent"};
const std::vector<std::string> ALL_SELL_REASONS = {
    "SELL interdit: tendance D1 haussiere ou indisponible", "SELL interdit: tendance H4 haussiere",
    "SELL interdit: retournement H1 non confirme", "SELL interdit: M5 n'a pas cloture sous le plus bas precedent"};

TEST(GateTest, EveryFailingTestAddsItsReasonInOrder) {
  const MarketMap flat = {{"H1", two_bars(10.0)}, {"M5", two_bars(10.0)}};
  // H1 carries a break here, but with a bearish trend: a break against the trade does not stand in
  // for the missing bullish close.
  const AnalysisMap against_buy = {{"D1", analysis("D1", Trend::BEARISH)},
                                   {"H4", analysis("H4", Trend::BEARISH)},
                                   {"H1", analysis("H1", Trend::BEARISH, true)}};
  EXPECT_EQ(validate_buy(against_buy, flat), (RuleResult{false, ALL_BUY_REASONS}));

  const AnalysisMap against_sell = {{"D1", analysis("D1", Trend::BULLISH)},
                                    {"H4", analysis("H4", Trend::BULLISH)},
                                    {"H1", analysis("H1", Trend::BULLISH, true)}};
  EXPECT_EQ(validate_sell(against_sell, flat), (RuleResult{false, ALL_SELL_REASONS}));
}

// A missing D1 analysis blocks the trade, whereas H4 blocks only when its trend is opposed, so its
// reason, index 1, is absent.
TEST(GateTest, NothingAnalysedFailsD1H1AndM5ButNotH4) {
  EXPECT_THAT(validate_buy({}, {}).reasons, ElementsAre(ALL_BUY_REASONS[0], ALL_BUY_REASONS[2], ALL_BUY_REASONS[3]));
  EXPECT_THAT(validate_sell({}, {}).reasons,
              ElementsAre(ALL_SELL_REASONS[0], ALL_SELL_REASONS[2], ALL_SELL_REASONS[3]));
  EXPECT_FALSE(validate_sell({}, {}).allowed);
}

TEST(GateTest, TableOfSingleTests) {
  // A row lists just the expected reasons; the verdict follows from them, allowed exactly when the
  // list is empty.
  struct Case {
    const char* name;
    AnalysisMap analyses;
    MarketMap market;
    std::vector<std::string> buy_reasons;
  };
  const MarketMap confirmed = {{"H1", two_bars(11.5)}, {"M5", two_bars(11.5)}};
  const AnalysisMap daily_up = {{"D1", analysis("D1", Trend::BULLISH)}};
  // Rows change few inputs at a time: closes of 10.0 on H1 withhold the close confirmation, so the
  // `bos` flag alone decides between the two bullish H1 rows.
  const std::vector<Case> cases = {
      {"all pass, H4 missing", daily_up, confirmed, {}},
      {"ranging D1 and H4 pass", {{"D1", analysis("D1", Trend::RANGE)}, {"H4", analysis("H4", Trend::RANGE)}},
       confirmed, {}},
      {"bearish H4", {{"D1", analysis("D1", Trend::BULLISH)}, {"H4", analysis("H4", Trend::BEARISH)}}, confirmed,
       {ALL_BUY_REASONS[1]}},
      {"H1 break replaces the H1 close",
       {{"D1", analysis("D1", Trend::BULLISH)}, {"H1", analysis("H1", Trend::BULLISH, true)}},
       {{"H1", two_bars(10.0)}, {"M5", two_bars(11.5)}}, {}},
      {"bullish H1 without a break",
       {{"D1", analysis("D1", Trend::BULLISH)}, {"H1", analysis("H1", Trend::BULLISH, false)}},
       {{"H1", two_bars(10.0)}, {"M5", two_bars(11.5)}}, {ALL_BUY_REASONS[2]}},
      {"M5 missing from the market", daily_up, {{"H1", two_bars(11.5)}}, {ALL_BUY_REASONS[3]}},
  };
  for (const auto& each : cases) {
    const RuleResult result = validate_buy(each.analyses, each.market);
    EXPECT_EQ(result.reasons, each.buy_reasons) << each.name;
    EXPECT_EQ(result.allowed, each.buy_reasons.empty()) << each.name;
  }
}

TEST(GateTest, SellMirrorsBuy) {
  const MarketMap confirmed = {{"H1", two_bars(8.5)}, {"M5", two_bars(8.5)}};
  EXPECT_EQ(validate_sell({{"D1", analysis("D1", Trend::BEARISH)}}, confirmed), (RuleResult{true, {}}));
  // The H1 close of 10.0 is not under 9, so the bearish H1 break has to carry the H1 test, while
  // M5 still needs its own close at 8.5.
  EXPECT_THAT(validate_sell({{"D1", analysis("D1", Trend::BEARISH)}, {"H1", analysis("H1", Trend::BEARISH, true)}},
                            {{"H1", two_bars(10.0)}, {"M5", two_bars(8.5)}})
                  .reasons,
              IsEmpty());
  // A ranging D1 does not block the sell, which leaves the bullish H4 as the sole reason.
  EXPECT_THAT(validate_sell({{"D1", analysis("D1", Trend::RANGE)}, {"H4", analysis("H4", Trend::BULLISH)}},
                            confirmed)
                  .reasons,
              ElementsAre(ALL_SELL_REASONS[1]));
  // A buy-side confirmation is no confirmation for a sell.
  EXPECT_THAT(validate_sell({{"D1", analysis("D1", Trend::BEARISH)}}, {{"H1", two_bars(11.5)}, {"M5", two_bars(11.5)}})
                  .reasons,
              ElementsAre(ALL_SELL_REASONS[2], ALL_SELL_REASONS[3]));
}

}  // namespace
}  // namespace kelvoran_trading::market
