/*
 * Loads a bridge file into records and converts single fields to numbers. The file is checked as a
 * whole for encoding before it is split; fields are converted later, one at a time, by the caller.
 * Both number paths trim blanks, drop a plus sign, call from_chars and demand that it used the
 * whole text, so a partly numeric field throws.
 */
#include "gateway/bridge_files.hpp"

#include <charconv>
#include <cmath>
#include <stdexcept>
#include <system_error>

#include "platform/ascii.hpp"
#include "platform/files.hpp"
#include "platform/utf8.hpp"

namespace kelvoran_trading::gateway {

namespace {

constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";
// Longest piece of a bad value quoted back in an error, so a garbage file cannot flood the page.
constexpr std::size_t QUOTED_VALUE_LIMIT = 40;

// Does not return, so callers need no value after it. They pass the untrimmed field, so the
// message shows what the file held.
[[noreturn]] void fail_conversion(std::string_view what, std::string_view text) {
  std::string quoted(text.substr(0, QUOTED_VALUE_LIMIT));
  if (text.size() > QUOTED_VALUE_LIMIT) quoted += "...";
  throw std::runtime_error(std::string(what) + ": '" + quoted + "'");
}

// from_chars refuses a leading plus sign, which the invariant form allows.
std::string_view without_plus_sign(std::string_view text) {
  // Strips one plus sign only: "+5" becomes "5", while "+-5" and "++5" stay as they are and are
  // refused by from_chars.
  if (text.size() > 1 && text.front() == '+' && text[1] != '-' && text[1] != '+')
    return text.substr(1);
  return text;
}

template <typename Whole>
Whole parse_whole(std::string_view text) {
  const std::string_view digits = without_plus_sign(platform::trim_ascii(text));
  Whole value{};
  const char* end = digits.data() + digits.size();
  const auto [stop, error] = std::from_chars(digits.data(), end, value, 10);
  // The end test refuses "12.0", where reading stops at the point after 12. For the unsigned type,
  // from_chars does not accept a minus sign, so "-1" fails too.
  if (digits.empty() || error != std::errc{} || stop != end)
    fail_conversion("nombre entier invalide", text);
  return value;
}

}  // namespace

std::vector<platform::CsvRecord> read_bridge_records(const std::filesystem::path& path) {
  std::string content = platform::read_file(path);
  std::string_view text = content;
  // Must come before parsing, or the mark would become part of the first field of the first
  // record.
  if (text.starts_with(BYTE_ORDER_MARK)) text.remove_prefix(BYTE_ORDER_MARK.size());
  if (!platform::is_valid_utf8(text))
    throw std::runtime_error(path.filename().string() + ": texte UTF-8 invalide");
  return platform::parse_csv(text, ';');
}

const std::string& bridge_field(const platform::CsvRecord& record, std::size_t column) {
  // Column 0 is refused as well; without that test the subtraction below would wrap round.
  if (column == 0 || column > record.size())
    throw std::runtime_error("champ manquant en colonne " + std::to_string(column));
  return record[column - 1];
}

double parse_bridge_number(std::string_view text) {
  const std::string_view number = without_plus_sign(platform::trim_ascii(text));
  double value = 0.0;
  const char* end = number.data() + number.size();
  const auto [stop, error] =
      std::from_chars(number.data(), end, value, std::chars_format::general);
  // from_chars also reads "inf" and "nan" without error, hence the separate finite test.
  if (number.empty() || error != std::errc{} || stop != end || !std::isfinite(value))
    fail_conversion("valeur numerique invalide", text);
  return value;
}

std::int64_t parse_bridge_whole_number(std::string_view text) {
  return parse_whole<std::int64_t>(text);
}

std::uint64_t parse_bridge_ticket(std::string_view text) {
  return parse_whole<std::uint64_t>(text);
}

}  // namespace kelvoran_trading::gateway
