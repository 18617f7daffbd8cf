#include "platform/text.hpp"

#include "platform/ascii.hpp"
#include "platform/utf8.hpp"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace kelvoran_trading::platform {
namespace {

// The locale is built once and kept for the life of the process (freeing it at exit would race
// with threads still folding text).
locale_t unicode_ctype() {
  static const locale_t locale = [] {
    locale_t built = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    if (built == static_cast<locale_t>(nullptr)) {
      built = newlocale(LC_CTYPE_MASK, "C.utf8", static_cast<locale_t>(nullptr));
    }
    return built;
  }();
  return locale;
}


void encode(char32_t value, std::string& out) {
  if (value < 0x80) {
    out.push_back(static_cast<char>(value));
  } else if (value < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (value >> 6)));
    out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
  } else if (value < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (value >> 12)));
    out.push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (value >> 18)));
    out.push_back(static_cast<char>(0x80 | ((value >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
  }
}

struct FullFolding {
  char32_t from;
  std::u32string_view to;
};

// Full foldings (applied after simple lowering) that differ from the simple lower-case mapping.
constexpr std::array<FullFolding, 20> kFullFoldings{{
    {0x00DF, U"ss"},        {0x00B5, U"\u03BC"},    {0x017F, U"s"},         {0x0149, U"\u02BCn"},
    {0x03C2, U"\u03C3"},    {0x03D0, U"\u03B2"},    {0x03D1, U"\u03B8"},    {0x03D5, U"\u03C6"},
    {0x03D6, U"\u03C0"},    {0x03F0, U"\u03BA"},    {0x03F1, U"\u03C1"},    {0x03F5, U"\u03B5"},
    {0x0345, U"\u03B9"},    {0x1E9B, U"\u1E61"},    {0xFB00, U"ff"},        {0xFB01, U"fi"},
    {0xFB02, U"fl"},        {0xFB03, U"ffi"},       {0xFB04, U"ffl"},       {0xFB05, U"st"},
}};

char32_t lower(char32_t value) {
  const locale_t locale = unicode_ctype();
  if (locale != static_cast<locale_t>(nullptr)) {
    return static_cast<char32_t>(towlower_l(static_cast<wint_t>(value), locale));
  }
  return (value >= U'A' && value <= U'Z') ? value + (U'a' - U'A') : value;
}

bool letter_or_digit(char32_t value) {
  const locale_t locale = unicode_ctype();
  if (locale != static_cast<locale_t>(nullptr)) {
    return iswalnum_l(static_cast<wint_t>(value), locale) != 0;
  }
  return value < 0x80 && is_ascii_letter_or_digit(static_cast<char>(value));
}

enum class Keep { everything, letters_and_digits };

std::size_t ascii_run_length(std::string_view text) {
  const auto end = std::find_if(text.begin(), text.end(),
                                [](char byte) { return static_cast<unsigned char>(byte) >= 0x80; });
  return static_cast<std::size_t>(end - text.begin());
}

// Each ASCII byte's compact form: the lowered letter or the digit, or 0 for a byte dropped.
constexpr std::array<char, 0x80> kCompactAscii = [] {
  std::array<char, 0x80> table{};
  for (std::size_t byte = 0; byte < table.size(); ++byte) {
    const char character = static_cast<char>(byte);
    if (is_ascii_letter_or_digit(character)) table[byte] = ascii_lower(character);
  }
  return table;
}();

// ASCII lowers and classifies alike under every locale and has no full folding, so a run of it is
// copied whole and lowered in place without asking the locale.
void append_ascii(std::string_view run, Keep keep, std::string& out) {
  const std::size_t start = out.size();
  out.append(run);
  char* written = out.data() + start;
  const char* const end = out.data() + out.size();
  if (keep == Keep::everything) {
    for (; written != end; ++written) *written = ascii_lower(*written);
    return;
  }
  for (const char* read = written; read != end; ++read) {
    if (const char compact = kCompactAscii[static_cast<unsigned char>(*read)]; compact != 0)
      *written++ = compact;
  }
  out.resize(static_cast<std::size_t>(written - out.data()));
}

std::string fold(std::string_view text, Keep keep) {
  std::string out;
  out.reserve(text.size());
  std::size_t position = 0;
  while (position < text.size()) {
    // Most of every instrument name is ASCII: whole runs of it take the direct path.
    if (const std::size_t run = ascii_run_length(text.substr(position)); run > 0) {
      append_ascii(text.substr(position, run), keep, out);
      position += run;
      continue;
    }
    const char32_t original = decode_utf8(text, position);
    if (keep == Keep::letters_and_digits && !letter_or_digit(original)) continue;
    char32_t lowered = lower(original);
    if (lowered == 0xFB06) lowered = 0xFB05;  // both "st" ligatures fold alike
    bool expanded = false;
    for (const auto& folding : kFullFoldings) {
      if (folding.from == lowered) {
        for (const char32_t part : folding.to) encode(part, out);
        expanded = true;
        break;
      }
    }
    if (!expanded) encode(lowered, out);
  }
  return out;
}

}  // namespace

std::string fold_case(std::string_view text) { return fold(text, Keep::everything); }

std::string normalize_symbol(std::string_view text) { return fold(text, Keep::letters_and_digits); }

}  // namespace kelvoran_trading::platform
