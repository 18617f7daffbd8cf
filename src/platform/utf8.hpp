// Strict UTF-8 reading shared by every component that checks or decodes outside text (stored
// files, bridge files, passwords, symbol names): no overlong forms, no surrogates, nothing above
// U+10FFFF. Pure functions.
#pragma once

#include <cstddef>
#include <string_view>

namespace kelvoran_trading::platform {

// Length of the valid UTF-8 sequence that starts at `text[index]`; 0 when none starts there.
std::size_t utf8_sequence_length(std::string_view text, std::size_t index);
bool is_valid_utf8(std::string_view text);
// The code point starting at `position`, advancing past it; a malformed byte gives U+FFFD and
// advances by one.
char32_t decode_utf8(std::string_view text, std::size_t& position);

}  // namespace kelvoran_trading::platform
