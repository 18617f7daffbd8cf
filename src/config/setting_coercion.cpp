/*
 * Turns loosely typed JSON values into numbers, counts and booleans, and words the refusals.
 * Number texts are trimmed, matched against the special words, reduced to a strict decimal form
 * and only then converted. The parsing helpers return an empty optional for input they cannot
 * read; the coerce functions turn that into a SettingError with the key and the kind of problem,
 * which add_setting_refusal copies into a reply. Counts have two routes: coerce_whole refuses
 * fractions, while truncated_whole_number cuts them off JSON numbers.
 */
#include "config/setting_coercion.hpp"

#include <locale.h>
#include <stdlib.h>

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "platform/ascii.hpp"
#include "platform/errors.hpp"
#include "platform/format.hpp"

namespace kelvoran_trading::config {

namespace {

using platform::ValidationError;

// Compares ASCII codes, so the result does not depend on the locale.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Digits with single "_" separators between them ("1_000"); appends the digits to `out` and
// advances `position`. False when no digit is found or a separator is misplaced.
bool read_digit_part(std::string_view text, std::size_t& position, std::string& out) {
  if (position >= text.size() || !is_digit(text[position])) return false;
  while (position < text.size()) {
    if (is_digit(text[position])) {
      out.push_back(text[position++]);
    } else if (text[position] == '_' && position + 1 < text.size() && is_digit(text[position + 1])) {
      // A separator is skipped only between two digits. In "1__0" the run stops at the first
      // underscore and still returns true; the callers refuse the text because characters are left
      // over.
      ++position;
    } else {
      break;
    }
  }
  return true;
}

// Sign, digits, point and exponent of a decimal text with the separators removed, or empty when the
// text is not a decimal number.
std::string normalized_decimal(std::string_view text) {
  std::string out;
  std::size_t position = 0;
  if (position < text.size() && (text[position] == '+' || text[position] == '-'))
    out.push_back(text[position++]);
  const bool integer_digits = read_digit_part(text, position, out);
  bool fraction_digits = false;
  if (position < text.size() && text[position] == '.') {
    out.push_back(text[position++]);
    fraction_digits = read_digit_part(text, position, out);
  }
  // One side of the point is enough: "5." and ".5" pass, "." alone does not.
  if (!integer_digits && !fraction_digits) return {};
  if (position < text.size() && (text[position] == 'e' || text[position] == 'E')) {
    out.push_back(text[position++]);
    if (position < text.size() && (text[position] == '+' || text[position] == '-'))
      out.push_back(text[position++]);
    // An exponent mark needs at least one digit after it, so "1e" and "1e+" are refused.
    if (!read_digit_part(text, position, out)) return {};
  }
  // The whole text must be consumed. This refuses "1.5x" and also "0x10", which strtod alone would
  // read as hexadecimal.
  return position == text.size() ? out : std::string{};
}

// Reading these words as numbers lets the callers report a range problem instead of an unreadable
// value. Only one sign is removed, so "+-inf" does not match, and the sign of "nan" is dropped.
std::optional<double> special_value(std::string_view text) {
  double sign = 1.0;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    if (text.front() == '-') sign = -1.0;
    text.remove_prefix(1);
  }
  const std::string word = platform::ascii_lower(text);
  if (word == "inf" || word == "infinity") return sign * std::numeric_limits<double>::infinity();
  if (word == "nan") return std::numeric_limits<double>::quiet_NaN();
  return std::nullopt;
}

double read_c_locale_double(const std::string& text) {
  // The program may run under a locale whose decimal mark is a comma; the stored and typed numbers
  // always use a point.
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  // No end pointer is needed, since the text has already been matched in full. An overflow such as
  // "1e999" comes back as infinity, which the callers' finite checks catch.
  return strtod_l(text.c_str(), nullptr, c_locale);
}

}  // namespace

std::string invalid_value_message(std::string_view name) {
  return "Valeur invalide pour " + std::string(name);
}

std::string range_message(std::string_view name, double minimum, double maximum) {
  return std::string(name) + " doit etre compris entre " + platform::format_general(minimum) + " et " +
         platform::format_general(maximum);
}

std::string whole_number_message(std::string_view name) {
  return std::string(name) + " doit etre un nombre entier";
}

// For example " 1_000.5 " is trimmed, normalized to "1000.5" and read as 1000.5. A blank text
// gives no value rather than zero.
std::optional<double> parse_decimal_text(std::string_view text) {
  text = platform::trim_ascii(text);
  if (text.empty()) return std::nullopt;
  if (const auto special = special_value(text)) return special;
  const std::string normalized = normalized_decimal(text);
  if (normalized.empty()) return std::nullopt;
  return read_c_locale_double(normalized);
}

