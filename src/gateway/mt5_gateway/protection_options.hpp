// The settings of one profit-protection pass (`MT5Gateway::protect_profitable_positions`).
//
// A plain value record filled by the protection loops from the broker configuration and the
// real-account authorization; the gateway validates it at the start of every pass and refuses the
// whole pass with "Parametres de protection des gains invalides" when it does not hold. Distances
// in R are multiples of a position's initial risk; cash amounts are in the account currency.
// No locks: a copy belongs to its caller.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace kelvoran_trading::gateway {

struct ProfitProtectionOptions {
  double break_even_r = 1.0;          // movement from which the stop goes to break-even
  double trailing_start_r = 1.5;      // movement from which the stop trails
  double trailing_distance_r = 0.5;   // trailing distance behind the most favourable price
  double early_exit_r = 1.0;          // movement from which a confirmed opposite signal closes
  double rapid_exit_arm_r = 0.25;     // favourable movement that arms the rapid exit and lock
  double rapid_exit_retrace_r = 0.1;  // retracement that triggers the rapid exit
  bool rapid_exit_enabled = true;
  // Symbol to "BUY" or "SELL"; absent: computed from the closed bars when exit_on_reversal is on.
  std::optional<std::map<std::string, std::string>> reversal_signals;
  bool exit_on_reversal = true;
  bool cash_profit_enabled = true;
  double cash_profit_arm = 5.0;               // peak profit that arms the cash rules
  double cash_profit_lock_percent = 80.0;     // share of the peak the stop locks
  double cash_profit_retrace_percent = 20.0;  // give-back from the peak, in percent, that closes
  double cash_profit_min_retrace = 2.0;       // smallest give-back that closes
  bool auto_only = false;                     // only positions carrying AUTO_MAGIC
  bool protect_manual_positions = false;      // also manage positions not carrying AUTO_MAGIC
  double manual_risk_percent = 1.0;           // equity share risked by a manual position's new stop
  bool spike_only = false;                    // only Boom and Crash symbols
};

}  // namespace kelvoran_trading::gateway
