// The text form of a loose JSON value (a login may arrive as a number or a text). Pure, safe from
// any thread. Trimming and case changes are platform/ascii's.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace kelvoran_trading::app {

// A text as it is, a whole number in decimal, another number in its shortest form, null as "".
std::string loose_text(const nlohmann::ordered_json& value);

// The "currency" of an account as `account_metadata` gives it, "" when it gives none.
std::string account_currency(const nlohmann::ordered_json& account);

}  // namespace kelvoran_trading::app
