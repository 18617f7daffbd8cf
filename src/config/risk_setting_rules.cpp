/*
 * Ties each risk setting's JSON key to a field of the record and its accepted range, and moves
 * values between the two. The field is a variant of member pointers, so std::visit picks the
 * conversion from the field's own type and no setting needs its own code. There are two ways in:
 * assign_validated_setting enforces the range for updates, while assign_stored_setting accepts
 * whatever the field can hold. Both convert before they assign, so a refused value leaves the
 * field as it was.
 */
#include "config/risk_setting_rules.hpp"

#include <cmath>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "config/setting_coercion.hpp"
#include "platform/errors.hpp"

namespace kelvoran_trading::config {

namespace {

constexpr double LOOSE_CEILING = 1000000.0;  // percentages and cash amounts
// Bounds are kept as doubles for all kinds; one million is exact in a double, so the count limit
// loses nothing.
constexpr double COUNT_CEILING = static_cast<double>(MAX_CONFIGURABLE_COUNT);

using C = BrokerConfig;

// The row order is the key order of the JSON that risk_settings produces. The number of rows must
// match RISK_SETTING_COUNT: one too many does not compile, but one too few leaves a last rule with
// an empty key and a null member pointer. Boolean rows omit the bounds, which nothing reads for
// them.
const std::array<RiskSettingRule, RISK_SETTING_COUNT> RULES = {{
    {"max_risk_percent", &C::max_risk_percent, 0.1, LOOSE_CEILING},
    {"daily_loss_percent", &C::daily_loss_percent, 0.5, LOOSE_CEILING},
    {"max_auto_positions", &C::max_auto_positions, 1, COUNT_CEILING},
    {"max_auto_positions_per_symbol", &C::max_auto_positions_per_symbol, 1, COUNT_CEILING},
    {"max_daily_auto_trades", &C::max_daily_auto_trades, 1, COUNT_CEILING},
    {"daily_win_target", &C::daily_win_target, 1, COUNT_CEILING},
    {"max_daily_auto_losses", &C::max_daily_auto_losses, 1, COUNT_CEILING},
    {"auto_cooldown_minutes", &C::auto_cooldown_minutes, 0, COUNT_CEILING},
    {"max_auto_volume", &C::max_auto_volume, 0, 10},
    {"break_even_r", &C::break_even_r, 0.5, 2},
    {"max_consecutive_losses", &C::max_consecutive_losses, 1, COUNT_CEILING},
    {"partial_close_trigger_r", &C::partial_close_trigger_r, 0.5, 5},
    {"partial_close_percent", &C::partial_close_percent, 30, 50},
    {"minimum_opposite_signals", &C::minimum_opposite_signals, 1, COUNT_CEILING},
    {"trailing_start_r", &C::trailing_start_r, 0.5, 5},
    {"trailing_distance_r", &C::trailing_distance_r, 0.1, 2},
    {"early_exit_r", &C::early_exit_r, 0.5, 5},
    {"rapid_exit_arm_r", &C::rapid_exit_arm_r, 0.1, 2},
    {"rapid_exit_retrace_r", &C::rapid_exit_retrace_r, 0.05, 1},
    {"rapid_exit_enabled", &C::rapid_exit_enabled},
    {"cash_profit_enabled", &C::cash_profit_enabled},
    {"cash_profit_arm", &C::cash_profit_arm, 0.01, LOOSE_CEILING},
    {"cash_profit_lock_percent", &C::cash_profit_lock_percent, 1, 100},
    {"cash_profit_retrace_percent", &C::cash_profit_retrace_percent, 1, 100},
    {"cash_profit_min_retrace", &C::cash_profit_min_retrace, 0.01, LOOSE_CEILING},
    {"exit_on_reversal", &C::exit_on_reversal},
    {"close_on_structure_break", &C::close_on_structure_break},
    {"close_on_invalidation_level", &C::close_on_invalidation_level},
    {"use_early_exit", &C::use_early_exit},
    {"use_break_even", &C::use_break_even},
    {"use_partial_close", &C::use_partial_close},
    {"use_structural_trailing", &C::use_structural_trailing},
    {"early_exit_simulation", &C::early_exit_simulation},
    {"auto_disable_boom_crash", &C::auto_disable_boom_crash},
    {"max_aggregate_open_risk_percent", &C::max_aggregate_open_risk_percent, 1, LOOSE_CEILING},
    {"max_auto_volume_spike_synthetic", &C::max_auto_volume_spike_synthetic, 0, 100},
    {"spike_tick_protection_interval_seconds", &C::spike_tick_protection_interval_seconds, 0.05, 0.5},
    {"spike_synthetic_risk_multiplier", &C::spike_synthetic_risk_multiplier, 0.1, 1},
    {"max_auto_watchlist", &C::max_auto_watchlist, 1, 300},
}};

}  // namespace

const std::array<RiskSettingRule, RISK_SETTING_COUNT>& risk_setting_rules() { return RULES; }

// Linear search with an exact, case-sensitive match. The pointer leads into the static table, so
// callers may keep it.
const RiskSettingRule* find_risk_setting_rule(std::string_view key) {
  for (const RiskSettingRule& rule : RULES)
    if (rule.key == key) return &rule;
  return nullptr;
}

nlohmann::ordered_json risk_setting_value(const BrokerConfig& config, const RiskSettingRule& rule) {
  // The lambda is instantiated for each field type, so the JSON value keeps the kind: 3.0 stays a
  // floating-point number and a count stays an integer.
  return std::visit([&](auto field) { return nlohmann::ordered_json(config.*field); }, rule.field);
}

void assign_validated_setting(BrokerConfig& config, const RiskSettingRule& rule,
                              const nlohmann::ordered_json& raw) {
  std::visit(
      [&](auto field) {
        using Value = std::remove_reference_t<decltype(config.*field)>;
        // Value is the plain field type: decltype of the member access yields a reference, which
        // is stripped so that these comparisons can match.
        if constexpr (std::is_same_v<Value, double>)
          config.*field = coerce_number(rule.key, raw, rule.minimum, rule.maximum);
        else if constexpr (std::is_same_v<Value, std::int64_t>)
          config.*field = coerce_whole(rule.key, raw, rule.minimum, rule.maximum);
        else
          config.*field = coerce_boolean(rule.key, raw);
      },
      rule.field);
}

void assign_stored_setting(BrokerConfig& config, const RiskSettingRule& rule,
                           const nlohmann::ordered_json& raw) {
  std::visit(
      [&](auto field) {
        using Value = std::remove_reference_t<decltype(config.*field)>;
        // Booleans have no range, so the stored and validated paths treat them alike.
        if constexpr (std::is_same_v<Value, bool>) {
          config.*field = coerce_boolean(rule.key, raw);
        } else if (std::is_same_v<Value, std::int64_t> && raw.is_number_integer() &&
                   truncated_whole_number(raw)) {
          // JSON integers are taken directly to stay exact: 9007199254740993 would become
          // 9007199254740992 through a double. An unsigned value above the 64-bit signed maximum
          // fails the test above and reaches the double path, which refuses it as out of range.
          // The branch is also compiled for double fields, hence the cast to Value.
          config.*field = static_cast<Value>(*truncated_whole_number(raw));
        } else {
          // Handles double fields, and counts stored as text or as floating-point numbers.
          const std::optional<double> value = number_value(raw);
          if (!value) throw SettingError(rule.key, SettingProblem::invalid, invalid_value_message(rule.key));
          // Texts such as "inf" and "nan" do parse, so they are stopped here rather than as
          // invalid values.
          if (!std::isfinite(*value))
            throw SettingError(rule.key, SettingProblem::range,
                               range_message(rule.key, rule.minimum, rule.maximum));
          if constexpr (std::is_same_v<Value, double>) {
            // No bounds are tested: a stored max_auto_volume of 500 is kept although its rule ends
            // at 10, and the next update refuses it.
            config.*field = *value;
          } else {
            // A stored 3.0 or "1e3" becomes 3 or 1000, while 2.5 is refused instead of being cut.
            if (*value != std::trunc(*value))
              throw SettingError(rule.key, SettingProblem::whole, whole_number_message(rule.key));
            // The limit lies just under 2 to the power 63, beyond which the cast below would be
            // undefined.
            if (std::fabs(*value) >= 9.2e18)
              throw SettingError(rule.key, SettingProblem::range,
                                 range_message(rule.key, rule.minimum, rule.maximum));
            config.*field = static_cast<std::int64_t>(*value);
          }
        }
      },
      rule.field);
}

}  // namespace kelvoran_trading::config
