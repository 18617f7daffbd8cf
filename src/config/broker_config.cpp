/*
 * Builds a changed risk configuration as a checked copy of an existing record. The incoming JSON
 * and the record go into one SettingsValidation, which coerces key after key through the rule
 * table and writes each value into its own copy. The group functions first validate the settings
 * that depend on each other, then compare them in that copy. The first refusal throws and ends the
 * run, so the fixed order of the calls decides which error is reported when several values are
 * wrong.
 */
#include "config/broker_config.hpp"

#include <utility>

#include <nlohmann/json.hpp>

#include "config/risk_setting_rules.hpp"
#include "config/setting_coercion.hpp"
#include "platform/errors.hpp"

namespace kelvoran_trading::config {

namespace {

using platform::ValidationError;

// Validates settings one key at a time, in the order the caller asks, into a copy of the record.
// A key missing from `values` is validated from the original record's current value.
class SettingsValidation {
 public:
  // Keeps references to both arguments, so they must outlive this object; it is meant to live
  // within one call. Starting the result as a copy carries the identity fields over, since no rule
  // touches them.
  SettingsValidation(const BrokerConfig& original, const nlohmann::ordered_json& values)
      : original_(original), values_(values), result_(original) {}

  void validate(std::string_view key) {
    // The key must be one from the rule table, because the lookup gives null for others and is
    // dereferenced here.
    const RiskSettingRule& rule = *find_risk_setting_rule(key);
    const auto supplied = values_.find(key);
    // A key that is present with a JSON null counts as supplied and is refused by the coercion;
    // only an absent key falls back to the record. That fallback is range-checked too, so an
    // out-of-range value loaded from a stored file blocks an update until a valid one is supplied.
    if (supplied != values_.end())
      assign_validated_setting(result_, rule, *supplied);
    else
      assign_validated_setting(result_, rule, risk_setting_value(original_, rule));
  }

  bool supplies(std::string_view key) const { return values_.contains(key); }
  // Not const, because validate_risk_budget may still raise the budget in the copy.
  BrokerConfig& result() { return result_; }

