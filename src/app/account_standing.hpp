// How the API sees the connected account at one moment: the agreed account mode, the demo check and
// whether the real-account authorization holds. Read once under the API lock and shared by the
// replies that need several of the derived flags, so one reply asks the terminal only once.
// Plain value.
#pragma once

#include "app/account_mode.hpp"

namespace kelvoran_trading::app {

struct AccountStanding {
  bool configured = false;                // an active configuration exists
  AccountMode account_mode = AccountMode::unknown;  // demo, real or unknown: never contest
  bool demo = false;                      // the demo check
  bool real_auto_authorized = false;      // the real-account authorization holds
  bool stored_early_exit_simulation = true;  // the active configuration's setting

  // Live profit protection: on a confirmed demo account, or on an authorised real account.
  bool profit_protection_live() const {
    return demo || (account_mode == AccountMode::real && real_auto_authorized);
  }
  // Early exits stay simulated unless a demo account's setting or the authorization says otherwise.
  bool early_exit_simulation() const {
    if (!configured) return true;
    if (demo) return stored_early_exit_simulation;
    return !real_auto_authorized;
  }
};

}  // namespace kelvoran_trading::app
