/*
 * Turns ISO 8601 text into a `Timestamp` and instants back into text. Parsing moves one position
 * through the text from left to right; the digit and character readers advance it only on success,
 * and the whole text must be consumed. The wall time is kept as written and the offset is stored
 * beside it, not applied. Both formatters share one routine and differ only in the zone suffix
 * they pass.
 */
#include "platform/time_text.hpp"

#include <cctype>
#include <cstdio>

namespace kelvoran_trading::platform {

namespace {

using namespace std::chrono;

// Reads exactly `width` digits at `position`, advancing it.
bool read_digits(std::string_view text, std::size_t& position, int width, int& value) {
  // Checked before any digit is read, so a short text fails without moving `position`; a non-digit
  // also leaves it in place, but `value` may then hold part of the number.
  if (position + static_cast<std::size_t>(width) > text.size()) return false;
  value = 0;
  for (int i = 0; i < width; ++i) {
    const char c = text[position + static_cast<std::size_t>(i)];
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    value = value * 10 + (c - '0');
  }
  position += static_cast<std::size_t>(width);
  return true;
}

bool read_char(std::string_view text, std::size_t& position, char expected) {
  if (position >= text.size() || text[position] != expected) return false;
  ++position;
  return true;
}

// Accepts Z, or a sign with two-digit hours and minutes, the colon being optional. "+05:30" gives
// 5 * 3600 + 30 * 60 = 19800 seconds, and a minus sign gives -19800.
std::optional<seconds> read_offset(std::string_view text, std::size_t& position) {
  if (position >= text.size()) return std::nullopt;
  const char sign = text[position];
  if (sign == 'Z' || sign == 'z') {
    ++position;
    return seconds{0};
  }
  if (sign != '+' && sign != '-') return std::nullopt;
  ++position;
  int hours = 0, minutes = 0;
  if (!read_digits(text, position, 2, hours)) return std::nullopt;
  read_char(text, position, ':');
  if (!read_digits(text, position, 2, minutes) || hours > 23 || minutes > 59) return std::nullopt;
  const seconds offset = hours * 3600s + minutes * 60s;
  return sign == '-' ? -offset : offset;
}

// Writes `value` as exactly `width` digits ending just before `end`.
void write_digits(char* end, long long value, int width) {
  // Fills from the last digit backwards, padding with zeros: 45 at width 6 gives 000045. `value`
  // must not be negative, and digits beyond `width` are dropped.
  for (int i = 0; i < width; ++i, value /= 10) *--end = static_cast<char>('0' + value % 10);
}

// Written by hand: the workers stamp every status and journal row, and printf's parsing of its
// format was a visible share of a backtest.
std::string format_iso(UtcTime time, const char* zone) {
  // Flooring rather than truncating puts an instant before 1970 on its own day, so the time of day
  // below is not negative.
  const auto day = floor<days>(time);
  const year_month_day date{day};
  const hh_mm_ss clock{time - day};
  const int year = int(date.year());
  const auto micros = clock.subseconds().count();
  // The fixed layout below has room for four year digits and no sign, so other years go through
  // snprintf.
  if (year < 0 || year > 9999) {
    char buffer[64];
    int length = std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02d", year,
                               unsigned(date.month()), unsigned(date.day()), int(clock.hours().count()),
                               int(clock.minutes().count()), int(clock.seconds().count()));
    if (micros != 0)
      length += std::snprintf(buffer + length, sizeof buffer - static_cast<std::size_t>(length), ".%06lld",
                              static_cast<long long>(micros));
    std::snprintf(buffer + length, sizeof buffer - static_cast<std::size_t>(length), "%s", zone);
    return buffer;
  }
  char buffer[] = "0000-00-00T00:00:00.000000";
  write_digits(buffer + 4, year, 4);
  write_digits(buffer + 7, unsigned(date.month()), 2);
  write_digits(buffer + 10, unsigned(date.day()), 2);
  write_digits(buffer + 13, clock.hours().count(), 2);
  write_digits(buffer + 16, clock.minutes().count(), 2);
  write_digits(buffer + 19, clock.seconds().count(), 2);
  // 26 characters keep the fraction's point and six places, 19 stop after the seconds.
  std::string text(buffer, micros != 0 ? 26 : 19);
  if (micros != 0) write_digits(text.data() + 26, micros, 6);
  text += zone;
  return text;
}

}  // namespace

std::optional<Timestamp> parse_iso_time(std::string_view text) {
  std::size_t position = 0;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  long long micros = 0;
  if (!read_digits(text, position, 4, year) || !read_char(text, position, '-') ||
      !read_digits(text, position, 2, month) || !read_char(text, position, '-') ||
      !read_digits(text, position, 2, day))
    return std::nullopt;
  const year_month_day date{std::chrono::year{year}, std::chrono::month{unsigned(month)},
                            std::chrono::day{unsigned(day)}};
  if (!date.ok()) return std::nullopt;
  std::optional<seconds> offset;
  if (position < text.size()) {
    const char separator = text[position];
    if (separator != 'T' && separator != 't' && separator != ' ') return std::nullopt;
    ++position;
    if (!read_digits(text, position, 2, hour) || !read_char(text, position, ':') ||
        !read_digits(text, position, 2, minute))
      return std::nullopt;
    // Seconds are optional: without the colon `position` stays put, and a zone may follow the
    // minutes directly.
    if (read_char(text, position, ':')) {
      if (!read_digits(text, position, 2, second)) return std::nullopt;
      if (read_char(text, position, '.') || read_char(text, position, ',')) {
        int digits = 0;
        while (position < text.size() && std::isdigit(static_cast<unsigned char>(text[position]))) {
          // Digits past the sixth are consumed but cut off, not rounded: ".1234567" gives 123456.
          // Shorter fractions are scaled up below, so ".5" becomes 500000.
          if (digits < 6) micros = micros * 10 + (text[position] - '0');
          ++digits;
          ++position;
        }
        if (digits == 0) return std::nullopt;
        for (; digits < 6; ++digits) micros *= 10;
      }
    }
    if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
    if (position < text.size()) {
      offset = read_offset(text, position);
      if (!offset || position != text.size()) return std::nullopt;
    }
  }
  const UtcTime wall = sys_days{date} + hours{hour} + minutes{minute} + seconds{second} + microseconds{micros};
  return Timestamp{wall, offset};
}

std::string format_iso_z(UtcTime time) { return format_iso(time, "Z"); }

std::string format_iso_offset(UtcTime time) { return format_iso(time, "+00:00"); }

}  // namespace kelvoran_trading::platform