 private:
  const BrokerConfig& original_;
  const nlohmann::ordered_json& values_;
  BrokerConfig result_;
};

void validate_position_limits(SettingsValidation& validation) {
  validation.validate("max_auto_positions");
  validation.validate("max_auto_positions_per_symbol");
  const BrokerConfig& result = validation.result();
  // Equal limits pass. Sending only a global limit of 1 to a record that allows 3 per symbol is
  // refused, and the error names the per-symbol key although the caller did not send it.
  if (result.max_auto_positions_per_symbol > result.max_auto_positions)
    throw SettingError("max_auto_positions_per_symbol", SettingProblem::conflict,
                       "La limite par actif ne peut pas depasser la limite globale");
}

void validate_trailing(SettingsValidation& validation) {
  validation.validate("trailing_start_r");
  validation.validate("trailing_distance_r");
  const BrokerConfig& result = validation.result();
  // Equality is refused here: a start of 1.5 accepts a distance of 1.4 but not 1.5.
  if (result.trailing_distance_r >= result.trailing_start_r)
    throw SettingError("trailing_distance_r", SettingProblem::conflict,
                       "La distance du trailing doit rester inferieure a son seuil de depart");
}

void validate_daily_counts(SettingsValidation& validation) {
  validation.validate("daily_win_target");
  validation.validate("max_daily_auto_trades");
  validation.validate("max_daily_auto_losses");
  const BrokerConfig& result = validation.result();
  // The comparison needs all three counts in the copy. With the defaults, lowering only
  // max_daily_auto_trades from 8 to 4 fails here, because the kept target of 5 exceeds 4.
  if (result.daily_win_target > result.max_daily_auto_trades)
    throw SettingError("daily_win_target", SettingProblem::conflict,
                       "L'objectif de gains ne peut pas depasser le plafond des tentatives");
  if (result.max_daily_auto_losses > result.max_daily_auto_trades)
    throw SettingError("max_daily_auto_losses", SettingProblem::conflict,
                       "La limite des pertes ne peut pas depasser le plafond des tentatives");
}

void validate_rapid_exit(SettingsValidation& validation) {
  validation.validate("rapid_exit_arm_r");
  validation.validate("rapid_exit_retrace_r");
  const BrokerConfig& result = validation.result();
  if (result.rapid_exit_retrace_r >= result.rapid_exit_arm_r)
    throw SettingError("rapid_exit_retrace_r", SettingProblem::conflict,
                       "Le recul rapide doit rester inferieur au seuil d'armement");
}

void validate_partial_close(SettingsValidation& validation) {
  validation.validate("break_even_r");
  validation.validate("partial_close_trigger_r");
  const BrokerConfig& result = validation.result();
  // Unlike the trailing and rapid-exit pairs, equality passes: both values at 1.5 are accepted,
  // while raising only break_even_r to 2 against a trigger of 1.5 is refused.
  if (result.partial_close_trigger_r < result.break_even_r)
    throw SettingError("partial_close_trigger_r", SettingProblem::conflict,
                       "La fermeture partielle doit commencer apres le break-even");
}

void validate_risk_budget(SettingsValidation& validation) {
  validation.validate("max_risk_percent");
  validation.validate("max_aggregate_open_risk_percent");
  BrokerConfig& result = validation.result();
  if (result.max_aggregate_open_risk_percent >= result.max_risk_percent) return;
  // A budget the user did not touch follows the raised risk per position; one the user typed is
  // their decision and is refused rather than silently changed.
  if (validation.supplies("max_aggregate_open_risk_percent"))
    throw SettingError("max_aggregate_open_risk_percent", SettingProblem::conflict,
                       "Le budget de risque global ne peut pas etre inferieur au risque par position");
  // With a record at 1 and 20, sending only a risk of 25 gives a budget of 25; sending 25 together
  // with a budget of 20 throws above. The raised value needs no second range check: it exceeds a
  // budget already at or above its minimum, and both settings share the same maximum.
  result.max_aggregate_open_risk_percent = result.max_risk_percent;
}

// Settings checked only against their own rule. These 22 keys and the 17 named in the calls of
// with_risk_settings make up the 39. A new rule must join one of the two sets, or a value sent for
// it is silently ignored.
constexpr std::string_view REMAINING_SETTINGS[] = {
    "daily_loss_percent",
    "auto_cooldown_minutes",
    "max_auto_volume",
    "max_consecutive_losses",
    "partial_close_percent",
    "minimum_opposite_signals",
    "early_exit_r",
    "rapid_exit_enabled",
    "cash_profit_enabled",
    "exit_on_reversal",
    "close_on_structure_break",
    "close_on_invalidation_level",
    "use_early_exit",
    "use_break_even",
    "use_partial_close",
    "use_structural_trailing",
    "early_exit_simulation",
    "auto_disable_boom_crash",
    "max_auto_volume_spike_synthetic",
    "spike_tick_protection_interval_seconds",
    "spike_synthetic_risk_multiplier",
    "max_auto_watchlist",
};

}  // namespace

BrokerConfig BrokerConfig::for_account(std::string platform, std::string broker, std::string server,
                                       std::int64_t login, std::string terminal_path,
                                       std::string account_mode) {
  // Starts from the member defaults, so the risk settings need no mention here. Nothing is
  // validated.
  BrokerConfig config;
  config.platform = std::move(platform);
  config.broker = std::move(broker);
  config.server = std::move(server);
  config.login = login;
  config.terminal_path = std::move(terminal_path);
  config.account_mode = std::move(account_mode);
  return config;
}

nlohmann::ordered_json BrokerConfig::risk_settings() const {
  nlohmann::ordered_json settings = nlohmann::ordered_json::object();
  // Walking the table gives the keys in table order, which ordered_json preserves.
  for (const RiskSettingRule& rule : risk_setting_rules())
    settings[std::string(rule.key)] = risk_setting_value(*this, rule);
  return settings;
}

BrokerConfig BrokerConfig::with_risk_settings(const nlohmann::ordered_json& values) const {
  static const nlohmann::ordered_json empty = nlohmann::ordered_json::object();
  // Both branches are lvalues of the same type, so this binds without copying; the static empty
  // object stays alive for the validation that refers to it.
  const nlohmann::ordered_json& map = values.is_null() ? empty : values;
  if (!map.is_object()) throw ValidationError("Parametres de risque invalides");
  SettingsValidation validation(*this, map);
  validate_position_limits(validation);
  validate_trailing(validation);
  validate_daily_counts(validation);
  validate_rapid_exit(validation);
  // The cash profit amounts have no rule between them, so each is validated alone; their place
  // here only fixes their rank among the errors.
  validation.validate("cash_profit_arm");
  validation.validate("cash_profit_lock_percent");
  validation.validate("cash_profit_retrace_percent");
  validation.validate("cash_profit_min_retrace");
  validate_partial_close(validation);
  validate_risk_budget(validation);
  for (std::string_view key : REMAINING_SETTINGS) validation.validate(key);
  return validation.result();
}

// Converting from plain json may change the key order, which has no effect because settings are
// looked up by key.
BrokerConfig BrokerConfig::with_risk_settings(const nlohmann::json& values) const {
  return with_risk_settings(nlohmann::ordered_json(values));
}

}  // namespace kelvoran_trading::config
