#include "market/rules_engine.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "market/analysis.hpp"
#include "market/systematic_strategy.hpp"
#include "unit/market/rules_test_bars.hpp"

namespace kelvoran_trading::market {
namespace {

using rules_test::bar;
using rules_test::bars;
using rules_test::zigzag;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

const std::vector<std::string_view> MANDATORY = {"D1", "H4", "H1", "M30", "M15", "M5", "M1"};

// Every mandatory timeframe with the same 60 closes; the last bar carries twice the usual volume.
MarketMap market_of(const std::vector<double>& closes) {
  MarketMap market;
  for (std::string_view code : MANDATORY) market.emplace(std::string(code), bars(closes, 200.0));
  return market;
}

// +2, -1, ... from 100, ending on a +2 step at 131: every EMA 20 above its EMA 50, the last M5 close
// above the 20 bars before it, RSI near 68, every true range 3 (up) or 2 (down), so ATR 14 = 2.5.
const std::vector<double> RISING = zigzag(60, 100.0, 2.0, -1.0);
// The mirror: -2, +1, ... from 200, ending on a -2 step at 169, RSI near 32.
const std::vector<double> FALLING = zigzag(60, 200.0, -2.0, 1.0);

std::vector<std::string> details_with(const std::string& trend, const std::string& rsi_line,
                                      const std::string& conclusion) {
  return {trend,
          "Structure : BOS confirme; CHOCH exige avant entree inverse",
          "Momentum : confirme",
          "Volume : superieur a la moyenne",
          "Liquidite : surveiller les derniers Swing High et Swing Low",
          "Actualites : calendrier economique a verifier avant toute execution",
          "Order Blocks / FVG : confluence requise, jamais signal unique",
          "EMA : alignees",
          rsi_line,
          "ATR : 2.50000",
          conclusion};
}

TEST(AtrTest, AveragesTheLastTrueRangesAgainstThePreviousClose) {
  const std::vector<Candle> fourteen = bars(zigzag(14, 100.0, 2.0, -1.0));
  EXPECT_EQ(internal::_atr(fourteen, 14), 0.0);

  // Fifteen bars: the first one only lends its close. Seven up bars (range 3) and seven down (range 2).
  EXPECT_DOUBLE_EQ(internal::_atr(bars(zigzag(15, 100.0, 2.0, -1.0)), 14), 2.5);

  // The gap from the previous close to the high (2) exceeds the bar's own range (1).
  const std::vector<Candle> gap = {bar(10.0, 10.0, 10.0, 10.0), bar(11.5, 12.0, 11.0, 11.5)};
  EXPECT_EQ(internal::_atr(gap, 1), 2.0);
  const std::vector<Candle> gap_down = {bar(10.0, 10.0, 10.0, 10.0), bar(7.5, 8.0, 7.0, 7.5)};
  EXPECT_EQ(internal::_atr(gap_down, 1), 3.0);
  EXPECT_EQ(internal::_atr(gap, 0), 0.0);
}

TEST(RulesEngineTest, NamesEveryMandatoryTimeframeShortOfThirtyBars) {
  const auto waiting = [](const std::string& detail) {
    return EngineReport{"XAUUSD", "ATTENDRE", 0, std::nullopt, std::nullopt, std::nullopt, {}, 0.0, "Intraday",
                        {detail}};
  };
  MarketMap market = market_of(RISING);
  market.erase("M30");
  EXPECT_EQ(evaluate_engine("XAUUSD", market), waiting("Timeframes obligatoires manquants: M30"));

  market = market_of(RISING);
  market["M30"].resize(29, market["M30"].front());
  market["D1"].clear();
  EXPECT_EQ(evaluate_engine("XAUUSD", market), waiting("Timeframes obligatoires manquants: D1, M30"));

  EXPECT_EQ(evaluate_engine("XAUUSD", {}),
            waiting("Timeframes obligatoires manquants: D1, H4, H1, M30, M15, M5, M1"));
}

TEST(RulesEngineTest, AFullyConfirmedBuyScoresAtMostOneHundredWithItsLevels) {
  const EngineReport report = evaluate_engine("XAUUSD", market_of(RISING));
  EXPECT_EQ(report.direction, "BUY");
  EXPECT_EQ(report.confidence, 100);
  EXPECT_EQ(report.entry, 131.0);
  EXPECT_EQ(report.stop_loss, 127.25);
  EXPECT_THAT(report.take_profits, ElementsAre(134.75, 138.5, 142.25));
  ASSERT_TRUE(report.zone.has_value());
  EXPECT_DOUBLE_EQ(report.zone->first, 130.5);
  EXPECT_DOUBLE_EQ(report.zone->second, 131.5);
  EXPECT_EQ(report.ratio, 3.0);
  EXPECT_EQ(report.duration, "Scalping");
  EXPECT_THAT(report.details, ElementsAreArray(details_with("Tendance : alignement 7/7 unites, primaire haussiere",
                                                            "RSI : 68.3 (valide)",
                                                            "Conclusion : configuration validee")));
}

TEST(RulesEngineTest, MonthlyAndWeeklyCountOnlyWithThirtyBars) {
  MarketMap market = market_of(RISING);
  market.emplace("MN", bars(RISING));
  market.emplace("W1", bars(std::vector<double>(RISING.begin(), RISING.begin() + 29)));
  EXPECT_EQ(evaluate_engine("XAUUSD", market).details.front(), "Tendance : alignement 8/8 unites, primaire haussiere");
}

TEST(RulesEngineTest, AnRsiOfExactlySeventyIsOutsideTheBuyBandAndCapsTheScore) {
  // Ending the rise on this close puts the last RSI 14 exactly on 70 in double arithmetic.
  std::vector<double> closes = zigzag(59, 10.0, 2.0, -1.0);
  closes.push_back(42.169859442363624);
  ASSERT_EQ(rsi(closes, 14).back(), 70.0);

  const EngineReport report = evaluate_engine("XAUUSD", market_of(closes));
  EXPECT_EQ(report.direction, "BUY");
  EXPECT_EQ(report.confidence, 84);
  EXPECT_EQ(report.details[8], "RSI : 70.0 (non valide)");

  // A steady rise has an RSI of 100: the same cap.
  const EngineReport steep = evaluate_engine("XAUUSD", market_of(zigzag(60, 100.0, 1.0, 1.0)));
  EXPECT_EQ(steep.confidence, 84);
  EXPECT_EQ(steep.details[8], "RSI : 100.0 (non valide)");
}

TEST(RulesEngineTest, AnAllowedSellPlacesItsLevelsAboveAndBelow) {
  const EngineReport report = evaluate_engine("XAUUSD", market_of(FALLING));
  EXPECT_EQ(report.direction, "SELL");
  EXPECT_EQ(report.confidence, 100);
  EXPECT_EQ(report.entry, 169.0);
  EXPECT_EQ(report.stop_loss, 172.75);
  EXPECT_THAT(report.take_profits, ElementsAre(165.25, 161.5, 157.75));
  EXPECT_THAT(report.details, ElementsAreArray(details_with("Tendance : alignement 7/7 unites, primaire baissiere",
                                                            "RSI : 31.7 (valide)",
                                                            "Conclusion : configuration validee")));
}

TEST(RulesEngineTest, ASellAgainstABullishDailyIsCappedAtSixtyNineWithTheGateReasonsLast) {
  // A long fall then a ten-bar bounce: the D1 EMAs still point down, but its swing trend is up.
  std::vector<double> daily = zigzag(50, 200.0, -2.0, 1.0);
  for (int step = 0; step < 10; ++step) daily.push_back(daily.back() + (step % 2 == 0 ? 2.0 : -1.0));
  MarketMap market = market_of(FALLING);
  market["D1"] = bars(daily, 200.0);
  ASSERT_EQ(analyze_timeframe("D1", market["D1"]).trend, Trend::BULLISH);

  const EngineReport report = evaluate_engine("XAUUSD", market);
  EXPECT_EQ(report.direction, "ATTENDRE");
  EXPECT_EQ(report.confidence, 69);
  EXPECT_EQ(report.entry, std::nullopt);
  EXPECT_EQ(report.stop_loss, std::nullopt);
  EXPECT_EQ(report.zone, std::nullopt);
  EXPECT_TRUE(report.take_profits.empty());
  EXPECT_EQ(report.ratio, 0.0);
  std::vector<std::string> expected = details_with("Tendance : alignement 7/7 unites, primaire baissiere",
                                                   "RSI : 31.7 (valide)",
                                                   "Conclusion : ATTENDRE les confirmations manquantes");
  expected.push_back("SELL interdit: tendance D1 haussiere ou indisponible");
  EXPECT_THAT(report.details, ElementsAreArray(expected));
}

TEST(RulesEngineTest, NoPrevailingSideWaitsAndKeepsItsScore) {
  // Flat closes: every EMA pair equal, so the side is ATTENDRE and the other rules read as a sell's.
  const EngineReport report = evaluate_engine("XAUUSD", market_of(std::vector<double>(60, 50.0)));
  EXPECT_EQ(report.direction, "ATTENDRE");
  // No alignment (0), sum below 4 (10), volume above the mean (10), ATR of the wicks (5).
  EXPECT_EQ(report.confidence, 25);
  EXPECT_EQ(report.details.front(), "Tendance : alignement 0/7 unites, primaire range");
  EXPECT_EQ(report.details[8], "RSI : 100.0 (non valide)");
  EXPECT_EQ(report.details.back(), "Conclusion : ATTENDRE les confirmations manquantes");
  EXPECT_EQ(report.entry, std::nullopt);
}

}  // namespace
}  // namespace kelvoran_trading::market
