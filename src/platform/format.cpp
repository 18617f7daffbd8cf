/*
 * Converts doubles to text in three styles and rounds them, with non-finite values handled before
 * any digits are produced. format_general and format_fixed rely on snprintf, whereas
 * format_shortest places the point and zeros itself around the digits from shortest_digits.
 * round_half_even reuses format_fixed and parses its text back.
 */
#include "platform/format.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <system_error>

namespace kelvoran_trading::platform {

namespace {

std::string non_finite_text(double value) {
  if (std::isnan(value)) return "nan";
  return value < 0 ? "-inf" : "inf";
}

// Splits the shortest round-trip scientific text ("-1.2345e+03") into sign, digits and exponent.
struct ShortestDigits {
  bool negative = false;
  std::string digits;  // no leading zeros, no decimal point
  int exponent = 0;    // value = 0.d1d2d3... x 10^(exponent + 1)
};

ShortestDigits shortest_digits(double value) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
  ShortestDigits out;
  if (!text.empty() && text.front() == '-') {
    out.negative = true;
    text.remove_prefix(1);
  }
  const auto e = text.find('e');
  for (char c : text.substr(0, e))
    if (c != '.') out.digits.push_back(c);
  const auto exponent_text = text.substr(e + 1);
  // from_chars accepts a minus sign but rejects a plus, so the plus is skipped.
  std::from_chars(exponent_text.data() + (exponent_text.front() == '+' ? 1 : 0),
                  exponent_text.data() + exponent_text.size(), out.exponent);
  return out;
}

}  // namespace

std::string format_general(double value, int significant_digits) {
  if (!std::isfinite(value)) return non_finite_text(value);
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*g", significant_digits, value);
  return buffer;
}

std::string format_shortest(double value) {
  if (!std::isfinite(value)) return non_finite_text(value);
  // Negative zero compares equal to 0, so only signbit can tell the two apart.
  if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";
  const ShortestDigits parts = shortest_digits(value);
  const int count = static_cast<int>(parts.digits.size());
  const int exponent = parts.exponent;
  // Built by appending in place: GCC 12 at -O3 reports a false -Wrestrict on `"." + text`.
  std::string out;
  out.reserve(parts.digits.size() + 24);
  if (parts.negative) out += '-';
  // Exponent form below 0.0001 and from 1e16 up, with at least two exponent digits: 0.00001234
  // becomes "1.234e-05" and 1e16 becomes "1e+16".
  if (exponent < -4 || exponent >= 16) {
    out.append(parts.digits, 0, 1);
    if (count > 1) out.append(1, '.').append(parts.digits, 1);
    char tail[16];
    std::snprintf(tail, sizeof tail, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
    out.append(tail);
  } else if (exponent < 0) {
    // 0.00123 has digits "123" and exponent -3, so two zeros follow "0.".
    out.append("0.").append(static_cast<std::size_t>(-exponent - 1), '0').append(parts.digits);
  } else if (count <= exponent + 1) {
    // No fractional digits remain: 1500 has digits "15" and exponent 3, so two zeros are added,
    // then ".0", giving "1500.0".
    out.append(parts.digits).append(static_cast<std::size_t>(exponent + 1 - count), '0').append(".0");
  } else {
    // The point falls inside the digits: "12345" with exponent 3 has four whole digits and gives
    // "1234.5".
    const auto whole = static_cast<std::size_t>(exponent + 1);
    out.append(parts.digits, 0, whole).append(1, '.').append(parts.digits, whole);
  }
  return out;
}

std::string format_fixed(double value, int decimals) {
  if (!std::isfinite(value)) return non_finite_text(value);
  // glibc rounds the exact binary value, ties to even: the rounding every report expects.
  const int length = std::snprintf(nullptr, 0, "%.*f", decimals, value);
  // Sized by the measuring call above, since a value such as 1e300 needs over 300 characters. The
  // second call's NUL lands on the string's own terminator, hence size() + 1.
  std::string out(static_cast<std::size_t>(length), '\0');
  std::snprintf(out.data(), out.size() + 1, "%.*f", decimals, value);
  return out;
}

double round_half_even(double value, int decimals) {
  if (!std::isfinite(value)) return value;
  // nearbyint follows the current rounding mode, by default ties to even: 2.5 gives 2 and 3.5
  // gives 4.
  if (decimals == 0) return std::nearbyint(value);
  // Going through text avoids the extra error of scaling by a power of ten. At two decimals the
  // exact tie 0.125 gives 0.12, and 2.675, stored slightly lower, gives 2.67.
  const std::string text = format_fixed(value, decimals);
  return std::strtod(text.c_str(), nullptr);
}

}  // namespace kelvoran_trading::platform
