/*
 * Converts identifiers, times, zones and loose JSON values into the strict forms the records use.
 * Numeric reading and validation are split: json_number marks unreadable input with NaN, and
 * _finite refuses it later with the caller's field name in the message. json_text also supplies
 * the value quoted in the date error, so it has to cope with any kind of JSON.
 */
#include "management/value_rules.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <nlohmann/json.hpp>

#include "platform/ascii.hpp"
#include "platform/errors.hpp"
#include "platform/time_text.hpp"

namespace kelvoran_trading::management {

// The kind is lost here: the number 42 and the text "42" give the same result. Use
// position_id_json where it must survive.
std::string position_id_text(const PositionId& position_id) {
  if (const auto* number = std::get_if<std::int64_t>(&position_id)) return std::to_string(*number);
  return std::get<std::string>(position_id);
}

nlohmann::ordered_json position_id_json(const PositionId& position_id) {
  if (const auto* number = std::get_if<std::int64_t>(&position_id)) return *number;
  return std::get<std::string>(position_id);
}

PositionId position_id_from_json(const nlohmann::json& value) {
  if (value.is_number_integer()) {
    // Unsigned values above the signed 64-bit maximum would wrap to negative, so they are kept as
    // text: 9223372036854775808 becomes "9223372036854775808".
    if (value.is_number_unsigned() &&
        value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return value.dump();
    return value.get<std::int64_t>();
  }
  if (value.is_string()) return value.get<std::string>();
  return std::string();
}

namespace internal {

platform::UtcTime _utc_now(const platform::Clock& clock) { return clock.utc_now(); }

platform::UtcTime _as_utc(const std::optional<platform::UtcTime>& value, const platform::Clock& clock) {
  return value ? *value : clock.utc_now();
}

platform::UtcTime _as_utc(const nlohmann::json& value, const platform::Clock& clock) {
  if (value.is_null()) return clock.utc_now();
  // Text that does not parse falls through to the same error as a wrong kind.
  if (value.is_string()) {
    // A zone-less reading is taken as UTC: Timestamp::utc() returns it as it stands.
    if (const auto reading = platform::parse_iso_time(value.get_ref<const std::string&>())) return reading->utc();
  }
  throw platform::ValidationError("Date invalide: " + json_text(value));
}

std::string _iso(platform::UtcTime value) { return platform::format_iso_z(value); }

// A present finite value comes back unchanged. With `allow_none` false the result always holds a
// value, which lets _zone dereference it directly.
std::optional<double> _finite(const std::optional<double>& value, std::string_view name, bool allow_none) {
  if (!value) {
    if (allow_none) return std::nullopt;
    throw platform::ValidationError(std::string(name) + " invalide");
  }
  if (!std::isfinite(*value)) throw platform::ValidationError(std::string(name) + " invalide");
  return value;
}

// Absent stays absent, and the order of the prices does not matter: {1.2, 1.1} gives (1.1, 1.2).
std::optional<Zone> _zone(const std::optional<std::vector<double>>& value) {
  if (!value) return std::nullopt;
  if (value->size() != 2) throw platform::ValidationError("Une zone doit contenir exactement deux prix");
  const double first = *_finite((*value)[0], "borne de zone", false);
  const double second = *_finite((*value)[1], "borne de zone", false);
  return Zone{std::min(first, second), std::max(first, second)};
}

}  // namespace internal

// Empty optional and NaN mean different things: null is absent and may be accepted, while NaN was
// present but unreadable.
std::optional<double> json_number(const nlohmann::json& value) {
  if (value.is_null()) return std::nullopt;
  if (value.is_boolean()) return value.get<bool>() ? 1.0 : 0.0;
  if (value.is_number()) return value.get<double>();
  if (value.is_string()) {
    const std::string& text = value.get_ref<const std::string&>();
    if (const std::string trimmed(platform::trim_ascii(text)); !trimmed.empty()) {
      char* stop = nullptr;
      const double number = std::strtod(trimmed.c_str(), &stop);
      // The whole trimmed text must be consumed: " 1.5 " gives 1.5, whereas "1.5x" stops early and
      // ends as NaN, as does blank text.
      if (stop == trimmed.c_str() + trimmed.size()) return number;
    }
  }
  return std::numeric_limits<double>::quiet_NaN();
}

std::string json_text(const nlohmann::json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_null()) return std::string();
  // The replace handler substitutes invalid UTF-8 instead of throwing, so building an error
  // message cannot fail on bad bytes.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Text is judged by length alone, so "false" and "0" are true; is_true_word-style reading is left
// to the callers.
bool json_truthy(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded:
      return false;
    case nlohmann::json::value_t::boolean:
      return value.get<bool>();
    case nlohmann::json::value_t::number_float:
      return value.get<double>() != 0.0;
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
      // Reading an unsigned value as signed may change its sign but never turns a non-zero value
      // into zero, so the test holds for both kinds.
      return value.get<std::int64_t>() != 0;
    case nlohmann::json::value_t::string:
      return !value.get_ref<const std::string&>().empty();
    default:
      return !value.empty();
  }
}

}  // namespace kelvoran_trading::management
