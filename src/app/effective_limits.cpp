// The risk limits the manual execution, the automatic cycle and the protections apply, derived from
// the active configuration and the account mode, and their one-line summary for the page. On a real
// account the risk per trade never exceeds the granted risk (0.25 % until the user authorises more).
// Every operation here expects the API lock.
#include <algorithm>
#include <cmath>
#include <string>

#include <nlohmann/json.hpp>

#include "app/trading_api.hpp"
#include "gateway/mt5_gateway/mt5_gateway.hpp"
#include "platform/format.hpp"

namespace kelvoran_trading::app {

namespace {

constexpr double MINIMUM_SPIKE_RISK_MULTIPLIER = 0.1;
constexpr double MAXIMUM_SPIKE_RISK_MULTIPLIER = 1.0;
constexpr const char* SEPARATOR = " \u00b7 ";

}  // namespace

double TradingApi::_configured_real_risk_percent_locked() const {
  if (!session_.config) return REAL_AUTO_DEFAULT_RISK_PERCENT;
  const double configured = std::isfinite(session_.config->max_risk_percent)
                                ? session_.config->max_risk_percent
                                : REAL_AUTO_DEFAULT_RISK_PERCENT;
  return std::clamp(configured, REAL_AUTO_MIN_RISK_PERCENT, REAL_AUTO_MAX_RISK_PERCENT);
}

double TradingApi::_effective_auto_risk_percent_locked(std::string_view symbol) {
  if (!session_.config) return REAL_AUTO_DEFAULT_RISK_PERCENT;
  double risk = session_.config->max_risk_percent;
  if (_account_mode_locked() == AccountMode::real) {
    risk = std::min({risk, real_authorization_.risk_percent, REAL_AUTO_MAX_RISK_PERCENT});
  }
  if (!symbol.empty() && gateway::MT5Gateway::is_spike_synthetic_symbol(symbol)) {
    const double multiplier = session_.config->spike_synthetic_risk_multiplier;
    // A missing multiplier (NaN) takes the smallest share rather than the full risk.
    risk *= std::isnan(multiplier) ? MINIMUM_SPIKE_RISK_MULTIPLIER
                                   : std::clamp(multiplier, MINIMUM_SPIKE_RISK_MULTIPLIER,
                                                MAXIMUM_SPIKE_RISK_MULTIPLIER);
  }
  return risk;
}

double TradingApi::_effective_aggregate_risk_percent_locked() {
  if (!session_.config) return REAL_AUTO_MAX_AGGREGATE_RISK_PERCENT;
  const double cap = session_.config->max_aggregate_open_risk_percent;
  return _account_mode_locked() == AccountMode::real ? std::min(cap, REAL_AUTO_MAX_AGGREGATE_RISK_PERCENT) : cap;
}

double TradingApi::_effective_daily_loss_percent_locked() {
  if (!session_.config) return REAL_AUTO_MAX_DAILY_LOSS_PERCENT;
  const double daily = session_.config->daily_loss_percent;
  return _account_mode_locked() == AccountMode::real ? std::min(daily, REAL_AUTO_MAX_DAILY_LOSS_PERCENT) : daily;
}

std::int64_t TradingApi::_effective_max_positions_locked() const {
  return session_.config ? session_.config->max_auto_positions : 1;
}

std::string TradingApi::_effective_risk_summary_locked() {
  using platform::format_general;
  if (!session_.config) {
    return std::string("RISQUE --") + SEPARATOR + "BUDGET --" + SEPARATOR + "STOP --" + SEPARATOR +
           "MAX --";
  }
  return "RISQUE " + format_general(_effective_auto_risk_percent_locked()) + "%" + SEPARATOR +
         "BUDGET " + format_general(_effective_aggregate_risk_percent_locked()) + "%" + SEPARATOR +
         "STOP " + format_general(_effective_daily_loss_percent_locked()) + "%" + SEPARATOR + "MAX " +
         std::to_string(_effective_max_positions_locked());
}

bool TradingApi::_legacy_profit_protection_live_locked() {
  return _account_standing_locked().profit_protection_live();
}

bool TradingApi::_early_exit_simulation_locked() {
  return _account_standing_locked().early_exit_simulation();
}

}  // namespace kelvoran_trading::app
