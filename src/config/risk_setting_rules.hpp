// The table of the 39 risk settings of `BrokerConfig`: key, field, kind and accepted range, in field
// order. The record's operations and the configuration store both read it, so a setting is declared
// once. Immutable static data, safe from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string_view>
#include <variant>

#include "config/broker_config.hpp"

namespace kelvoran_trading::config {

// The field a setting lives in; its type is the setting's kind (number, whole number, boolean).
using RiskSettingField = std::variant<double BrokerConfig::*, std::int64_t BrokerConfig::*, bool BrokerConfig::*>;

struct RiskSettingRule {
  std::string_view key;
  RiskSettingField field;
  double minimum = 0.0;  // bounds included; unused for booleans
  double maximum = 0.0;
};

inline constexpr std::size_t RISK_SETTING_COUNT = 39;

const std::array<RiskSettingRule, RISK_SETTING_COUNT>& risk_setting_rules();
// The rule of a key, or null when the key is not a risk setting.
const RiskSettingRule* find_risk_setting_rule(std::string_view key);

// The field's current value as a typed JSON value.
nlohmann::ordered_json risk_setting_value(const BrokerConfig& config, const RiskSettingRule& rule);
// Coerces `raw` by the rule's kind, tests its range and sets the field (ValidationError otherwise).
void assign_validated_setting(BrokerConfig& config, const RiskSettingRule& rule, const nlohmann::ordered_json& raw);
// Coerces a stored value by the rule's kind without testing its range (a stored file may hold values
// that only the next update refuses); refuses only what the field cannot hold (NaN, infinities, a
// fraction in a count, a count beyond 64 bits) with the message the next update would give.
void assign_stored_setting(BrokerConfig& config, const RiskSettingRule& rule, const nlohmann::ordered_json& raw);

}  // namespace kelvoran_trading::config
