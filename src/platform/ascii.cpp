/*
 * Builds the upper- and lower-case copies of a text by running the header's single-character
 * overloads over each byte in place.
 */
#include "platform/ascii.hpp"

namespace kelvoran_trading::platform {

std::string ascii_upper(std::string_view text) {
  std::string result(text);
  for (char& character : result) character = ascii_upper(character);
  return result;
}

std::string ascii_lower(std::string_view text) {
  std::string result(text);
  for (char& character : result) character = ascii_lower(character);
  return result;
}

}  // namespace kelvoran_trading::platform
