// The broker configuration: the account the user connects to and every risk and position-management
// setting, as one immutable value record.
//
// A changed configuration is always a copy: `with_risk_settings` validates a loosely typed JSON object
// (what the risk panel or the connection form sends) and returns a new record, or fails with a
// `platform::ValidationError` carrying the exact French message and changes nothing. Construction
// itself never validates (stored files are taken as they are). The record holds no lock and no
// reference; the API owns the active copy and replaces it as a whole under its own lock.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>

namespace kelvoran_trading::config {

// Upper bound of every count setting, shared with the daily risk guard.
inline constexpr std::int64_t MAX_CONFIGURABLE_COUNT = 1000000;

struct BrokerConfig {
  // Account identity (changes only on a new connection).
  std::string platform;  // "MT5" selects the MetaTrader 5 gateway, anything else the MT4 file bridge
  std::string broker;
  std::string server;
  std::int64_t login = 0;
  std::string terminal_path;          // empty: the default terminal
  std::string account_mode = "demo";  // declared mode, "demo" or "real", compared case-insensitively

  // Risk settings (the 39 keys of `risk_settings`, in this order).
  double max_risk_percent = 1.0;
  double daily_loss_percent = 3.0;
  std::int64_t max_auto_positions = 1;
  std::int64_t max_auto_positions_per_symbol = 1;
  std::int64_t max_daily_auto_trades = 8;
  std::int64_t daily_win_target = 5;
  std::int64_t max_daily_auto_losses = 3;
  std::int64_t auto_cooldown_minutes = 5;
  double max_auto_volume = 10.0;  // 0: no cap
  double break_even_r = 1.0;
  std::int64_t max_consecutive_losses = 3;
  double partial_close_trigger_r = 1.5;
  double partial_close_percent = 50.0;
  std::int64_t minimum_opposite_signals = 2;
  double trailing_start_r = 1.5;
  double trailing_distance_r = 0.5;
  double early_exit_r = 1.0;
  double rapid_exit_arm_r = 0.25;
  double rapid_exit_retrace_r = 0.1;
  bool rapid_exit_enabled = true;
  bool cash_profit_enabled = true;
  double cash_profit_arm = 5.0;
  double cash_profit_lock_percent = 80.0;
  double cash_profit_retrace_percent = 20.0;
  double cash_profit_min_retrace = 2.0;
  bool exit_on_reversal = true;
  bool close_on_structure_break = true;
  bool close_on_invalidation_level = true;
  bool use_early_exit = true;
  bool use_break_even = true;
  bool use_partial_close = true;
  bool use_structural_trailing = true;
  bool early_exit_simulation = true;
  bool auto_disable_boom_crash = true;
  double max_aggregate_open_risk_percent = 20.0;
  double max_auto_volume_spike_synthetic = 0.0;  // 0: no extra cap
  double spike_tick_protection_interval_seconds = 0.1;
  double spike_synthetic_risk_multiplier = 0.5;
  std::int64_t max_auto_watchlist = 18;

  // Fields 1 to 6 given, every risk setting at its default. (Designated initialisers that leave
  // fields out trip -Wmissing-field-initializers; start from this or from `BrokerConfig{}` instead.)
  static BrokerConfig for_account(std::string platform, std::string broker, std::string server, std::int64_t login,
                                  std::string terminal_path = "", std::string account_mode = "demo");

  // The 39 risk settings, in field order, as typed JSON values (doubles, whole numbers, booleans).
  nlohmann::ordered_json risk_settings() const;

  // A validated copy with every risk setting taken from `values` (an object of raw values: numbers,
  // texts, booleans or null) or, for a key it lacks, from this record. Identity fields are copied;
  // other keys are ignored; null counts as an empty object. Throws platform::ValidationError.
  BrokerConfig with_risk_settings(const nlohmann::ordered_json& values) const;
  BrokerConfig with_risk_settings(const nlohmann::json& values) const;

  friend bool operator==(const BrokerConfig&, const BrokerConfig&) = default;
};

}  // namespace kelvoran_trading::config
