/*
 * Covers the reading of a market from a JSON object that maps each timeframe to an array of bars.
 * One test reads a good document and checks times, volumes and empty series; the other passes bad
 * ones through refusal and compares the exact messages.
 */
#include "market/market_file.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/errors.hpp"

namespace kelvoran_trading::market {
namespace {

// Gives the refusal message, or an empty string if the document is accepted. The text must be
// well-formed JSON, since a parse error is a different exception and would escape the catch.
std::string refusal(const char* text) {
  try {
    market_from_json(nlohmann::json::parse(text));
  } catch (const platform::ValidationError& error) {
    return error.what();
  }
  return "";
}

TEST(MarketFile, ReadsBarsInTheirOrderWithUtcTimes) {
  // The second bar writes its time as a floating-point number and omits its volume: both are
  // allowed, and the volume becomes 0. The empty M5 array still creates an entry.
  const MarketMap market = market_from_json(nlohmann::json::parse(R"({
    "M1": [{"time": 1767614400, "open": 1, "high": 2, "low": 0.5, "close": 1.5, "volume": 3},
           {"time": 1767614460.0, "open": 1.5, "high": 1.5, "low": 1.5, "close": 1.5}],
    "M5": []})"));
  ASSERT_EQ(market.size(), 2u);
  const auto& m1 = market.at("M1");
  ASSERT_EQ(m1.size(), 2u);
  EXPECT_EQ(platform::format_iso_z(m1[0].utc_time()), "2026-01-05T12:00:00Z");
  EXPECT_TRUE(m1[0].timestamp().has_zone());
  EXPECT_EQ(m1[0].volume(), 3.0);
  EXPECT_EQ(m1[1].volume(), 0.0);
  EXPECT_TRUE(market.at("M5").empty());
}

TEST(MarketFile, RefusesMalformedDocuments) {
  // The cases go from the outside in: document, timeframe, bar, field, then value. Bars are
  // numbered from 0 in the messages.
  EXPECT_EQ(refusal("[]"), "marche invalide: objet timeframe -> bougies attendu");
  EXPECT_EQ(refusal(R"({"M1": {}})"), "marche invalide: tableau de bougies attendu pour M1");
  EXPECT_EQ(refusal(R"({"M1": [1]})"), "bougie M1 #0 invalide: objet attendu");
  EXPECT_EQ(refusal(R"({"M5": [{"time": 0, "open": 1, "high": 1, "low": 1}]})"),
            "bougie M5 #0 invalide: champ \"close\" manquant");
  EXPECT_EQ(refusal(R"({"M5": [{"time": "x", "open": 1, "high": 1, "low": 1, "close": 1}]})"),
            "bougie M5 #0 invalide: champ \"time\" non numerique");
  EXPECT_EQ(refusal(R"({"M5": [{"time": 1e300, "open": 1, "high": 1, "low": 1, "close": 1}]})"),
            "bougie M5 #0 invalide: temps hors limites");
  // The fields are all present and numeric, but a high of 1.4 lies under the close of 1.5. The
  // Candle's own message is passed on, prefixed with the timeframe and index 1 of the second bar.
  EXPECT_EQ(refusal(R"({"H1": [{"time": 0, "open": 1, "high": 1, "low": 1, "close": 1},
                               {"time": 3600, "open": 1, "high": 1.4, "low": 0.5, "close": 1.5}]})"),
            "bougie H1 #1 invalide: OHLC incoherent");
}

}  // namespace
}  // namespace kelvoran_trading::market
