// The rules that turn loosely typed JSON values (risk panel, connection form, stored files) into the
// typed fields of `BrokerConfig`. One place per rule, so the API, the store and the record agree.
//
//  - number:  a JSON number, or a text holding a decimal number (blanks around it, "nan", "inf" and
//             digit separators "_" accepted, as the original tool's reader did); never a boolean.
//  - whole:   the number rule, then no fractional part.
//  - boolean: a boolean; the numbers 0 and 1; the texts "0", "1", and "true"/"false" in any case.
//  - truncated whole number (login, old entry ceilings): a number cut toward zero, or a text holding a
//             whole number (sign and blanks around it allowed).
// Failures are platform::ValidationError with the exact French messages. Pure functions.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace kelvoran_trading::config {

std::string invalid_value_message(std::string_view name);
std::string range_message(std::string_view name, double minimum, double maximum);
std::string whole_number_message(std::string_view name);

// The decimal reading of a text, or absent when the text is not a decimal number. Independent of
// the process locale.
std::optional<double> parse_decimal_text(std::string_view text);
// A whole number written in decimal, or absent (also when it does not fit 64 bits).
std::optional<std::int64_t> parse_whole_text(std::string_view text);

// Number rule without the range: the double (possibly NaN or infinite), or absent when refused.
std::optional<double> number_value(const nlohmann::ordered_json& raw);

double coerce_number(std::string_view name, const nlohmann::ordered_json& raw, double minimum, double maximum);
std::int64_t coerce_whole(std::string_view name, const nlohmann::ordered_json& raw, double minimum, double maximum);
bool coerce_boolean(std::string_view name, const nlohmann::ordered_json& raw);

// A number cut toward zero or a text holding a whole number; absent for anything else, for NaN,
// infinities and values beyond 64 bits.
std::optional<std::int64_t> truncated_whole_number(const nlohmann::ordered_json& raw);

}  // namespace kelvoran_trading::config
