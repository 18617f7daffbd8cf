/*
 * Turns one JSON value into one typed record field. The field's type selects the `read_value`
 * overload, and the field's `Rules` adjust how that overload treats null, empty text or a value
 * that is not a list. The header's reading templates walk a record and call these one field at a
 * time, so a failure thrown here stops the record at that field.
 */
#include "management/field_json.hpp"

#include <cmath>

#include "management/value_rules.hpp"

namespace kelvoran_trading::management::record_fields {

namespace {

// The strict reading behind the plain numbers and the price lists. It refuses NaN but lets an
// infinity through, which is why the `int` overload makes its own test.
double number(const nlohmann::json& value, const char* key) {
  const auto read = json_number(value);
  if (!read || std::isnan(*read)) fail_invalid(key);
  return *read;
}

}  // namespace

void fail_invalid(const char* key) { throw platform::ValidationError(std::string(key) + " invalide"); }

void read_value(const nlohmann::json& value, PositionId& target, const char*, Rules, const ReadContext&) {
  target = position_id_from_json(value);
}

void read_value(const nlohmann::json& value, std::string& target, const char*, Rules rules,
                const ReadContext&) {
  if (value.is_null() && rules.null_keeps_default) return;
  target = json_text(value);
}

void read_value(const nlohmann::json& value, bool& target, const char*, Rules, const ReadContext&) {
  target = json_truthy(value);
}

void read_value(const nlohmann::json& value, double& target, const char* key, Rules rules,
                const ReadContext&) {
  if (value.is_null() && rules.null_keeps_default) return;
  target = number(value, key);
}

void read_value(const nlohmann::json& value, int& target, const char* key, Rules rules, const ReadContext&) {
  if (value.is_null() && rules.null_keeps_default) return;
  const double read = number(value, key);
  // An infinity has no `int` value, so it is refused before the cast. The cast drops the fraction:
  // 2.9 becomes 2 and -2.9 becomes -2.
  if (!std::isfinite(read)) fail_invalid(key);
  target = static_cast<int>(read);
}

void read_value(const nlohmann::json& value, std::optional<double>& target, const char*, Rules,
                const ReadContext&) {
  target = json_number(value);
}

void read_value(const nlohmann::json& value, std::optional<std::string>& target, const char*, Rules,
                const ReadContext&) {
  target = value.is_null() ? std::nullopt : std::optional(json_text(value));
}

void read_value(const nlohmann::json& value, std::vector<double>& target, const char* key, Rules,
                const ReadContext&) {
  // Emptied first, so the list sent replaces a default instead of extending it. When the third
  // item cannot be read, the first two are already in the target as the exception leaves.
  target.clear();
  if (value.is_null()) return;
  if (!value.is_array()) fail_invalid(key);
  for (const auto& item : value) target.push_back(number(item, key));
}

void read_value(const nlohmann::json& value, std::optional<std::vector<double>>& target, const char*, Rules,
                const ReadContext&) {
  if (value.is_null()) {
    target.reset();
    return;
  }
  std::vector<double> prices;
  if (value.is_array())
    for (const auto& item : value) {
      // An unreadable item keeps its place as NaN instead of being skipped, so three items sent
      // still count as three in the zone check.
      const auto price = json_number(item);
      prices.push_back(price ? *price : std::nan(""));
    }
  target = std::move(prices);  // a wrong count, or a non-array (empty here), fails in the zone check
}

void read_value(const nlohmann::json& value, std::vector<std::string>& target, const char* key, Rules rules,
                const ReadContext&) {
  target.clear();
  if (value.is_array()) {
    for (const auto& item : value) target.push_back(json_text(item));
  } else if (!value.is_null() && !rules.non_list_is_empty) {
    fail_invalid(key);
  }
}

void read_value(const nlohmann::json& value, std::optional<platform::UtcTime>& target, const char*,
                Rules rules, const ReadContext& context) {
  // Empty text means absent just for fields with `empty_text_is_absent`; for the others it goes on
  // to `_as_utc` like any other text.
  const bool empty_text = value.is_string() && value.get_ref<const std::string&>().empty();
  if (value.is_null() || (empty_text && rules.empty_text_is_absent)) {
    target.reset();
    return;
  }
  target = internal::_as_utc(value, *context.clock);
}

void read_value(const nlohmann::json& value, platform::UtcTime& target, const char*, Rules,
                const ReadContext& context) {
  // Unlike the optional form, null is passed on to `_as_utc`. The clock is dereferenced whatever
  // the value, so the context must carry one for a record with such a field.
  target = internal::_as_utc(value, *context.clock);
}

}  // namespace kelvoran_trading::management::record_fields
