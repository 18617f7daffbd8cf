/*
 * Checks ISO time text in both directions: formatting UTC instants, and parsing text with or
 * without a zone.
 */
#include "platform/time_text.hpp"

#include <gtest/gtest.h>

namespace kelvoran_trading::platform {
namespace {

using namespace std::chrono;

TEST(IsoText, WritesTheFractionOnlyWhenNotZero) {
  const UtcTime whole = sys_days{2026y / December / 16} + 7h + 45min + 12s;
  EXPECT_EQ(format_iso_z(whole), "2026-12-16T07:45:12Z");
  // The fraction is padded to six digits, so 120 microseconds become .000120.
  EXPECT_EQ(format_iso_z(whole + 120us), "2026-12-16T07:45:12.000120Z");
  EXPECT_EQ(format_iso_offset(whole), "2026-12-16T07:45:12+00:00");
}

TEST(IsoText, ReadsZonesAndZonelessReadings) {
  const auto zoned = parse_iso_time("2026-12-16T09:00:00+02:00");
  ASSERT_TRUE(zoned);
  EXPECT_EQ(format_iso_z(zoned->utc()), "2026-12-16T07:00:00Z");
  const auto naive = parse_iso_time("2026-12-16 09:00:00.5");
  ASSERT_TRUE(naive);
  EXPECT_FALSE(naive->has_zone());
  // A reading without a zone is taken as UTC, so its hour is unchanged.
  EXPECT_EQ(format_iso_z(naive->utc()), "2026-12-16T09:00:00.500000Z");
  EXPECT_TRUE(parse_iso_time("2026-12-16T07:00:00Z")->has_zone());
  // In turn: empty text, month 13, hour 25, no date at all, and an offset cut short.
  for (const char* bad : {"", "2026-13-01", "2026-12-16T25:00", "yesterday", "2026-12-16T07:00:00+2"})
    EXPECT_FALSE(parse_iso_time(bad)) << bad;
}

}  // namespace
}  // namespace kelvoran_trading::platform
