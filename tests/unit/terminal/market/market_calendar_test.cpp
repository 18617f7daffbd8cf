// Calendar rules of the simulated market (bar periods, weekend closure) and the path bending that
// lets a minute's ticks agree with a bar drawn as a whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "terminal/simulator/market/bar_window.hpp"
#include "terminal/simulator/market/process_parts.hpp"

namespace kelvoran_trading::terminal::simulator {
namespace {

using namespace std::chrono;

std::int64_t utc(year_month_day date, int hour = 0, int minute = 0, int second = 0) {
  return sys_days{date}.time_since_epoch().count() * 86400LL + hour * 3600 + minute * 60 + second;
}

struct PeriodCase {
  int timeframe;
  std::int64_t at;
  std::int64_t start;
  std::int64_t next;
};

TEST(BarPeriods, FollowTheTerminalsCalendar) {
  const auto wednesday = year{2025} / 6 / 4;
  const PeriodCase cases[] = {
      {TIMEFRAME_M1, utc(wednesday, 7, 13, 27), utc(wednesday, 7, 13), utc(wednesday, 7, 14)},
      {TIMEFRAME_M15, utc(wednesday, 7, 13, 27), utc(wednesday, 7, 0), utc(wednesday, 7, 15)},
      {TIMEFRAME_H4, utc(wednesday, 7, 13, 27), utc(wednesday, 4), utc(wednesday, 8)},
      {TIMEFRAME_D1, utc(wednesday, 23, 59, 59), utc(wednesday), utc(year{2025} / 6 / 5)},
      // Weeks start on Sunday 00:00.
      {TIMEFRAME_W1, utc(wednesday, 7), utc(year{2025} / 6 / 1), utc(year{2025} / 6 / 8)},
      {TIMEFRAME_W1, utc(year{2025} / 6 / 1), utc(year{2025} / 6 / 1), utc(year{2025} / 6 / 8)},
      {TIMEFRAME_W1, utc(year{2025} / 5 / 31, 23, 59, 59), utc(year{2025} / 5 / 25),
       utc(year{2025} / 6 / 1)},
      // Months of every length, across a year end.
      {TIMEFRAME_MN1, utc(year{2024} / 2 / 29, 12), utc(year{2024} / 2 / 1), utc(year{2024} / 3 / 1)},
      {TIMEFRAME_MN1, utc(year{2025} / 12 / 31, 23), utc(year{2025} / 12 / 1),
       utc(year{2026} / 1 / 1)},
  };
  for (const auto& period : cases) {
    SCOPED_TRACE(period.timeframe);
    const auto slot = timeframe_slot(period.timeframe);
    ASSERT_TRUE(slot);
    EXPECT_EQ(period_start(*slot, period.at), period.start);
    EXPECT_EQ(next_period_start(*slot, period.start), period.next);
  }
  EXPECT_FALSE(timeframe_slot(2));
  EXPECT_FALSE(timeframe_slot(16386));
}

TEST(WeekendClosure, RunsFromFriday2200ToSunday2200) {
  EXPECT_FALSE(weekend_closed(utc(year{2025} / 6 / 6, 21, 59, 59)));  // Friday
  EXPECT_TRUE(weekend_closed(utc(year{2025} / 6 / 6, 22)));
  EXPECT_TRUE(weekend_closed(utc(year{2025} / 6 / 7, 12)));  // Saturday
  EXPECT_TRUE(weekend_closed(utc(year{2025} / 6 / 8, 21, 59, 59)));  // Sunday
  EXPECT_FALSE(weekend_closed(utc(year{2025} / 6 / 8, 22)));
  EXPECT_FALSE(weekend_closed(utc(year{2025} / 6 / 9, 3)));  // Monday
}

struct BendCase {
  std::vector<double> path;
  double high;
  double low;
};

TEST(ConformPath, TouchesTheBarsExtremesAndKeepsItsEnds) {
  const BendCase cases[] = {
      {{1.0, 1.5, 0.2, 0.8, 1.1, 2.0}, 3.0, 0.0},     // stretched both ways
      {{1.0, 1.5, 0.2, 0.8, 1.1, 2.0}, 2.5, 0.9},     // shrunk both ways
      {{1.0, 1.2, 1.4, 1.6, 1.8, 2.0}, 2.7, 0.5},     // a path that never left its ends
      {{2.0, 2.5, 1.5, 1.0}, 2.0, 1.0},               // extremes at the ends: flattened inside
      {{1.0, 1.0, 1.0, 1.0, 1.0}, 1.5, 0.5},          // a flat path
  };
  for (const auto& bend : cases) {
    std::vector<double> levels = bend.path;
    conform_path(levels.data(), static_cast<int>(levels.size()), bend.high, bend.low);
    EXPECT_EQ(levels.front(), bend.path.front());
    EXPECT_EQ(levels.back(), bend.path.back());
    EXPECT_EQ(*std::max_element(levels.begin(), levels.end()), bend.high);
    EXPECT_EQ(*std::min_element(levels.begin(), levels.end()), bend.low);
  }
}

TEST(EventCount, MatchesTheBinomialLaw) {
  const EventCount spikes(60, 1.0 / 300.0);
  const double none = std::pow(1.0 - 1.0 / 300.0, 60);
  EXPECT_EQ(spikes.draw(none - 1e-9), 0);
  EXPECT_EQ(spikes.draw(none + 1e-9), 1);
  EXPECT_EQ(spikes.draw(0.99999), 4);  // P(4 or more) is 5.5e-5, P(5 or more) 2.2e-6
  EXPECT_EQ(EventCount(60, 0.0).draw(0.999999), 0);
}

}  // namespace
}  // namespace kelvoran_trading::terminal::simulator
