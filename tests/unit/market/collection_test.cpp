/*
 * Checks how bar series are normalised, judged and collected per timeframe. The validation tests
 * build evenly spaced bars with series or with_pause, usually disturb one aspect, and compare the
 * issues that validate_candles returns, either in full or as bare codes. The collector tests run
 * MarketDataCollector over a ScriptedProvider, whose bars end one step before a fixed instant and
 * whose request log is read afterwards. Where the age of the data matters, the reference time is
 * passed in or read from a manual clock, so results do not depend on the day of the run.
 */
#include "market/collection.hpp"

#include <limits>
#include <stdexcept>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/manual_clock.hpp"
#include "market_builder.hpp"
#include "platform/errors.hpp"

namespace kelvoran_trading::market {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using testing::market_start;

// `count` valid bars `step` apart starting at the market start (a Monday, midnight UTC).
std::vector<Candle> series(std::size_t count, std::chrono::seconds step) {
  // Bar i is stamped i steps after the start, so series(12, 5min) runs from 00:00 to 00:55. The
  // fixed prices keep high and low around open and close, which the Candle constructor demands.
  std::vector<Candle> bars;
  for (std::size_t i = 0; i < count; ++i)
    bars.emplace_back(market_start() + step * static_cast<int>(i), 1.0, 1.2, 0.9, 1.1, 10.0);
  return bars;
}

platform::Timestamp utc(platform::UtcTime time) { return platform::Timestamp::in_utc(time); }

// Options whose reference time is just after the last bar, so that only the tested issue shows.
QualityOptions right_after(const std::vector<Candle>& bars) {
  QualityOptions options;
  // The reference equals the last bar's own time, so its age is zero and neither the stale nor the
  // future limit is reached. An empty vector has no back(), hence the fallback to the market
  // start.
  options.now = utc(bars.empty() ? market_start() : bars.back().utc_time());
  return options;
}

// Drops the message and the fatal flag but keeps the order and any repeats, so a test can compare
// the sequence of issues alone.
std::vector<std::string> codes(const QualityReport& report) {
  std::vector<std::string> result;
  for (const DataIssue& found : report.issues) result.push_back(found.code);
  return result;
}

TEST(Normalize, ConvertsToUtcAndSortsStably) {
  const platform::Timestamp paris_noon{market_start() + 12h, std::chrono::seconds{2 * 3600}};
  // The input is deliberately out of order: 10:00 UTC (close 2), 09:00, then 10:00 UTC again
  // (close 3). The differing closes are what reveal whether the two equal instants were swapped by
  // the sort.
  std::vector<Candle> bars = {Candle(paris_noon, 1, 2, 1, 2), Candle(market_start() + 9h, 1, 1, 1, 1),
                              Candle(market_start() + 10h, 3, 3, 3, 3)};
  const std::vector<Candle> normalised = normalize_candles(bars);
  ASSERT_EQ(normalised.size(), 3u);
  EXPECT_EQ(normalised[0].utc_time(), market_start() + 9h);
  // 12:00 at +02:00 is 10:00 UTC; equal instants keep their input order.
  EXPECT_EQ(normalised[1].timestamp(), utc(market_start() + 10h));
  EXPECT_EQ(normalised[1].close(), 2.0);
  EXPECT_EQ(normalised[2].close(), 3.0);
  EXPECT_TRUE(normalised[1].timestamp().utc_offset == std::chrono::seconds{0});
}

TEST(Validate, ZoneLessBarIsReportedAlone) {
  std::vector<Candle> bars = series(20, 5min);
  // Only bar 7 loses its offset, yet the whole series is rejected: no candles come back and no
  // other check adds an issue.
  bars[7] = Candle(platform::Timestamp{bars[7].utc_time(), std::nullopt}, 1, 1, 1, 1);
  const QualityReport report = validate_candles("M5", bars, right_after(bars));
  EXPECT_TRUE(report.candles.empty());
  EXPECT_THAT(report.issues, ElementsAre(DataIssue{"timezone", "timestamp sans fuseau horaire", true}));
  EXPECT_FALSE(report.valid());
}

TEST(Validate, UnsupportedCodesAndZoneLessNowFail) {
  // An unsupported code and a zone-less reference time are caller errors, so they throw instead of
  // becoming entries in the report. The first uses try and catch because the exact message matters
  // as well as the type.
  try {
    validate_candles("M30", series(20, 30min));
    FAIL();
  } catch (const platform::ValidationError& error) {
    EXPECT_STREQ(error.what(), "timeframe non supporte: M30");
  }
  QualityOptions options;
  options.now = platform::Timestamp{market_start(), std::nullopt};
  EXPECT_THROW(validate_candles("M5", series(20, 5min), options), platform::ValidationError);
}

TEST(Validate, CleanSeriesIsValidAndKeepsEveryBar) {
  // Twelve bars are the default minimum, so this is the shortest series that passes without
  // touching the options.
  const std::vector<Candle> bars = series(12, 5min);
  const QualityReport report = validate_candles("M5", bars, right_after(bars));
  EXPECT_TRUE(report.issues.empty());
  EXPECT_TRUE(report.valid());
  EXPECT_EQ(report.candles, bars);
  EXPECT_EQ(report.timeframe, "M5");
}

TEST(Validate, InsufficientDataCountsBars) {
  const std::vector<Candle> eleven = series(11, 5min);
  EXPECT_THAT(validate_candles("M5", eleven, right_after(eleven)).issues,
              ElementsAre(DataIssue{"insufficient_data", "11/12 bougies", true}));
  // Empty: no stale or future issue.
  EXPECT_THAT(validate_candles("M5", {}, right_after({})).issues,
              ElementsAre(DataIssue{"insufficient_data", "0/12 bougies", true}));
  QualityOptions options = right_after(eleven);
  // Lowering the minimum to 11 makes the same eleven bars acceptable, which shows that the limit
  // is inclusive.
  options.minimum = 11;
  EXPECT_TRUE(validate_candles("M5", eleven, options).issues.empty());
}

// One series breaks several rules at once, and the report must list them by kind of check, not by
// position in the series. Nine bars fall short of twelve, the sixth repeats the instant of bar 2,
// and the jump from 00:30 to 02:20 is the hole.
TEST(Validate, IssuesComeInTheirFixedOrder) {
  std::vector<Candle> bars = series(5, 5min);
  // Same instant written at +01:00; an infinite volume; a close of 0.
  bars.emplace_back(platform::Timestamp{bars[2].utc_time() + 1h, std::chrono::seconds{3600}}, 1, 1, 1, 1);
  bars.emplace_back(bars[4].utc_time() + 5min, 1.0, 1.0, 1.0, 1.0, std::numeric_limits<double>::infinity());
  bars.emplace_back(bars[4].utc_time() + 10min, 1.0, 1.0, 0.0, 0.0);
  bars.emplace_back(bars[4].utc_time() + 2h, 1.0, 1.0, 1.0, 1.0);  // hole
  QualityOptions options;
  // Two minutes exceeds the 60 seconds by which a bar may run ahead of the reference, so the
  // future issue appears too.
  options.now = utc(bars.back().utc_time() - 2min);  // last bar 2 minutes ahead
  const QualityReport report = validate_candles("M5", bars, options);
  EXPECT_THAT(codes(report),
              ElementsAre("insufficient_data", "duplicate", "non_finite", "non_positive_price", "gap", "future"));
  EXPECT_EQ(report.candles.size(), bars.size());
}

// A low of 0 with a positive close raises nothing, whereas the zero close in the previous test is
// reported.
TEST(Validate, LowOfZeroIsNeitherNonFiniteNorNonPositive) {
  std::vector<Candle> bars = series(12, 5min);
  bars[3] = Candle(bars[3].timestamp(), 1.0, 1.0, 0.0, 1.0);
  EXPECT_TRUE(validate_candles("M5", bars, right_after(bars)).issues.empty());
}

// A series of 20 bars of `timeframe` with one pause of `pause` between bars 9 and 10.
std::vector<Candle> with_pause(std::chrono::seconds step, std::chrono::microseconds pause) {
  // The first ten bars are regular, and bar 10 comes `pause` after bar 9. Index 9 keeps naming
  // that same bar while the loop appends, so each later time is measured from one fixed point. A
  // pause equal to the step would give a regular series.
  std::vector<Candle> bars = series(10, step);
  for (int i = 0; i < 10; ++i)
    bars.emplace_back(bars[9].utc_time() + pause + step * i, 1.0, 1.2, 0.9, 1.1);
  return bars;
}

TEST(Validate, HolesAndWeekendTolerance) {
  struct Case {
    const char* timeframe;
    std::chrono::seconds step;
    std::chrono::microseconds pause;
    bool hole;
  };
  // The general limit is one and a half steps, inclusive: for M15 that is 1350 seconds, and one
  // microsecond more is a hole. H1 and D1 accept up to 72 hours, while M1 gets no such allowance.
  // The H1 pause starts on a Monday at 09:00 and 62 hours later it is Wednesday, so it is the
  // length that is tolerated, not an actual weekend.
  const Case cases[] = {
      {"H1", 1h, 62h, false},   {"H1", 1h, 72h, false},  {"H1", 1h, 73h, true},
      {"D1", 24h, 72h, false},  {"D1", 24h, 73h, true},  {"M15", 15min, 30min, true},
      {"M15", 15min, 1350s, false}, {"M15", 15min, 1350s + 1us, true}, {"M1", 1min, 62h, true},
  };
  for (const Case& c : cases) {
    const std::vector<Candle> bars = with_pause(c.step, c.pause);
    const QualityReport report = validate_candles(c.timeframe, bars, right_after(bars));
    EXPECT_EQ(codes(report), c.hole ? std::vector<std::string>{"gap"} : std::vector<std::string>{})
        << c.timeframe << " " << c.pause.count();
  }
}

TEST(Validate, OnlyTheFirstHoleIsReportedAndMayBeAWarning) {
  // 00:00 to 01:00 every 15 minutes, a first hole to 01:45:00.5, a second one of two hours.
  std::vector<Candle> bars = series(5, 15min);
  const platform::UtcTime resumed = bars.back().utc_time() + 45min + 500ms;
  // Five, four and three bars add up to the minimum of twelve, so no insufficient_data issue joins
  // the gap. The half second in `resumed` makes the message print its microseconds.
  for (int i = 0; i < 4; ++i) bars.emplace_back(resumed + 15min * i, 1.0, 1.2, 0.9, 1.1);
  for (int i = 0; i < 3; ++i) bars.emplace_back(resumed + 3h + 15min * i, 1.0, 1.2, 0.9, 1.1);
  QualityOptions options = right_after(bars);
  const QualityReport fatal = validate_candles("M15", bars, options);
  EXPECT_THAT(fatal.issues, ElementsAre(DataIssue{
                                "gap", "trou entre 2026-01-05T01:00:00+00:00 et 2026-01-05T01:45:00.500000+00:00",
                                true}));
  EXPECT_FALSE(fatal.valid());
  // The same hole is still reported, but no longer as fatal, and a report with only non-fatal
  // issues counts as valid.
  options.gaps_fatal = false;
  const QualityReport warning = validate_candles("M15", bars, options);
  ASSERT_EQ(warning.issues.size(), 1u);
  EXPECT_FALSE(warning.issues[0].fatal);
  EXPECT_TRUE(warning.valid());
}

TEST(Validate, StalenessAndFutureBoundsAreStrict) {
  const std::vector<Candle> bars = series(12, 5min);
  const platform::UtcTime last = bars.back().utc_time();
  struct Case {
    platform::UtcTime now;
    std::vector<std::string> codes;
  };
  // For M5 the default stale limit is three periods: 15 minutes after the last bar is accepted,
  // one microsecond more is not. On the other side the last bar may be 60 seconds ahead of the
  // reference, and 61 is too many.
  const Case cases[] = {
      {last + 15min, {}},
      {last + 16min, {"stale"}},
      {last + 15min + 1us, {"stale"}},
      {last - 60s, {}},
      {last - 61s, {"future"}},
  };
  for (const Case& c : cases) {
    QualityOptions options;
    options.now = utc(c.now);
    EXPECT_EQ(codes(validate_candles("M5", bars, options)), c.codes);
  }
  QualityOptions stale_after_one;
  // With a limit of one period, six minutes exceeds the five of an M5 bar, although the default
  // limit would accept it.
  stale_after_one.now = utc(last + 6min);
  stale_after_one.stale_after_periods = 1;
  EXPECT_EQ(codes(validate_candles("M5", bars, stale_after_one)), std::vector<std::string>{"stale"});
}

TEST(Validate, WithoutNowTheClockGivesTheReference) {
  const std::vector<Candle> bars = series(12, 5min);
  kelvoran_trading::testing::ManualClock clock(bars.back().utc_time() + 1h);
  QualityOptions options;
  // The options hold only the address of the clock, so it has to outlive the call. Since `now` is
  // left unset, the hour shown by the clock becomes the age of the last bar.
  options.clock = &clock;
  EXPECT_EQ(codes(validate_candles("M5", bars, options)), std::vector<std::string>{"stale"});
}

// ---- Collector -------------------------------------------------------------------------------------

class ScriptedProvider final : public MarketDataProvider {
 public:
  std::vector<Candle> fetch(const std::string& symbol, std::string_view timeframe_code, int count) override {
    // The request is logged before the possible throw, so failed fetches also appear in the log.
    requests.push_back(symbol + " " + std::string(timeframe_code) + " " + std::to_string(count));
    if (timeframe_code == failing) throw std::runtime_error("terminal indisponible");
    // The iterator is dereferenced without a check, so the requested code must be a key of
    // TIMEFRAME_DURATION.
    const auto step = TIMEFRAME_DURATION.find(timeframe_code)->second;
    std::vector<Candle> bars;
    // Counting down yields bars in ascending time, from `count` steps before `end` to one step
    // before it. With `end` as the reference, the last bar is thus one period old in every
    // timeframe, within the stale limit.
    for (int i = count; i > 0; --i) bars.emplace_back(end - step * i, 1.0, 1.2, 0.9, 1.1);
    return bars;
  }

