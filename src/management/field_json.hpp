// The JSON converters driven by the field lists (record_fields.hpp, journal_events.hpp): one rule
// per kind of value, shared by every record, so that a record's converter only says in which order
// it checks and reads. Included by the converters' own sources only. Pure functions, safe from any
// thread.
//
// Writing: a record is an object of its fields in list order; absent is null; times are time texts;
// identifiers keep their kind; a record with `to_dict` is written by it.
// Reading (each failure a platform::ValidationError):
//   identifier  a whole number or text; anything else is empty text, which validation refuses
//   text        its text; null is empty text (or keeps the default with `null_keeps_default`)
//   truth       the usual truth value of a loose value
//   number      a loose number; null or not a number fails "{key} invalide" (null keeps the
//               default with `null_keeps_default`); a whole number must also be finite
//   optional    null is absent; a number that cannot be read is NaN, for validation to refuse
//               under its own name; a time is a time text (null: absent)
//   price list  null is none; items as numbers; anything but an array fails "{key} invalide"
//   zone        an optional price list; anything but an array holds no price, for the zone check
//   text list   items as texts; null is none; anything else fails "{key} invalide"
//   time        a time text; null is the clock's current time
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "management/record_fields.hpp"
#include "platform/clock.hpp"
#include "platform/errors.hpp"

namespace kelvoran_trading::management::record_fields {

// ---- Writing -----------------------------------------------------------------------------------

template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <typename T>
struct IsVector : std::false_type {};
template <typename T>
struct IsVector<std::vector<T>> : std::true_type {};
template <typename T>
struct IsComputed : std::false_type {};
template <typename T>
struct IsComputed<Computed<T>> : std::true_type {};

template <typename Record>
nlohmann::ordered_json write_object(const Record& record);

template <typename T>
nlohmann::ordered_json write_value(const T& value) {
  if constexpr (std::is_same_v<T, PositionId>) {
    return position_id_json(value);
  } else if constexpr (std::is_same_v<T, platform::UtcTime>) {
    return internal::_iso(value);
  } else if constexpr (IsOptional<T>::value) {
    return value ? write_value(*value) : nlohmann::ordered_json(nullptr);
  } else if constexpr (IsComputed<T>::value) {
    return write_value(value.value);
  } else if constexpr (IsVector<T>::value) {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const auto& item : value) out.push_back(write_value(item));
    return out;
  } else if constexpr (requires { value.to_dict(); }) {
    return value.to_dict();
  } else if constexpr (std::is_class_v<T> && !std::is_same_v<T, std::string>) {
    return write_object(value);
  } else {
    return value;
  }
}

// Appends the record's members to the object `out`, whose keys must not be among the record's. A
// field list names each key once, so the members go at the end in order, without the search for an
// existing key that the object's own insertion makes (quadratic in the number of fields).
template <typename Record>
void append_members(nlohmann::ordered_json& out, const Record& record) {
  using Members = std::vector<std::pair<const std::string, nlohmann::ordered_json>>;
  auto& members = static_cast<Members&>(out.get_ref<nlohmann::ordered_json::object_t&>());
  fields(record, [&members](const char* key, const auto& value, Rules = {}) {
    members.emplace_back(key, write_value(value));
  });
}

template <typename Record>
nlohmann::ordered_json write_object(const Record& record) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  append_members(out, record);
  return out;
}

// ---- Reading -----------------------------------------------------------------------------------

// What reading needs besides the value: the clock for "now" (records with time fields only).
struct ReadContext {
  const platform::Clock* clock = nullptr;
};

void read_value(const nlohmann::json& value, PositionId& target, const char* key, Rules rules,
                const ReadContext&);
void read_value(const nlohmann::json& value, std::string& target, const char* key, Rules rules,
                const ReadContext&);
void read_value(const nlohmann::json& value, bool& target, const char* key, Rules rules, const ReadContext&);
void read_value(const nlohmann::json& value, double& target, const char* key, Rules rules,
                const ReadContext&);
void read_value(const nlohmann::json& value, int& target, const char* key, Rules rules, const ReadContext&);
void read_value(const nlohmann::json& value, std::optional<double>& target, const char* key, Rules rules,
                const ReadContext&);
void read_value(const nlohmann::json& value, std::optional<std::string>& target, const char* key, Rules rules,
                const ReadContext&);
void read_value(const nlohmann::json& value, std::vector<double>& target, const char* key, Rules rules,
                const ReadContext&);
void read_value(const nlohmann::json& value, std::optional<std::vector<double>>& target, const char* key,
                Rules rules, const ReadContext&);
void read_value(const nlohmann::json& value, std::vector<std::string>& target, const char* key, Rules rules,
                const ReadContext&);
void read_value(const nlohmann::json& value, std::optional<platform::UtcTime>& target, const char* key,
                Rules rules, const ReadContext& context);
void read_value(const nlohmann::json& value, platform::UtcTime& target, const char* key, Rules rules,
                const ReadContext& context);
template <typename T>
void read_value(const nlohmann::json&, const Computed<T>&, const char*, Rules, const ReadContext&) {}

// Calls act(key, field, rules) for the field named `key`; false when the record has none.
template <typename Record, typename Act>
bool with_field(Record& record, std::string_view key, Act&& act) {
  bool found = false;
  fields(record, [&](const char* name, auto&& field, Rules rules = {}) {
    if (!found && key == name) {
      found = true;
      act(name, field, rules);
    }
  });
  return found;
}

// The first key of `data`, in its own order, that names no field of the record.
template <typename Record>
std::optional<std::string> unknown_key(const nlohmann::json& data) {
  Record sample{};
  for (auto item = data.begin(); item != data.end(); ++item)
    if (!with_field(sample, item.key(), [](const char*, auto&&, Rules) {})) return item.key();
  return std::nullopt;
}

[[noreturn]] void fail_invalid(const char* key);

// Fails with "{key} invalide" for the first required field, in list order, that `data` lacks.
template <typename Record>
void require_present(const nlohmann::json& data) {
  Record sample{};
  fields(sample, [&](const char* key, auto&&, Rules rules = {}) {
    if (rules.required && !data.contains(key)) fail_invalid(key);
  });
}

// Reads the members of `data` in the object's own order (so the first bad one decides the
// message); members that name no field are left alone.
template <typename Record>
void read_in_object_order(const nlohmann::json& data, Record& record, const ReadContext& context) {
  for (auto item = data.begin(); item != data.end(); ++item)
    with_field(record, item.key(), [&](const char* key, auto& field, Rules rules) {
      read_value(item.value(), field, key, rules, context);
    });
}

// Reads field after field in list order: a missing required one fails there, another stays as it is.
template <typename Record>
void read_in_field_order(const nlohmann::json& data, Record& record, const ReadContext& context) {
  fields(record, [&](const char* key, auto&& field, Rules rules = {}) {
    const auto found = data.find(key);
    if (found != data.end())
      read_value(*found, field, key, rules, context);
    else if (rules.required)
      fail_invalid(key);
  });
}

}  // namespace kelvoran_trading::management::record_fields
