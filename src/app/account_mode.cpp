// The account mode as both sides agree on it, the demo check and the account identity. A doubt
// always gives "unknown" (or not demo): a terminal answer that fails never propagates from here.
#include <exception>
#include <optional>
#include <string>

#include "app/account_text.hpp"
#include "app/trading_api.hpp"
#include "gateway/mt5_gateway/mt5_gateway.hpp"

namespace kelvoran_trading::app {

namespace {

// Only the MetaTrader 5 gateway can tell what kind of account the terminal holds.
gateway::MT5Gateway* terminal_gateway(ActiveGateway* active) {
  return dynamic_cast<gateway::MT5Gateway*>(active);
}

bool declared(const ActiveConfig& configuration, std::string_view mode) {
  return ascii_lower(configuration.account_mode) == mode;
}

// The metadata's value for `key` as text, or the configuration's value when the key is missing.
std::string field_or(const nlohmann::ordered_json& metadata, const char* key, std::string fallback) {
  if (metadata.is_object() && metadata.contains(key)) return trimmed(loose_text(metadata.at(key)));
  return trimmed(fallback);
}

}  // namespace

bool TradingApi::_is_demo_account_locked(const ActiveConfig* configuration) {
  if (configuration == nullptr) configuration = config.get();
  if (configuration == nullptr || !declared(*configuration, "demo")) return false;
  if (auto* mt5 = terminal_gateway(gateway.get())) {
    try {
      return mt5->is_demo_account();
    } catch (const std::exception&) {
      return false;
    }
  }
  // The MT4 bridge cannot tell; a declared demo account is taken at its word.
  return true;
}

std::string TradingApi::_account_mode_locked(const ActiveConfig* configuration) {
  if (configuration == nullptr) configuration = config.get();
  if (configuration == nullptr || !gateway) return "unknown";
  if (auto* mt5 = terminal_gateway(gateway.get())) {
    std::string reported;
    try {
      reported = ascii_lower(mt5->account_mode());
    } catch (const std::exception&) {
      return "unknown";
    }
    // A contest account, or a mode the user did not declare, stays unknown.
    if ((reported == "demo" || reported == "real") && declared(*configuration, reported)) {
      return reported;
    }
    return "unknown";
  }
  return _is_demo_account_locked(configuration) ? "demo" : "unknown";
}

std::optional<AccountIdentity> TradingApi::_current_account_identity_locked() {
  if (!gateway || !config) return std::nullopt;
  nlohmann::ordered_json metadata;
  try {
    metadata = gateway->account_metadata();
  } catch (const std::exception&) {
    return std::nullopt;
  }
  AccountIdentity identity;
  identity.platform = ascii_upper(config->platform);
  identity.login = field_or(metadata, "login", std::to_string(config->login));
  identity.server = ascii_lower(field_or(metadata, "server", config->server));
  identity.company = ascii_lower(field_or(metadata, "company", config->broker));
  if (identity.login.empty() || identity.login == "0" || identity.server.empty()) return std::nullopt;
  identity.account_mode = _account_mode_locked();
  return identity;
}

AccountStanding TradingApi::_account_standing_locked() {
  AccountStanding standing;
  standing.configured = config != nullptr;
  standing.account_mode = _account_mode_locked();
  standing.demo = _is_demo_account_locked();
  standing.real_auto_authorized = _real_auto_authorized_locked();
  if (config) standing.stored_early_exit_simulation = config->early_exit_simulation;
  return standing;
}

}  // namespace kelvoran_trading::app
