// What the real-account authorization remembers for the session: the account it was granted for,
// the risk per automatic trade it granted and whether manual positions are protected too. Cleared
// at every connection, disconnection and shutdown, and as soon as another account shows up.
//
// Lock: a plain value; the API lock guards the API's copy.
#pragma once

#include <optional>

#include "app/account_identity.hpp"
#include "app/trading_constants.hpp"

namespace kelvoran_trading::app {

struct RealAuthorizationState {
  std::optional<AccountIdentity> account_identity;       // `_real_auto_account_identity`
  double risk_percent = REAL_AUTO_DEFAULT_RISK_PERCENT;  // `_real_auto_risk_percent`
  bool protect_manual_positions = false;                 // `_protect_manual_positions`

  void clear() { *this = RealAuthorizationState{}; }
};

}  // namespace kelvoran_trading::app
