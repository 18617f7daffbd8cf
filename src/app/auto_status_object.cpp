// The status object: the automatic-trading status record with the current flags of the account
// mode, the authorization and the effective risk, as the page receives it under "auto_status".
// Expects the API lock (taken again here, so a caller without it stays safe).
#include <mutex>

#include <nlohmann/json.hpp>

#include "app/trading_api.hpp"

namespace kelvoran_trading::app {

nlohmann::ordered_json TradingApi::_auto_status() {
  std::lock_guard guard(lock_);
  return _auto_status_locked(_account_standing_locked());
}

nlohmann::ordered_json TradingApi::_auto_status_locked(const AccountStanding& standing) {
  // The standing was read first: a revocation it caused already shows in the record copied here.
  nlohmann::ordered_json status = auto_mode_.status.to_json();
  status["enabled"] = auto_mode_.auto_trade;
  status["profit_protection_live"] = standing.profit_protection_live();
  status["structural_exit_simulation"] = standing.early_exit_simulation();
  status["account_mode"] = account_mode_text(standing.account_mode);
  status["real_auto_authorized"] = standing.real_auto_authorized;
  status["authorization_scope"] = "session";
  status["requires_real_confirmation"] =
      standing.account_mode == AccountMode::real && !standing.real_auto_authorized;
  status["manual_position_protection"] =
      standing.real_auto_authorized && real_authorization_.protect_manual_positions;
  status["risk_summary"] = _effective_risk_summary_locked();
  return status;
}

}  // namespace kelvoran_trading::app
