// The small reading rules that every trade-management record shares: time texts, finite numbers,
// price zones, position identifiers and the coercion of loosely typed JSON values.
//
// Time texts are ISO 8601 in UTC ending in "Z" (a six-digit fraction only when it is not zero);
// reading accepts any offset, a zone-less text is taken as UTC. Every "now" comes from the caller's
// clock. Pure functions, safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/clock.hpp"

namespace kelvoran_trading::management {

// A broker ticket (whole number) or another identifier (text). The kind is kept so that a record
// written to JSON reads back with the same kind.
using PositionId = std::variant<std::int64_t, std::string>;
// Lower bound, upper bound.
using Zone = std::pair<double, double>;

// The text form of an identifier: its key in the scenario store.
std::string position_id_text(const PositionId& position_id);
nlohmann::ordered_json position_id_json(const PositionId& position_id);
// A JSON whole number or text; any other kind gives empty text (which validation then refuses).
PositionId position_id_from_json(const nlohmann::json& value);

// Helpers of the records' own converters, not for other folders.
namespace internal {

platform::UtcTime _utc_now(const platform::Clock& clock);
// Absent gives the current time.
platform::UtcTime _as_utc(const std::optional<platform::UtcTime>& value, const platform::Clock& clock);
// Null gives the current time; text is an ISO 8601 time. Anything else fails with
// platform::ValidationError "Date invalide: {value}".
platform::UtcTime _as_utc(const nlohmann::json& value, const platform::Clock& clock);
std::string _iso(platform::UtcTime value);

// Absent is accepted when `allow_none`; otherwise, and for a non-finite value, fails with
// platform::ValidationError "{name} invalide".
std::optional<double> _finite(const std::optional<double>& value, std::string_view name, bool allow_none = true);
// The zone as (smaller, larger). Fails with "Une zone doit contenir exactement deux prix" unless it
// holds two prices, and with "borne de zone invalide" for a non-finite bound.
std::optional<Zone> _zone(const std::optional<std::vector<double>>& value);

}  // namespace internal

// JSON coercion used wherever a loosely typed value is read. Numbers and booleans count as numbers,
// text is read as a decimal number ("inf" and "nan" included); null is absent. A value that cannot be
// read as a number gives NaN, so that the validation that follows refuses it under its own name.
std::optional<double> json_number(const nlohmann::json& value);
// Text as itself, null as empty, anything else as its compact JSON text.
std::string json_text(const nlohmann::json& value);
// The usual truth value of a loose value: false, 0, empty text, empty containers and null are false.
bool json_truthy(const nlohmann::json& value);

}  // namespace kelvoran_trading::management
