#include "app/account_text.hpp"

#include <algorithm>
#include <cstdint>

#include "platform/format.hpp"

namespace kelvoran_trading::app {

namespace {

bool is_blank(char character) {
  return character == ' ' || character == '\t' || character == '\n' || character == '\r' ||
         character == '\v' || character == '\f';
}

}  // namespace

std::string trimmed(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return std::string(text);
}

std::string ascii_upper(std::string_view text) {
  std::string result(text);
  std::transform(result.begin(), result.end(), result.begin(),
                 [](char character) {
                   return character >= 'a' && character <= 'z' ? static_cast<char>(character - 'a' + 'A')
                                                               : character;
                 });
  return result;
}

std::string ascii_lower(std::string_view text) {
  std::string result(text);
  std::transform(result.begin(), result.end(), result.begin(),
                 [](char character) {
                   return character >= 'A' && character <= 'Z' ? static_cast<char>(character - 'A' + 'a')
                                                               : character;
                 });
  return result;
}

std::string loose_text(const nlohmann::ordered_json& value) {
  if (value.is_null()) return "";
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number_integer()) return std::to_string(value.get<std::int64_t>());
  if (value.is_number_unsigned()) return std::to_string(value.get<std::uint64_t>());
  if (value.is_number_float()) return platform::format_shortest(value.get<double>());
  return value.dump();
}

}  // namespace kelvoran_trading::app
