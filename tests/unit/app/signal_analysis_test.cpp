// The analysis reply, the signal token and the scan's rules, on fixed markets.
#include "app/signal_analysis.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "market/systematic_strategy.hpp"
#include "platform/crypto.hpp"
#include "unit/app/analysis_markets.hpp"
#include "unit/market/market_builder.hpp"

namespace kelvoran_trading::app {
namespace {

using namespace std::chrono_literals;
using market::MarketMap;
using market::Signal;
using market::StrategyPlan;

// The token is the first 24 of the 64 hexadecimal digits of the SHA-256, computed here on the full
// text so that the tests spell out what goes into it.
std::string expected_token(const std::string& text) { return platform::sha256_hex(text).substr(0, 24); }

// All closes are 1.0 and the bars are one minute apart, so the number of bars decides the time of
// the last one. There are no M5 or M15 bars, which the token does not need.
MarketMap m1_only(int bars) {
  MarketMap market;
  market.emplace("M1", market::testing::bars_from_closes(std::vector<double>(bars, 1.0), 1min, 0.01));
  return market;
}

// The hashed text is symbol, side, entry, stop and last bar time, joined by bars. Confidence,
// targets and reasons are not part of it, so a change in those alone keeps the token.
TEST(SignalToken, BindsSymbolSideLevelsAndTheLastClosedM1Bar) {
  const StrategyPlan buy{Signal::BUY, 90, 1.2345, 1.2, {1.3}, {"ok"}};
  // Three M1 bars from 2026-01-05 00:00: the last opens at 00:02.
  EXPECT_EQ(signal_token("EURUSD", buy, m1_only(3)),
            expected_token("EURUSD|BUY|1.2345|1.2|2026-01-05T00:02:00+00:00"));
  // Whole prices keep ".0", tiny ones take the exponent form; no M1 bar leaves the time empty.
  const StrategyPlan sell{Signal::SELL, 90, 25.0, 0.00001, {}, {}};
  // The number format matters because the digest covers text: 25.0 must be written "25.0" and not
  // "25", and 0.00001 as "1e-05". The final separator stays even though no time follows it.
  EXPECT_EQ(signal_token("X", sell, {}), expected_token("X|SELL|25.0|1e-05|"));
  // A new closed bar changes the token although nothing else moved.
  EXPECT_NE(signal_token("EURUSD", buy, m1_only(3)), signal_token("EURUSD", buy, m1_only(4)));
  // A waiting plan has no token, whatever its levels.
  const StrategyPlan waiting{Signal::NO_TRADE, 95, 1.2345, 1.2, {1.3}, {"attendre"}};
  EXPECT_EQ(signal_token("EURUSD", waiting, m1_only(3)), "");
  EXPECT_EQ(signal_token("EURUSD", buy, m1_only(3)).size(), 24U);
}

// The mirrored market runs the same checks on the opposite side, so the level formulas are proved
// for both directions.
TEST(AnalysisReply, ReadyBuyAndSellCarryTheirLevelsAndToken) {
  for (const MarketMap& market :
       {market::testing::buy_market(), test::mirrored(market::testing::buy_market())}) {
    const StrategyPlan plan = market::evaluate("Volatility 75 Index", market);
    // The checks below dereference the entry and the stop, so the test has to end here if the
    // strategy gives no trade.
    ASSERT_NE(plan.signal, Signal::NO_TRADE) << ::testing::PrintToString(plan.reasons);
    const nlohmann::ordered_json reply =
        analysis_reply("Volatility 75 Index", plan, market, "2026-01-05T12:00:00Z");

    std::vector<std::string> keys;
    for (const auto& item : reply.items()) keys.push_back(item.key());
    // The comparison covers the order of the keys, so a new field or a moved one must be reflected
    // in this list.
    EXPECT_EQ(keys, (std::vector<std::string>{"symbol",
                                              "direction",
                                              "confidence",
                                              "entry",
                                              "zone",
                                              "stop_loss",
                                              "take_profits",
                                              "ratio",
                                              "duration",
                                              "details",
                                              "ok",
                                              "formatted",
                                              "signal_token",
                                              "analysis_at",
                                              "blocking_reason",
                                              "analysis_ready",
                                              "confidence_available",
                                              "data_status",
                                              "history",
                                              "history_requirements"}));
    EXPECT_EQ(reply["direction"], market::to_text(plan.signal));
    EXPECT_EQ(reply["entry"], *plan.entry);
    EXPECT_EQ(reply["stop_loss"], *plan.invalidation);
    const double risk = std::abs(*plan.entry - *plan.invalidation);
    // The zone's first value lies a tenth of the risk below the entry, for a sell as well as a
    // buy. With an entry of 100 and a stop of 98 the risk is 2 and the zone starts at 99.8.
    EXPECT_DOUBLE_EQ(reply["zone"][0].get<double>(), *plan.entry - risk / 10);
    // The ratio is measured to the last target, not the first. With an entry of 100, a stop of 98
    // and a last target of 106 it is 6 / 2 = 3.
    EXPECT_DOUBLE_EQ(reply["ratio"].get<double>(), std::abs(plan.take_profits.back() - *plan.entry) / risk);
    EXPECT_EQ(reply["details"].back(), "Configuration BUY/SELL alignee et confirmee");
    EXPECT_EQ(reply["blocking_reason"], "");
    EXPECT_EQ(reply["data_status"], "PRET");
    EXPECT_EQ(reply["analysis_ready"], true);
    EXPECT_EQ(reply["confidence_available"], true);
    EXPECT_EQ(reply["history"], nlohmann::ordered_json({{"M15", 220}, {"M5", 220}, {"M1", 220}}));
    // These are the fewest bars needed per timeframe. The market holds 220 of each, which is why
    // the reply counts as ready.
    EXPECT_EQ(reply["history_requirements"], nlohmann::ordered_json({{"M15", 30}, {"M5", 60}, {"M1", 3}}));
    // The reply must carry the same token as a direct call on the same plan and market, so that
    // the two can be compared later.
    EXPECT_EQ(reply["signal_token"], signal_token("Volatility 75 Index", plan, market));
    EXPECT_EQ(reply["analysis_at"], "2026-01-05T12:00:00Z");
    EXPECT_NE(reply["formatted"].get<std::string>().find("Volatility 75 Index"), std::string::npos);
  }
}

// Two reasons to wait are covered: enough history but no trade, then too little history. Both give
// "ATTENDRE", so `analysis_ready` and `data_status` are what tell them apart.
TEST(AnalysisReply, WaitingAndLoadingRepliesDropTheLevelsAndSayWhy) {
  // A waiting plan with levels: levels, zone and token are dropped; its last reason blocks.
  const StrategyPlan waiting{Signal::NO_TRADE, 70, 1.2, 1.1, {1.4}, {"structure M15 absente", "RSI neutre"}};
  const nlohmann::ordered_json ready = analysis_reply("EURUSD", waiting, market::testing::buy_market(), "t");
  EXPECT_EQ(ready["direction"], "ATTENDRE");
  // The confidence of 70 survives although the levels are dropped.
  EXPECT_EQ(ready["confidence"], 70);
  EXPECT_TRUE(ready["entry"].is_null());
  EXPECT_TRUE(ready["zone"].is_null());
  EXPECT_TRUE(ready["stop_loss"].is_null());
  // Missing targets are an empty array and the ratio is 0.0, whereas entry, zone and stop are
  // null. A reader of the reply has to handle both forms.
  EXPECT_EQ(ready["take_profits"], nlohmann::ordered_json::array());
  EXPECT_EQ(ready["ratio"], 0.0);
  EXPECT_EQ(ready["signal_token"], "");
  // The plan gives two reasons, and the last one is taken as the blocking one, so the order of a
  // plan's reasons matters.
  EXPECT_EQ(ready["blocking_reason"], "RSI neutre");
  EXPECT_EQ(ready["details"].back(), "ATTENDRE: RSI neutre");

  // Twelve M15 bars and nothing else: still loading.
  MarketMap market;
  market.emplace("M15", market::testing::bars_from_closes(std::vector<double>(12, 1.0), 15min, 0.01));
  const nlohmann::ordered_json loading =
      analysis_reply("EURUSD", market::evaluate("EURUSD", market), market, "t");
  EXPECT_EQ(loading["direction"], "ATTENDRE");
  EXPECT_EQ(loading["data_status"], "CHARGEMENT");
  EXPECT_EQ(loading["analysis_ready"], false);
  EXPECT_EQ(loading["confidence_available"], false);
  // Each pair is bars present over bars needed. Timeframes absent from the market count as 0,
  // hence 0/60 for M5 and 0/3 for M1.
  EXPECT_EQ(loading["blocking_reason"], "Historique en cours de chargement : M15 12/30, M5 0/60, M1 0/3");
  EXPECT_EQ(loading["history"], nlohmann::ordered_json({{"M15", 12}, {"M5", 0}, {"M1", 0}}));
}

// Both conditions are needed: 85 with a direction is "PREMIUM", 84 falls just short, and 95
// without a direction still waits.
TEST(ScanRules, QualityNeedsAnExecutableDirectionAndAConfidenceOf85) {
  struct Case {
    Signal signal;
    int confidence;
    const char* quality;
  };
  for (const Case& c : {Case{Signal::BUY, 100, "PREMIUM"}, Case{Signal::SELL, 85, "PREMIUM"},
                        Case{Signal::BUY, 84, "ATTENDRE"}, Case{Signal::NO_TRADE, 95, "ATTENDRE"}}) {
    const StrategyPlan plan{c.signal, c.confidence, 1.2, 1.1, {1.4}, {"raison"}};
    // The empty market leaves the analysis not ready and the confidence unavailable, yet a buy at
    // 100 is still "PREMIUM": the quality looks at direction and confidence alone.
    const nlohmann::ordered_json row = scan_row(analysis_reply("EURUSD", plan, {}, "t"));
    EXPECT_EQ(row["quality"], c.quality) << c.confidence;
    EXPECT_EQ(row, nlohmann::ordered_json(
                       {{"symbol", "EURUSD"},
                        {"direction",
                         c.signal == Signal::NO_TRADE ? "ATTENDRE" : std::string(market::to_text(c.signal))},
                        {"confidence", c.confidence},
                        {"confidence_available", false},
                        {"analysis_ready", false},
                        {"quality", c.quality}}));
  }
}

// There are 42 symbols, 40 of which match "VOLATILITY". The first 15 are kept in the order of the
// list, so the last one is number 14, counting from 0.
TEST(ScanRules, CandidatesMatchWithoutRegardToCaseAndStopAtFifteen) {
  std::vector<std::string> symbols{"EURUSD", "Step Index"};
  for (int i = 0; i < 40; ++i) symbols.push_back("Volatility " + std::to_string(i) + " Index");
  const auto matching = scan_candidates(symbols, "VOLATILITY");
  ASSERT_EQ(matching.size(), 15U);
  EXPECT_EQ(matching.front(), "Volatility 0 Index");
  EXPECT_EQ(matching.back(), "Volatility 14 Index");
  // An empty filter matches every symbol, and the limit of 15 still applies.
  EXPECT_EQ(scan_candidates(symbols, "").front(), "EURUSD");
  EXPECT_EQ(scan_candidates(symbols, "").size(), 15U);
  EXPECT_EQ(scan_candidates(symbols, "step"), std::vector<std::string>{"Step Index"});
  EXPECT_TRUE(scan_candidates(symbols, "gold").empty());
}

// The confidences are A 40, B 90, C 40, D 100 and E 90. D comes first, then B before E and A
// before C, because equal rows keep their input order; an unstable sort could swap them.
TEST(ScanRules, RowsGoByFallingConfidenceAndEqualsKeepTheirOrder) {
  std::vector<ScanRow> rows;
  for (const auto& [symbol, confidence] :
       std::vector<std::pair<std::string, int>>{{"A", 40}, {"B", 90}, {"C", 40}, {"D", 100}, {"E", 90}})
    rows.push_back({.symbol = symbol, .direction = "BUY", .confidence = confidence, .quality = "PREMIUM"});
  rank_scan_rows(rows);
  // Joining the one-letter symbols turns the whole ranking into one text, so a single comparison
  // checks every position.
  std::string order;
  for (const ScanRow& row : rows) order += row.symbol;
  EXPECT_EQ(order, "DBEAC");
}

}  // namespace
}  // namespace kelvoran_trading::app
