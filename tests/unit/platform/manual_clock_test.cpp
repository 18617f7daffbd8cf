/*
 * Sleeps more often than the manual clock remembers, then checks the kept pauses and both of its
 * time readings.
 */
#include "platform/manual_clock.hpp"

#include <gtest/gtest.h>

namespace kelvoran_trading::platform {
namespace {

TEST(ManualClockTest, SleepAdvancesAtOnceAndKeepsOnlyTheLatestPauses) {
  ManualClock clock;
  const UtcTime start = clock.utc_now();
  const std::size_t taken = ManualClock::KEPT_SLEEPS + 10;
  for (std::size_t index = 0; index < taken; ++index) clock.sleep(static_cast<double>(index));

  const std::vector<double> sleeps = clock.sleeps();
  ASSERT_EQ(sleeps.size(), ManualClock::KEPT_SLEEPS);
  // Pause lengths equal their index, so dropping the ten oldest, 0 to 9, leaves 10 in front.
  EXPECT_EQ(sleeps.front(), 10.0);
  EXPECT_EQ(sleeps.back(), static_cast<double>(taken - 1));
  // Dropped pauses still count towards the time: 0 + 1 + ... + (taken - 1).
  const double total = static_cast<double>(taken) * static_cast<double>(taken - 1) / 2.0;
  EXPECT_EQ(clock.utc_now() - start, std::chrono::seconds{static_cast<long long>(total)});
  EXPECT_DOUBLE_EQ(clock.monotonic(), 1000.0 + total);
}

}  // namespace
}  // namespace kelvoran_trading::platform
