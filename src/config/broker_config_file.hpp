// The stored form of `BrokerConfig`: the 45 fields as one JSON object in field order, and the exact
// text of "broker.json" (two-space indent, one key per line, ASCII with \u escapes, doubles always
// with a point or an exponent, no line end after the closing brace). Pure functions.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>

#include "config/broker_config.hpp"

namespace kelvoran_trading::config {

// The 45 fields, in field order, as typed JSON values.
nlohmann::ordered_json broker_config_to_json(const BrokerConfig& config);

// The bytes of "broker.json". Throws std::runtime_error for a double that JSON cannot carry (NaN,
// infinities) or a text that is not UTF-8, rather than write a file that would not read back.
std::string broker_config_file_text(const BrokerConfig& config);

// A record from a stored object whose keys are field names. "platform", "broker", "server" and
// "login" are required; the other fields default. Values are converted by the rules of their kind
// but never range-checked (the next settings update validates them). Throws std::runtime_error for
// an unknown or missing key, platform::ValidationError for a value its field cannot hold.
BrokerConfig broker_config_from_stored_object(const nlohmann::ordered_json& object);

}  // namespace kelvoran_trading::config
