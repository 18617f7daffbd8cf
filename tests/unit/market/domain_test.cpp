/*
 * Fixes the behaviour of the basic market types: the checks a Candle makes on construction, how
 * candles and their timestamps compare, the text of the enumerations, the lookup of a missing
 * timeframe and the dating of a decision. The tests share the constant NOON, so expected times are
 * exact.
 */
#include "market/domain.hpp"

#include <cmath>
#include <limits>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/manual_clock.hpp"
#include "platform/errors.hpp"

namespace kelvoran_trading::market {
namespace {

using namespace std::chrono_literals;

const platform::UtcTime NOON = std::chrono::sys_days{std::chrono::year{2026} / 1 / 5} + 12h;

// Returns the message of the refused construction, or an empty string when the candle is accepted,
// so accepted and refused cases fit in one table. The return type copies the text before the
// exception is destroyed.
std::string construction_error(double open, double high, double low, double close, double volume) {
  try {
    Candle(NOON, open, high, low, close, volume);
  } catch (const platform::ValidationError& error) {
    return error.what();
  }
  return "";
}

TEST(Candle, ValidationMessagesInTheirOrder) {
  struct Case {
    double open, high, low, close, volume;
    const char* message;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The price rule is tested before the volume rule, which the last row shows by breaking both. In
  // most rows a single value is off, so the message can be traced to it.
  const Case cases[] = {
      {1.0, 2.0, 0.5, 1.5, 0.0, ""},
      {1.0, 1.0, 1.0, 1.0, 0.0, ""},                  // all equal
      {1.0, 1.5, 0.5, 1.5, 0.0, ""},                  // high equals close
      {1.0, nan, 0.5, 1.5, 0.0, ""},                  // NaN compares false everywhere
      {1.0, 1.4, 0.5, 1.5, 0.0, "OHLC incoherent"},   // high below close
      {1.0, 2.0, 1.2, 1.5, 0.0, "OHLC incoherent"},   // low above open
      {1.0, 2.0, 0.5, 1.5, -1.0, "Bougie invalide"},  // negative volume
      {1.0, 1.4, 0.5, 1.5, -1.0, "OHLC incoherent"},  // both rules: the first decides
  };
  for (const Case& c : cases)
    EXPECT_EQ(construction_error(c.open, c.high, c.low, c.close, c.volume), c.message)
        << c.open << " " << c.high << " " << c.low << " " << c.close << " " << c.volume;
}

TEST(Candle, VolumeDefaultsToZeroAndEqualityCoversEveryField) {
  const Candle base(NOON, 1.0, 2.0, 0.5, 1.5);
  EXPECT_EQ(base.volume(), 0.0);
  EXPECT_EQ(base, Candle(NOON, 1.0, 2.0, 0.5, 1.5, 0.0));
  // Each inequality changes one field of `base`, so a field left out of the comparison would make
  // its own line fail.
  EXPECT_NE(base, Candle(NOON + 1s, 1.0, 2.0, 0.5, 1.5));
  EXPECT_NE(base, Candle(NOON, 1.1, 2.0, 0.5, 1.5));
  EXPECT_NE(base, Candle(NOON, 1.0, 2.1, 0.5, 1.5));
  EXPECT_NE(base, Candle(NOON, 1.0, 2.0, 0.4, 1.5));
  EXPECT_NE(base, Candle(NOON, 1.0, 2.0, 0.5, 1.6));
  EXPECT_NE(base, Candle(NOON, 1.0, 2.0, 0.5, 1.5, 3.0));
}

TEST(Candle, TimestampsCompareAsInstantsAndZoneLessOnlyWithZoneLess) {
  // 13:00 written at +01:00 is 12:00 UTC, so this candle equals the one at NOON. The zone-less one
  // shows the same clock reading as NOON yet differs from it, because without an offset it names
  // no instant.
  const platform::Timestamp paris{NOON + 1h, std::chrono::seconds{3600}};
  EXPECT_EQ(Candle(paris, 1, 1, 1, 1), Candle(NOON, 1, 1, 1, 1));
  const platform::Timestamp naive{NOON, std::nullopt};
  EXPECT_NE(Candle(naive, 1, 1, 1, 1), Candle(NOON, 1, 1, 1, 1));
  EXPECT_EQ(Candle(naive, 1, 1, 1, 1), Candle(naive, 1, 1, 1, 1));
  EXPECT_EQ(Candle(paris, 1, 1, 1, 1).utc_time(), NOON);
}

TEST(Enumerations, CarryTheirTextIntoJson) {
  EXPECT_EQ(to_text(Signal::NO_TRADE), "AUCUN TRADE");
  EXPECT_EQ(to_text(Signal::BUY), "BUY");
  EXPECT_EQ(to_text(Trend::BEARISH), "BEARISH");
  // An ordered object keeps insertion order, so the dump can be compared as one string. The values
  // must be the enumerations' texts, not their numbers.
  nlohmann::ordered_json object;
  object["signal"] = Signal::NO_TRADE;
  object["trend"] = Trend::RANGE;
  EXPECT_EQ(object.dump(), R"({"signal":"AUCUN TRADE","trend":"RANGE"})");
}

TEST(MarketMap, MissingTimeframeReadsAsNoBars) {
  MarketMap market;
  market.emplace("M5", std::vector<Candle>{Candle(NOON, 1, 1, 1, 1)});
  EXPECT_EQ(bars_of(market, "M5").size(), 1u);
  // A timeframe absent from the map gives an empty series and does not throw, so callers need no
  // separate test for presence.
  EXPECT_TRUE(bars_of(market, "M1").empty());
}

TEST(Decision, IsDatedByTheInjectedClock) {
  kelvoran_trading::testing::ManualClock clock(NOON);
  const Decision decision = make_decision(Signal::SELL, 0.5, {"raison"}, clock);
  EXPECT_EQ(decision.created_at, NOON);
  EXPECT_EQ(decision.reasons, std::vector<std::string>{"raison"});
}

}  // namespace
}  // namespace kelvoran_trading::market