std::optional<std::int64_t> parse_whole_text(std::string_view text) {
  text = platform::trim_ascii(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  std::string digits;
  std::size_t position = 0;
  // Only digits and separators may follow the sign: "1_000" gives 1000, while "12.0" and "1e3" are
  // refused.
  if (!read_digit_part(text, position, digits) || position != text.size()) return std::nullopt;
  // Accumulate toward the negative side, which holds one more value than the positive side.
  std::int64_t value = 0;
  constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
  for (char c : digits) {
    const int digit = c - '0';
    // Tests for overflow before it happens; division truncates toward zero, which rounds this
    // negative bound up as needed. At -922337203685477580 a next digit of 8 gives exactly that
    // bound and passes, while 9 gives a bound of -922337203685477579 and is refused.
    if (value < (lowest + digit) / 10) return std::nullopt;
    value = value * 10 - digit;
  }
  if (negative) return value;
  // 9223372036854775808 fits only with a minus sign; negating it would overflow.
  if (value == lowest) return std::nullopt;
  return -value;
}

std::string_view setting_problem_code(SettingProblem problem) {
  switch (problem) {
    case SettingProblem::invalid:
      return "invalid";
    case SettingProblem::range:
      return "range";
    case SettingProblem::whole:
      return "whole";
    case SettingProblem::conflict:
      return "conflict";
  }
  // Reached only by a value outside the enumerators. With no default case in the switch, compilers
  // can warn when a new enumerator is not handled.
  return "invalid";
}

// Overwrites "field" and "problem" if they are already there. The reply must be an object or null,
// as indexing another JSON kind by key throws.
void add_setting_refusal(nlohmann::ordered_json& reply, const SettingError& error) {
  reply["field"] = error.key();
  reply["problem"] = setting_problem_code(error.problem());
}

std::optional<double> number_value(const nlohmann::ordered_json& raw) {
  // True and false are not read as 1 and 0, although coerce_boolean accepts 0 and 1 as booleans.
  if (raw.is_boolean()) return std::nullopt;
  if (raw.is_number()) return raw.get<double>();
  if (raw.is_string()) return parse_decimal_text(raw.get_ref<const std::string&>());
  return std::nullopt;
}

double coerce_number(std::string_view name, const nlohmann::ordered_json& raw, double minimum,
                     double maximum) {
  const std::optional<double> value = number_value(raw);
  if (!value) throw SettingError(name, SettingProblem::invalid, invalid_value_message(name));
  // NaN compares false with both bounds, so the finite test is needed to refuse it. The bounds
  // themselves are accepted: in a range of 0 to 10, 10 passes and 10.5 does not.
  if (!std::isfinite(*value) || *value < minimum || *value > maximum)
    throw SettingError(name, SettingProblem::range, range_message(name, minimum, maximum));
  return *value;
}

std::int64_t coerce_whole(std::string_view name, const nlohmann::ordered_json& raw, double minimum,
                          double maximum) {
  const double value = coerce_number(name, raw, minimum, maximum);
  // The range is tested first, so with a minimum of 1 the value 0.5 is a range problem and 2.5 a
  // whole-number problem. A text "3.0" passes as 3.
  if (value != std::trunc(value)) throw SettingError(name, SettingProblem::whole, whole_number_message(name));
  // Bounds wider than 64 bits only come from callers that accept any stored count.
  if (std::fabs(value) >= 9.2e18)
    throw SettingError(name, SettingProblem::range, range_message(name, minimum, maximum));
  return static_cast<std::int64_t>(value);
}

bool coerce_boolean(std::string_view name, const nlohmann::ordered_json& raw) {
  if (raw.is_boolean()) return raw.get<bool>();
  if (raw.is_number()) {
    // Integers and floating-point numbers are compared alike, so 1.0 is true; 2 falls through to
    // the refusal.
    const double value = raw.get<double>();
    if (value == 0) return false;
    if (value == 1) return true;
  } else if (raw.is_string()) {
    const std::string& text = raw.get_ref<const std::string&>();
    if (text == "0") return false;
    if (text == "1") return true;
    // Words match in any ASCII case, but texts are not trimmed, so " true" is refused, as is
    // "1.0".
    const std::string word = platform::ascii_lower(text);
    if (word == "true") return true;
    if (word == "false") return false;
  }
  throw SettingError(name, SettingProblem::invalid, invalid_value_message(name));
}

std::optional<std::int64_t> truncated_whole_number(const nlohmann::ordered_json& raw) {
  if (raw.is_number_integer()) {
    // The integer test above also covers unsigned values; one beyond the signed maximum has to be
    // stopped before the conversion changes it.
    if (raw.is_number_unsigned() &&
        raw.get<std::uint64_t>() > std::uint64_t{std::numeric_limits<std::int64_t>::max()})
      return std::nullopt;
    return raw.get<std::int64_t>();
  }
  if (raw.is_number_float()) {
    // Cuts toward zero: 2.9 gives 2 and -2.9 gives -2.
    const double value = std::trunc(raw.get<double>());
    if (!std::isfinite(value) || std::fabs(value) >= 9.2e18) return std::nullopt;
    return static_cast<std::int64_t>(value);
  }
  // Texts are not cut: "2.9" gives no value, unlike the number 2.9.
  if (raw.is_string()) return parse_whole_text(raw.get_ref<const std::string&>());
  return std::nullopt;
}

}  // namespace kelvoran_trading::config
