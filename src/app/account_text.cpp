/*
 * Turns loosely typed JSON account fields into plain text, so a number, a string or a null can be
 * shown or compared the same way.
 */
#include "app/account_text.hpp"

#include <cstdint>

#include <nlohmann/json.hpp>

#include "platform/format.hpp"

namespace kelvoran_trading::app {

std::string loose_text(const nlohmann::ordered_json& value) {
  if (value.is_null()) return "";
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number_integer()) return std::to_string(value.get<std::int64_t>());
  if (value.is_number_unsigned()) return std::to_string(value.get<std::uint64_t>());
  if (value.is_number_float()) return platform::format_shortest(value.get<double>());
  return value.dump();
}

std::string account_currency(const nlohmann::ordered_json& account) {
  // The object test comes first because value() throws on any other JSON type; a missing key
  // becomes null, hence "".
  return account.is_object() ? loose_text(account.value("currency", nlohmann::ordered_json())) : "";
}

}  // namespace kelvoran_trading::app
