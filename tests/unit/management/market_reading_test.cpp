/*
 * These tests pin how loosely shaped market JSON is turned into candles, flags and trends. Raw
 * rows pass a closed check and then become candles, while whole market objects are searched for a
 * timeframe's rows, a yes/no signal or a trend word. The cases fix which key or container wins
 * when several could answer, and what an empty or missing one gives. The fixture's manual clock
 * supplies the time of rows that carry none, which keeps those results exact.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "scenario_fixtures.hpp"
#include "platform/errors.hpp"

namespace kelvoran_trading::management {
namespace {

using nlohmann::json;
using test::row;

class MarketReadingTest : public ::testing::Test {
 protected:
  testing::ManualClock clock;
};

TEST_F(MarketReadingTest, ClosedFlagsDecideWhichRowsCount) {
  json rows = json::array();
  rows.push_back(row(0, 1, 2, 0.5, 1.5));                        // no flag: closed
  rows.push_back(row(1, 1, 2, 0.5, 1.5));
  rows.back()["is_closed"] = false;                              // open
  rows.push_back(row(2, 1, 2, 0.5, 1.5));
  rows.back()["closed"] = 0;                                     // open
  rows.push_back(row(3, 1, 2, 0.5, 1.5));
  rows.back()["is_closed"] = nullptr;
  rows.back()["complete"] = true;                                // null skipped, "complete" decides
  const auto candles = closed_candles(rows, clock);
  ASSERT_EQ(candles.size(), 2u);
  // Rows 0 and 3 are the ones kept, so the second candle is the one three minutes (180 seconds)
  // after the first.
  EXPECT_EQ(candles[1].utc_time(), platform::from_epoch_seconds(1767614400.0 + 180));
}

TEST_F(MarketReadingTest, CandleRowsReadTimesAndFailWithCandleMessages) {
  // 13:00 at +01:00 is 12:00 UTC, the epoch second expected below, so "time" wins over the zero
  // "timestamp". The open price given as text is read as a number.
  json text_time = {{"time", "2026-01-05T13:00:00+01:00"}, {"timestamp", 0}, {"open", "1.5"}, {"high", 2},
                    {"low", 1}, {"close", 1.5}};
  EXPECT_EQ(internal::_to_candle(text_time, clock).utc_time(), platform::from_epoch_seconds(1767614400.0));
  json no_time = {{"open", 1}, {"high", 2}, {"low", 1}, {"close", 1.5}, {"volume", nullptr}};
  EXPECT_EQ(internal::_to_candle(no_time, clock).utc_time(), clock.utc_now());
  EXPECT_EQ(internal::_to_candle(no_time, clock).volume(), 0.0);

  // The high of 1.4 lies below the close of 1.5, so one bad row fails the whole call instead of
  // being dropped.
  json incoherent = row(0, 1.0, 1.4, 0.5, 1.5);
  try {
    closed_candles(json::array({incoherent}), clock);
    FAIL() << "expected a candle failure";
  } catch (const platform::ValidationError& error) {
    EXPECT_STREQ(error.what(), "OHLC incoherent");
  }
}

TEST_F(MarketReadingTest, TimeframeLookupTakesTheFirstSequenceWithoutFallingBack) {
  const json rows = json::array({row(0, 1, 2, 0.5, 1.5)});
  // An M5 key that is present but empty ends the search: the M15 row is not borrowed.
  EXPECT_TRUE(internal::_candles_from_market(json{{"M5", json::array()}, {"M15", rows}}, "M5", clock).empty());
  // H1 rows answer a request for M1, while the last check shows that M30 rows do not answer one
  // for M5.
  EXPECT_EQ(internal::_candles_from_market(json{{"H1", rows}}, "M1", clock).size(), 1u);
  EXPECT_EQ(internal::_candles_from_market(json{{"m5", json{{"candles", rows}}}}, "M5", clock).size(), 1u);
  EXPECT_EQ(internal::_candles_from_market(json{{"timeframes", json{{"M5", rows}}}}, "m5", clock).size(), 1u);
  EXPECT_EQ(internal::_candles_from_market(rows, "M15", clock).size(), 1u);
  EXPECT_TRUE(internal::_candles_from_market(json{{"M30", rows}}, "M5", clock).empty());
}

TEST_F(MarketReadingTest, FlagsReadWordsAndTheFirstContainerWins) {
  struct Case {
    json value;
    bool expected;
  };
  // Words are compared without case or surrounding spaces, and the key matches despite its
  // capitals and hyphens. An empty array counts as false.
  for (const auto& c : std::vector<Case>{{" OUI ", true}, {"Confirme", true}, {"no", false}, {"0", false},
                                         {1, true}, {0, false}, {json::array(), false}}) {
    EXPECT_EQ(internal::_market_flag(json{{"signals", json{{"Opposite-BOS-Confirmed", c.value}}}}, {"opposite_bos_confirmed"}),
              c.expected)
        << c.value.dump();
  }
  // The top level holds one of the requested names, so its false is the answer and the true inside
  // "signals" is not reached.
  const json hidden = {{"opposite_bos_confirmed", false}, {"signals", json{{"bearish_bos_confirmed", true}}}};
  EXPECT_FALSE(internal::_market_flag(hidden, {"opposite_bos_confirmed", "bearish_bos_confirmed"}));
}

TEST_F(MarketReadingTest, TrendsFromEveryPlace) {
  EXPECT_EQ(internal::_trend_value(json{{"m5_trend", "bearish"}}, "M5"), "BEARISH");
  EXPECT_EQ(internal::_trend_value(json{{"trends", json{{"M15", "SELL"}}}}, "M15"), "SELL");
  // The empty "m15" entry does not settle the answer; the search goes on to the other spelling and
  // finds BUY.
  EXPECT_EQ(internal::_trend_value(json{{"trends", json{{"m15", ""}, {"M15", "BUY"}}}}, "m15"), "BUY");
  EXPECT_EQ(internal::_trend_value(json{{"M5", json{{"trend", "range"}}}}, "M5"), "RANGE");
  EXPECT_EQ(internal::_trend_value(json::array(), "M5"), "");
}

}  // namespace
}  // namespace kelvoran_trading::management
