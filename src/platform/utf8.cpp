/*
 * Checks the byte structure of UTF-8 in one function, which validation and decoding both use to
 * step through the text. It returns 0 for malformed input; validation stops there, while decoding
 * replaces one byte and goes on.
 */
#include "platform/utf8.hpp"

namespace kelvoran_trading::platform {

// `index` must be below `text.size()`, since the lead byte is read before the length check.
std::size_t utf8_sequence_length(std::string_view text, std::size_t index) {
  const auto byte = [&](std::size_t offset) { return static_cast<unsigned char>(text[index + offset]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80;  // range of the second byte, narrowed where overlong or surrogate forms start
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (index + length > text.size()) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (std::size_t offset = 2; offset < length; ++offset)
    if (byte(offset) < 0x80 || byte(offset) > 0xBF) return 0;
  return length;
}

bool is_valid_utf8(std::string_view text) {
  for (std::size_t index = 0; index < text.size();) {
    const std::size_t length = utf8_sequence_length(text, index);
    if (length == 0) return false;
    index += length;
  }
  return true;
}

char32_t decode_utf8(std::string_view text, std::size_t& position) {
  const std::size_t length = utf8_sequence_length(text, position);
  if (length == 0) {
    // Moving on by one byte keeps a caller's loop advancing.
    ++position;
    return 0xFFFD;
  }
  // Indexed by sequence length, the mask strips the length bits from the lead byte. E2 82 AC
  // starts as 2, becomes 0x82 and ends as 0x20AC.
  static constexpr unsigned char LEAD_MASK[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  char32_t value = static_cast<unsigned char>(text[position]) & LEAD_MASK[length];
  for (std::size_t offset = 1; offset < length; ++offset)
    value = (value << 6) | (static_cast<unsigned char>(text[position + offset]) & 0x3F);
  position += length;
  return value;
}

}  // namespace kelvoran_trading::platform
