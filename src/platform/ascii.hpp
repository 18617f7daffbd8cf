// Locale-independent ASCII text rules: blanks, trimming and case changes.
//
// `std::isspace`, `std::toupper` and `std::tolower` follow the process locale, which a desktop
// user (or WebKitGTK) may set to anything; settings, file fields, confirmation phrases and header
// names must read the same everywhere. Only the six ASCII blanks and the 26 ASCII letters are
// touched; every other byte, including each byte of a UTF-8 sequence, passes through unchanged.
// Pure functions, safe from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kelvoran_trading::platform {

// Space, tab, line feed, vertical tab, form feed and carriage return.
constexpr bool is_ascii_blank(char character) {
  return character == ' ' || (character >= '\t' && character <= '\r');
}

// The text without the ASCII blanks around it; a view into `text`.
constexpr std::string_view trim_ascii(std::string_view text) {
  while (!text.empty() && is_ascii_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_ascii_blank(text.back())) text.remove_suffix(1);
  return text;
}

// True for an empty text or one made only of ASCII blanks.
constexpr bool is_ascii_blank_text(std::string_view text) { return trim_ascii(text).empty(); }

// The 26 ASCII letters in either case and the 10 digits.
constexpr bool is_ascii_letter_or_digit(char character) {
  return (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z') ||
         (character >= '0' && character <= '9');
}

constexpr char ascii_upper(char character) {
  return character >= 'a' && character <= 'z' ? static_cast<char>(character - 'a' + 'A') : character;
}

constexpr char ascii_lower(char character) {
  return character >= 'A' && character <= 'Z' ? static_cast<char>(character - 'A' + 'a') : character;
}

std::string ascii_upper(std::string_view text);
std::string ascii_lower(std::string_view text);

// `text` equals `lower` (written in lower case) but for the case of its ASCII letters; builds nothing.
constexpr bool ascii_equals_lower(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t index = 0; index < text.size(); ++index)
    if (ascii_lower(text[index]) != lower[index]) return false;
  return true;
}

}  // namespace kelvoran_trading::platform
