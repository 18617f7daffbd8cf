// Small text rules of the account checks: trimming, ASCII case changes and the text form of a loose
// JSON value (a login may arrive as a number or a text). Pure functions, safe from any thread.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kelvoran_trading::app {

// Without the blanks, tabs and line breaks around it.
std::string trimmed(std::string_view text);
std::string ascii_upper(std::string_view text);
std::string ascii_lower(std::string_view text);
// A text as it is, a whole number in decimal, another number in its shortest form, null as "".
std::string loose_text(const nlohmann::ordered_json& value);

}  // namespace kelvoran_trading::app
