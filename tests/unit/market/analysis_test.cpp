#include "market/analysis.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "market_builder.hpp"
#include "platform/errors.hpp"

namespace kelvoran_trading::market {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using testing::market_start;

struct Bar {
  double high, low, close;
};

std::vector<Candle> bars(const std::vector<Bar>& rows) {
  std::vector<Candle> result;
  for (std::size_t i = 0; i < rows.size(); ++i)
    result.emplace_back(market_start() + 5min * static_cast<int>(i), rows[i].close, rows[i].high,
                        rows[i].low, rows[i].close);
  return result;
}

// Two blocks of five bars each; every bar of a block has the same extremes.
std::vector<Bar> blocks(Bar previous, Bar current, std::size_t lead = 2) {
  std::vector<Bar> rows(lead, previous);
  for (int i = 0; i < 5; ++i) rows.push_back(previous);
  for (int i = 0; i < 5; ++i) rows.push_back(current);
  return rows;
}

std::string analysis_error(std::string_view code, std::size_t count) {
  try {
    analyze_timeframe(code, bars(std::vector<Bar>(count, Bar{2.0, 1.0, 1.5})));
  } catch (const platform::ValidationError& error) {
    return error.what();
  }
  return "";
}

TEST(SwingTrend, ComparesTheLastTwoBlocksStrictly) {
  EXPECT_EQ(internal::_swing_trend(bars(blocks({10, 5, 7}, {11, 6, 8}))), Trend::BULLISH);
  EXPECT_EQ(internal::_swing_trend(bars(blocks({10, 5, 7}, {9, 4, 6}))), Trend::BEARISH);
  EXPECT_EQ(internal::_swing_trend(bars(blocks({10, 5, 7}, {11, 5, 8}))), Trend::RANGE);  // only highs rise
  EXPECT_EQ(internal::_swing_trend(bars(blocks({10, 5, 7}, {10, 6, 8}))), Trend::RANGE);  // equal highest highs
  EXPECT_EQ(internal::_swing_trend(bars(std::vector<Bar>(9, Bar{10, 5, 7}))), Trend::RANGE);  // below 2 windows
  EXPECT_EQ(internal::_swing_trend(bars(blocks({10, 5, 7}, {11, 6, 8}, 0))), Trend::BULLISH);  // exactly 2 windows
  // A window of 3 compares the last three bars with three that already hold the new high: RANGE.
  EXPECT_EQ(internal::_swing_trend(bars(blocks({10, 5, 7}, {11, 6, 8}, 0)), 3), Trend::RANGE);
}

TEST(AnalyzeTimeframe, RefusesUnknownCodesBeforeShortSeries) {
  EXPECT_EQ(analysis_error("M15", 12), "");
  EXPECT_EQ(analysis_error("M15", 11), "12 bougies minimum sont requises");
  EXPECT_EQ(analysis_error("M30", 40), "Timeframe non supporte: M30");
  EXPECT_EQ(analysis_error("m5", 3), "Timeframe non supporte: m5");
}

TEST(AnalyzeTimeframe, BullishBreakOfStructure) {
  auto rows = blocks({10, 5, 7}, {11, 6, 8});
  rows.back() = {12.5, 6, 12};  // closes above the five bars before it (high 11)
  const MarketAnalysis analysis = analyze_timeframe("H1", bars(rows));
  EXPECT_EQ(analysis.trend, Trend::BULLISH);
  EXPECT_TRUE(analysis.bos);
  EXPECT_FALSE(analysis.choch);
  EXPECT_EQ(analysis.last_price, 12);
  EXPECT_GE(analysis.score, 4);
  EXPECT_THAT(analysis.reasons, ::testing::ElementsAre("structure haussiere", "BOS confirme"));
  EXPECT_EQ(analysis.score, 4);
}

TEST(AnalyzeTimeframe, BullishChangeOfCharacter) {
  // The previous block's lowest low (5) is its first bar, outside the five bars before the last.
  auto rows = blocks({10, 6.5, 7}, {11, 6, 8});
  rows[2] = {10, 5, 7};
  rows.back() = {11.5, 5.5, 5.8};  // closes below the prior low of 6 without leaving the trend
  const MarketAnalysis analysis = analyze_timeframe("H1", bars(rows));
  EXPECT_EQ(analysis.trend, Trend::BULLISH);
  EXPECT_TRUE(analysis.choch);
  EXPECT_FALSE(analysis.bos);
  // +2 structure, -2 CHoCH, -1 sweep high (pierced 11, closed back below); low 5.5 < 6 but close below.
  EXPECT_THAT(analysis.reasons, ElementsAre("structure haussiere", "CHoCH detecte", "prise de liquidite haute"));
  EXPECT_EQ(analysis.score, -1);
}

TEST(AnalyzeTimeframe, RangeNeverBreaksStructure) {
  std::vector<Bar> rows(12, Bar{10, 5, 7});
  rows.back() = {12, 5, 11};
  const MarketAnalysis analysis = analyze_timeframe("M5", bars(rows));
  EXPECT_EQ(analysis.trend, Trend::RANGE);
  EXPECT_FALSE(analysis.bos);
  EXPECT_FALSE(analysis.choch);
  EXPECT_EQ(analysis.reasons.front(), "structure en range");
  EXPECT_EQ(analysis.score, 0);
}

TEST(AnalyzeTimeframe, SweepsOnBothSidesCancel) {
  std::vector<Bar> rows(12, Bar{10, 5, 7});
  rows.back() = {11, 4, 7};
  const MarketAnalysis analysis = analyze_timeframe("M1", bars(rows));
  EXPECT_TRUE(analysis.liquidity_sweep_high);
  EXPECT_TRUE(analysis.liquidity_sweep_low);
  EXPECT_EQ(analysis.score, 0);
  EXPECT_THAT(analysis.reasons,
              ElementsAre("structure en range", "prise de liquidite basse", "prise de liquidite haute"));
}

TEST(AnalyzeTimeframe, FairValueGapsAgainstTheThirdBarFromTheEnd) {
  std::vector<Bar> up(12, Bar{10, 5, 7});
  up.back() = {12, 10.5, 11};  // low 10.5 above the high 10 of the third bar from the end
  const MarketAnalysis bullish = analyze_timeframe("M1", bars(up));
  EXPECT_TRUE(bullish.bullish_fvg);
  EXPECT_FALSE(bullish.bearish_fvg);
  EXPECT_THAT(bullish.reasons, ElementsAre("structure en range", "FVG haussiere"));
  EXPECT_EQ(bullish.score, 1);

  std::vector<Bar> down(12, Bar{10, 5, 7});
  down.back() = {4.5, 3, 4};
  const MarketAnalysis bearish = analyze_timeframe("M1", bars(down));
  EXPECT_TRUE(bearish.bearish_fvg);
  EXPECT_THAT(bearish.reasons, ElementsAre("structure en range", "FVG baissiere"));
  EXPECT_EQ(bearish.score, -1);
}

}  // namespace
}  // namespace kelvoran_trading::market
