// The account mode as both sides agree on it, the demo check and the account identity. A doubt
// always gives "unknown" (or not demo): a terminal answer that fails never propagates from here.
#include <exception>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/account_text.hpp"
#include "app/terminal_gateway.hpp"
#include "app/trading_api.hpp"
#include "platform/ascii.hpp"

namespace kelvoran_trading::app {

std::string_view account_mode_text(AccountMode mode) {
  switch (mode) {
    case AccountMode::demo:
      return "demo";
    case AccountMode::contest:
      return "contest";
    case AccountMode::real:
      return "real";
    case AccountMode::unknown:
      break;
  }
  return "unknown";
}

// Text that matches none of the three modes, empty text included, becomes unknown, so a misspelt
// declaration can never count as demo or real.
AccountMode parse_account_mode(std::string_view text) {
  if (platform::ascii_equals_lower(text, "demo")) return AccountMode::demo;
  if (platform::ascii_equals_lower(text, "contest")) return AccountMode::contest;
  if (platform::ascii_equals_lower(text, "real")) return AccountMode::real;
  return AccountMode::unknown;
}

namespace {

// Asking this for unknown would be true for unrecognised text too, so the callers pass only demo
// or real.
bool declared(const ActiveConfig& configuration, AccountMode mode) {
  return parse_account_mode(configuration.account_mode) == mode;
}

// The metadata's value for `key` as text, or the configuration's value when the key is missing.
std::string field_or(const nlohmann::ordered_json& metadata, const char* key, std::string fallback) {
  // A key that is present but blank gives empty text and not the fallback; the identity below is
  // then refused if that key is the login or server.
  if (metadata.is_object() && metadata.contains(key))
    return std::string(platform::trim_ascii(loose_text(metadata.at(key))));
  return std::string(platform::trim_ascii(fallback));
}

}  // namespace

// A null configuration means the session's own. Demo needs the declaration first, and where a
// terminal gateway exists its report must agree; a throw while asking counts as not demo.
bool TradingApi::_is_demo_account_locked(const ActiveConfig* configuration) {
  if (configuration == nullptr) configuration = session_.config.get();
  if (configuration == nullptr || !declared(*configuration, AccountMode::demo)) return false;
  if (auto* mt5 = terminal_gateway(session_.gateway.get())) {
    try {
      return _reported_account_mode_locked(*mt5) == AccountMode::demo;
    } catch (const std::exception&) {
      return false;
    }
  }
  // The MT4 bridge cannot tell; a declared demo account is taken at its word.
  return true;
}

AccountMode TradingApi::_account_mode_locked(const ActiveConfig* configuration) {
  if (configuration == nullptr) configuration = session_.config.get();
  if (configuration == nullptr || !session_.gateway) return AccountMode::unknown;
  if (auto* mt5 = terminal_gateway(session_.gateway.get())) {
    AccountMode reported = AccountMode::unknown;
    try {
      reported = _reported_account_mode_locked(*mt5);
    } catch (const std::exception&) {
      return AccountMode::unknown;
    }
    // A contest account, or a mode the user did not declare, stays unknown.
    if ((reported == AccountMode::demo || reported == AccountMode::real) && declared(*configuration, reported)) {
      return reported;
    }
    // Declared real but reported demo ends here, as does declared demo but reported real: neither
    // side wins a disagreement.
    return AccountMode::unknown;
  }
  // Without a terminal gateway nothing can confirm a real account, so one declared real reads as
  // unknown here.
  return _is_demo_account_locked(configuration) ? AccountMode::demo : AccountMode::unknown;
}

// While the memo is active the gateway is asked once and later calls reuse the parsed mode,
// unknown included. If the call throws, nothing is stored and the next call asks again.
AccountMode TradingApi::_reported_account_mode_locked(gateway::MT5Gateway& mt5) {
  if (!tick_memo_.active) return parse_account_mode(mt5.account_mode());
  // The kept mode belongs to one gateway, so a different one must clear it before the lookup
  // below, or the previous account's mode would be returned.
  if (tick_memo_.gateway != &mt5) tick_memo_ = TickMemo{true, &mt5, std::nullopt};
  if (!tick_memo_.account_mode) tick_memo_.account_mode = parse_account_mode(mt5.account_mode());
  return *tick_memo_.account_mode;
}

std::optional<AccountIdentity> TradingApi::_current_account_identity_locked() {
  if (!session_.gateway || !session_.config) return std::nullopt;
  nlohmann::ordered_json metadata;
  try {
    metadata = session_.gateway->account_metadata();
  } catch (const std::exception&) {
    return std::nullopt;
  }
  AccountIdentity identity;
  identity.platform = platform::ascii_upper(session_.config->platform);
  identity.login = field_or(metadata, "login", std::to_string(session_.config->login));
  identity.server = platform::ascii_lower(field_or(metadata, "server", session_.config->server));
  identity.company = platform::ascii_lower(field_or(metadata, "company", session_.config->broker));
  // A configured login of 0 with no login in the metadata arrives as "0" and is refused. An empty
  // company is let through.
  if (identity.login.empty() || identity.login == "0" || identity.server.empty()) return std::nullopt;
  // This does not throw on a failed mode query, so a complete identity can still carry the unknown
  // mode.
  identity.account_mode = _account_mode_locked();
  return identity;
}

AccountStanding TradingApi::_account_standing_locked() {
  AccountStanding standing;
  standing.configured = session_.config != nullptr;
  // The mode and the demo flag are worked out separately; they share one terminal answer only
  // while the tick memo is active.
  standing.account_mode = _account_mode_locked();
  standing.demo = _is_demo_account_locked();
  standing.real_auto_authorized = _real_auto_authorized_locked();
  if (session_.config) standing.stored_early_exit_simulation = session_.config->early_exit_simulation;
  return standing;
}

}  // namespace kelvoran_trading::app