  platform::UtcTime end = market_start() + std::chrono::days{30};
  // Timeframe code whose fetch throws, imitating a provider that fails for one series only.
  std::string failing;
  std::vector<std::string> requests;
};

TEST(Collector, CleansTheSymbolAndValidatesEveryTimeframe) {
  auto provider = std::make_shared<ScriptedProvider>();
  const MarketDataCollector collector(provider);
  const CollectionResult result = collector.collect("  xauusd ", 20, utc(provider->end));
  EXPECT_EQ(result.symbol, "XAUUSD");
  // The log proves both the cleaned symbol and the order of the requests, from the longest
  // timeframe to the shortest.
  EXPECT_THAT(provider->requests, ElementsAre("XAUUSD D1 20", "XAUUSD H4 20", "XAUUSD H1 20", "XAUUSD M15 20",
                                              "XAUUSD M5 20", "XAUUSD M1 20"));
  EXPECT_TRUE(result.valid());
  EXPECT_EQ(result.timeframes.size(), 6u);
  EXPECT_EQ(result.collected_at, provider->end);
}

TEST(Collector, ProviderFailureDropsThatTimeframeOnly) {
  auto provider = std::make_shared<ScriptedProvider>();
  provider->failing = "M1";
  const CollectionResult result = MarketDataCollector(provider).collect("XAUUSD", 20, utc(provider->end));
  EXPECT_FALSE(result.timeframes.contains("M1"));
  EXPECT_EQ(result.timeframes.size(), 5u);
  // The text of the provider's exception becomes the message of a fatal issue. The timeframe keeps
  // a report but has no entry among the kept series.
  EXPECT_THAT(result.reports.at("M1").issues,
              ElementsAre(DataIssue{"provider_error", "terminal indisponible", true}));
  EXPECT_TRUE(result.reports.at("M1").candles.empty());
  EXPECT_FALSE(result.valid());
}

TEST(Collector, InvalidSeriesIsReportedButNotKept) {
  auto provider = std::make_shared<ScriptedProvider>();
  // An hour after the end: every minute timeframe is stale, the hourly and daily ones are not.
  const CollectionResult result =
      MarketDataCollector(provider).collect("XAUUSD", 20, utc(provider->end + 1h));
  // The last bar's age is one step plus an hour. M15 reaches 75 minutes against a limit of 45, and
  // M5 and M1 are further over, while H1 is at 2 hours of 3, H4 at 5 of 12 and D1 at 25 of 72.
  EXPECT_EQ(result.timeframes.size(), 3u);
  EXPECT_EQ(result.reports.size(), 6u);
  EXPECT_EQ(codes(result.reports.at("M15")), std::vector<std::string>{"stale"});
}

TEST(Collector, RefusesBlankSymbolsShortCountsAndZoneLessNow) {
  auto provider = std::make_shared<ScriptedProvider>();
  const MarketDataCollector collector(provider);
  // Each pair breaks one rule only: 11 bars is one below the minimum, and the spaces leave nothing
  // once trimmed. Both share one message.
  for (const auto& [symbol, count] : {std::pair{"XAUUSD", 11}, std::pair{"   ", 300}}) {
    try {
      collector.collect(symbol, count);
      FAIL() << symbol;
    } catch (const platform::ValidationError& error) {
      EXPECT_STREQ(error.what(), "symbole ou nombre de bougies invalide");
    }
  }
  // Checked before the zone-less call below, so it states only that the two refusals above happen
  // before any fetch.
  EXPECT_TRUE(provider->requests.empty());
  try {
    collector.collect("XAUUSD", 20, platform::Timestamp{provider->end, std::nullopt});
    FAIL();
  } catch (const platform::ValidationError& error) {
    EXPECT_STREQ(error.what(), "timestamp sans fuseau horaire");
  }
}

TEST(Collector, WithoutNowTheInjectedClockDatesTheResult) {
  auto provider = std::make_shared<ScriptedProvider>();
  auto clock = std::make_shared<kelvoran_trading::testing::ManualClock>(provider->end);
  const CollectionResult result = MarketDataCollector(provider, clock).collect("XAUUSD", 12);
  EXPECT_EQ(result.collected_at, provider->end);
  EXPECT_TRUE(result.valid());
}

}  // namespace
}  // namespace kelvoran_trading::market
