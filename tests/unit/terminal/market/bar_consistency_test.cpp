// Bars of every timeframe and the ticks they come from must tell the same story: a bar is exactly the
// aggregation of its ticks (first, highest, lowest, last bid, count), whether its minutes were drawn
// as a whole or tick by tick, and every longer timeframe is the aggregation of the shorter ones.
#include <gtest/gtest.h>

#include <map>

#include "market_fixture.hpp"

namespace kelvoran_trading::terminal::simulator::testing {
namespace {

// One symbol of each kind of process and tick schedule.
const std::vector<std::string> REPRESENTATIVES = {
    "Volatility 75 Index", "Volatility 25 (1s) Index", "Boom 500 Index", "Crash 1000 Index",
    "Step Index",          "Jump 75 Index",            "EURUSD",         "BTCUSD"};

// Wednesday 2025-06-04 07:13:27 UTC: 123 days of history, markets open.
platform::UtcTime midweek() {
  // The origin is Saturday 2025-02-01, and 123 days later is Wednesday 2025-06-04. The 27 seconds
  // leave the newest minute unfinished, so forming bars are compared too.
  return test_origin() + std::chrono::days{123} + 7h + 13min + 27s;
}

// Prices are compared for exact equality, since both sides should come from the same ticks. These
// are non-fatal checks, so one bad bar reports all the fields that differ.
void expect_same_bar(const RateRow& actual, const RateRow& expected) {
  EXPECT_EQ(actual.time, expected.time);
  EXPECT_EQ(actual.open, expected.open) << "bar at " << *expected.time;
  EXPECT_EQ(actual.high, expected.high) << "bar at " << *expected.time;
  EXPECT_EQ(actual.low, expected.low) << "bar at " << *expected.time;
  EXPECT_EQ(actual.close, expected.close) << "bar at " << *expected.time;
  EXPECT_EQ(actual.tick_volume, expected.tick_volume) << "bar at " << *expected.time;
}

// Groups rows into the periods given by `period_of`, oldest first.
std::vector<RateRow> regroup(const std::vector<RateRow>& rows,
                             const std::function<std::int64_t(std::int64_t)>& period_of) {
  std::vector<RateRow> grouped;
  for (const auto& row : rows) {
    const std::int64_t period = period_of(*row.time);
    // Rows must arrive oldest first, because only the last group is ever extended. The first row
    // of a period supplies the open and is restamped with the start of the period.
    if (grouped.empty() || *grouped.back().time != period) {
      grouped.push_back(row);
      grouped.back().time = period;
      continue;
    }
    RateRow& bar = grouped.back();
    bar.high = std::max(*bar.high, *row.high);
    bar.low = std::min(*bar.low, *row.low);
    // The close is overwritten by every further row, so the latest one wins, while the open stays
    // untouched.
    bar.close = row.close;
    *bar.tick_volume += *row.tick_volume;
  }
  return grouped;
}

// Integer division drops the remainder: 27207 floored to 3600 gives 25200. It rounds towards zero,
// so this is a floor only for times from 1970 on.
std::int64_t floor_to(std::int64_t second, std::int64_t period) { return second / period * period; }

std::int64_t week_start(std::int64_t second) {
  const std::int64_t days = second / 86400;
  // Day 0 was a Thursday, four days after a Sunday. Wednesday 2025-06-04 is day 20243, and (20243
  // + 4) % 7 is 3, so the week starts on day 20240, Sunday June 1.
  return (days - (days + 4) % 7) * 86400;  // weeks start on Sunday
}

std::int64_t month_start(std::int64_t second) {
  // Months differ in length, so the start goes through the calendar: the day is split into year
  // and month, then rebuilt with day 1.
  const std::chrono::year_month_day date{std::chrono::sys_days{std::chrono::days{second / 86400}}};
  return std::chrono::sys_days{date.year() / date.month() / 1}.time_since_epoch().count() * 86400LL;
}

// The parameter is the symbol name, and every test gets a new market from the same seed and
// origin, so no test sees state drawn by another.
class BarConsistency : public ::testing::TestWithParam<std::string> {
 protected:
  SimulatedMarket market_{SEED, test_origin()};
};

TEST_P(BarConsistency, TicksRebuildEveryMinuteBar) {
  const auto minutes = *market_.rates_from_pos(GetParam(), TIMEFRAME_M1, 0, 500, midweek());
  ASSERT_EQ(minutes.size(), 500U);
  // Collection starts one second before the first bar so that a tick on its opening second is not
  // missed.
  const auto ticks = collect_ticks(market_, GetParam(), at_second(*minutes.front().time - 1),
                                   midweek());
  std::size_t bars_with_ticks = 0;
  for (std::int64_t start = *minutes.front().time; start <= *minutes.back().time; start += 60) {
    // Walks every minute of the span, including any for which no bar was returned. The count would
    // exceed the number of bars if ticks fell in a minute without one.
    bars_with_ticks += bar_from_ticks(ticks, start, start + 60) ? 1 : 0;
  }
  EXPECT_EQ(bars_with_ticks, minutes.size());
  for (const auto& minute : minutes) {
    const auto rebuilt = bar_from_ticks(ticks, *minute.time, *minute.time + 60);
    ASSERT_TRUE(rebuilt);
    expect_same_bar(minute, *rebuilt);
  }
  // The newest tick is the one the terminal shows.
  const auto last = market_.last_tick(GetParam(), midweek());
  // The last tick must be the final one collected, which ties the quote shown to the close of the
  // forming bar.
  ASSERT_TRUE(last);
  EXPECT_EQ(last->time, ticks.back().time);
  EXPECT_EQ(last->bid, ticks.back().bid);
  EXPECT_EQ(last->ask, ticks.back().ask);
}

TEST_P(BarConsistency, IntradayTimeframesAggregateTheMinuteBars) {
  const auto minutes = *market_.rates_from_pos(GetParam(), TIMEFRAME_M1, 0, 500, midweek());
  const std::map<int, std::int64_t> periods = {
      {TIMEFRAME_M5, 300}, {TIMEFRAME_M15, 900}, {TIMEFRAME_M30, 1800}, {TIMEFRAME_H1, 3600}};
  for (const auto& [timeframe, seconds] : periods) {
    SCOPED_TRACE(timeframe);
    const std::int64_t period = seconds;
    auto expected = regroup(minutes, [period](std::int64_t time) { return floor_to(time, period); });
    // For a market without gaps, 500 minutes back from 07:13 begin at 22:54. The hour group at
    // 22:00 then lacks its first 54 minutes and cannot match a real H1 bar; the M5, M15 and M30
    // groups are cut short in the same way.
    expected.erase(expected.begin());  // its first minutes lie before the M1 window
    // Asks for as many bars as there are full groups, so both lists end with the same forming bar
    // and line up by index.
    const auto bars = *market_.rates_from_pos(GetParam(), timeframe, 0,
                                              static_cast<int>(expected.size()), midweek());
    ASSERT_EQ(bars.size(), expected.size());
    for (std::size_t index = 0; index < bars.size(); ++index) {
      expect_same_bar(bars[index], expected[index]);
    }
  }
}

TEST_P(BarConsistency, FourHourAndDailyBarsAggregateTheirTicks) {
  // The ticks run from one second before yesterday's midnight until now, enough for one finished
  // day and the forming one.
  const auto ticks = collect_ticks(market_, GetParam(),
                                   at_second(floor_to(seconds_of(midweek()), 86400) - 86400 - 1),
                                   midweek());
  const auto days = *market_.rates_from_pos(GetParam(), TIMEFRAME_D1, 0, 2, midweek());
  ASSERT_EQ(days.size(), 2U);
  for (const auto& day : days) {
    expect_same_bar(day, *bar_from_ticks(ticks, *day.time, *day.time + 86400));
  }
  const auto four_hours = *market_.rates_from_pos(GetParam(), TIMEFRAME_H4, 0, 8, midweek());
  // Six bars from yesterday plus those of 00:00 and 04:00 today make eight, the most that the
  // collected ticks can cover.
  ASSERT_EQ(four_hours.size(), 8U);
  for (const auto& bar : four_hours) {
    expect_same_bar(bar, *bar_from_ticks(ticks, *bar.time, *bar.time + 14400));
  }
}

TEST_P(BarConsistency, WeeksAndMonthsAggregateTheDays) {
  const auto now = test_origin() + std::chrono::days{400} + 15h + 30s;
  const auto days = *market_.rates_from_pos(GetParam(), TIMEFRAME_D1, 0, 500, now);
  // 500 is more than the history holds, so all of it comes back. The 401 calendar days include 58
  // Saturdays, so a symbol with no Saturday bars can have at most 343.
  ASSERT_GE(days.size(), 340U);
  EXPECT_EQ(*days.front().time, seconds_of(test_origin()) + (GetParam() == "EURUSD" ? 86400 : 0))
      << "history starts at the origin (a Saturday: the first currency bar is on Sunday)";
  for (const auto& [timeframe, period_of] :
       std::vector<std::pair<int, std::int64_t (*)(std::int64_t)>>{{TIMEFRAME_W1, week_start},
                                                                  {TIMEFRAME_MN1, month_start}}) {
    SCOPED_TRACE(timeframe);
    // No group is dropped here, unlike in the intraday test: the days reach back to the start of
    // history, so the first week and month hold all there is. The first week is still stamped with
    // its Sunday, before the origin.
    const auto expected = regroup(days, period_of);
    const auto bars = *market_.rates_from_pos(GetParam(), timeframe, 0, 500, now);
    ASSERT_EQ(bars.size(), expected.size());
    for (std::size_t index = 0; index < bars.size(); ++index) {
      expect_same_bar(bars[index], expected[index]);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Processes, BarConsistency, ::testing::ValuesIn(REPRESENTATIVES),
                         [](const ::testing::TestParamInfo<std::string>& parameter) {
                           std::string name;
                           for (const char character : parameter.param) {
                             // Test names may not hold spaces or brackets, so "Volatility 25 (1s)
                             // Index" becomes "Volatility251sIndex". Names must stay distinct
                             // after this. The cast is needed because `isalnum` is undefined for
                             // negative values.
                             if (std::isalnum(static_cast<unsigned char>(character))) name += character;
                           }
                           return name;
                         });

TEST(FormingBar, GrowsWithTheClockAndClosesAtTheMinute) {
  SimulatedMarket market(SEED, test_origin());
  const std::string symbol = "Volatility 75 Index";
  // Rounds 07:13:27 down to 07:13:00, the start of the bar followed below.
  const std::int64_t minute = seconds_of(midweek()) / 60 * 60;
  const auto early = *market.rates_from_pos(symbol, TIMEFRAME_M1, 0, 1, at_second(minute + 20));
  ASSERT_EQ(early.size(), 1U);
  EXPECT_EQ(*early[0].time, minute);
  EXPECT_EQ(*early[0].tick_volume, 11);  // ticks at 0, 2, ..., 20 s
  const auto hour_early = *market.rates_from_pos(symbol, TIMEFRAME_H1, 0, 1, at_second(minute + 20));
  // Both forming bars end at the same newest tick, so their closes agree although their opens may
  // not.
  EXPECT_EQ(hour_early[0].close, early[0].close);

  const auto later = *market.rates_from_pos(symbol, TIMEFRAME_M1, 0, 2, at_second(minute + 60));
  ASSERT_EQ(later.size(), 2U);
  EXPECT_EQ(*later[0].time, minute);
  // Ticks at 0, 2, ..., 58 s make 30. The one at 60 s belongs to the next minute and is the single
  // tick of the new bar.
  EXPECT_EQ(*later[0].tick_volume, 30);
  EXPECT_EQ(later[0].open, early[0].open);
  // Further ticks can only widen the range, never narrow it, and the open above is fixed by the
  // first tick.
  EXPECT_GE(*later[0].high, *early[0].high);
  EXPECT_LE(*later[0].low, *early[0].low);
  EXPECT_EQ(*later[1].time, minute + 60);
  EXPECT_EQ(*later[1].tick_volume, 1);
}

TEST(FormingBar, WeekendKeepsFridaysLastBarNewest) {
  SimulatedMarket market(SEED, test_origin());
  // Saturday 2025-06-07 12:00 UTC.
  const auto saturday = test_origin() + std::chrono::days{126} + 12h;
  const auto bars = *market.rates_from_pos("EURUSD", TIMEFRAME_M1, 0, 3, saturday);
  ASSERT_EQ(bars.size(), 3U);
  // Fourteen hours before Saturday noon is Friday 22:00, the close of the market. Bars are stamped
  // with their start, so the last one reads 21:59.
  const std::int64_t friday_close = seconds_of(saturday) - 14 * 3600;
  EXPECT_EQ(*bars.back().time, friday_close - 60);
  const auto tick = market.last_tick("EURUSD", saturday);
  ASSERT_TRUE(tick);
  EXPECT_LT(seconds_of(tick->time), friday_close);
  // While the market is closed, the quote stays at Friday's last tick and so matches the close of
  // the newest bar.
  EXPECT_EQ(tick->bid, *bars.back().close);
  EXPECT_FALSE(market.is_market_open("EURUSD", saturday));
}

}  // namespace
}  // namespace kelvoran_trading::terminal::simulator::testing
