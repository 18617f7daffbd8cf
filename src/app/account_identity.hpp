// The identity of a trading account as the real-account authorization remembers it: platform
// upper-cased, login as trimmed text, server, company (both trimmed, lower-cased) and account mode.
// Two identities name the same account exactly when they are equal. Plain value.
#pragma once

#include <string>

#include "app/account_mode.hpp"

namespace kelvoran_trading::app {

struct AccountIdentity {
  std::string platform;
  std::string login;
  std::string server;
  std::string company;
  AccountMode account_mode = AccountMode::unknown;
  bool operator==(const AccountIdentity&) const = default;
};

}  // namespace kelvoran_trading::app
