// The session-scoped authorization of automatic trading on a real account: its check (which revokes
// it as soon as the terminal shows another account), the confirmation phrase, the grant and the
// reply that asks the user for it. Every operation here expects the API lock.
#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "app/account_text.hpp"
#include "app/terminal_gateway.hpp"
#include "app/trading_api.hpp"
#include "config/setting_coercion.hpp"
#include "platform/ascii.hpp"
#include "platform/format.hpp"

namespace kelvoran_trading::app {

namespace {

constexpr const char* REVOKED_MESSAGE = "Le compte MT5 a change: autorisation AUTO reelle annulee";

// Only a JSON `true` counts. A missing key, the text "true" or the number 1 gives false, so
// consent is not read from a loosely typed value.
bool is_true(const nlohmann::ordered_json& request, const char* key) {
  return request.is_object() && request.contains(key) && request.at(key).is_boolean() &&
         request.at(key).get<bool>();
}

// Returns a reference into `request`, or to a shared null when the key is missing or the request
// is no object. The caller must keep `request` alive while using it.
const nlohmann::ordered_json& member_or_null(const nlohmann::ordered_json& request, const char* key) {
  static const nlohmann::ordered_json null_value;
  if (!request.is_object()) return null_value;
  const auto found = request.find(key);
  return found == request.end() ? null_value : *found;
}

}  // namespace

// A check with a side effect: a changed identity revokes the grant and stops automatic trading.
// With no grant, or when the mode is not real, it answers false and changes nothing. The stored
// identity is known to be present at the comparison, so two absent identities cannot pass as a
// match.
bool TradingApi::_real_auto_authorized_locked() {
  if (!real_authorization_.account_identity || _account_mode_locked() != AccountMode::real) return false;
  if (_current_account_identity_locked() == real_authorization_.account_identity) return true;
  // Another account, server or company, or no identity at all: the grant named an account that is
  // no longer the one in the terminal.
  _clear_real_auto_authorization_locked();
  // Clearing the grant does not touch the status record, so the mode is switched off and the
  // record rewritten here. Symbol and confidence are reset so that no earlier values stand beside
  // the revocation message.
  auto_mode_.auto_trade = false;
  AutoStatus& record = auto_mode_.status;
  record.enabled = false;
  record.operational = false;
  record.state = AutoState::real_confirmation_required;
  record.message = REVOKED_MESSAGE;
  record.symbol.clear();
  record.confidence = 0;
  record.last_check_at = clock_->utc_now();
  return false;
}

// The login the terminal reports wins over the configured one. With neither, the trim removes the
// blank after the prefix and the phrase is the prefix alone.
std::string TradingApi::_real_confirmation_phrase_locked() {
  std::string login;
  if (const auto identity = _current_account_identity_locked()) {
    login = identity->login;
  } else if (session_.config) {
    login = std::to_string(session_.config->login);
  }
  return std::string(platform::trim_ascii(std::string(REAL_AUTO_PHRASE_PREFIX) + " " + login));
}

// Makes the comparison ignore case and spacing: "  Abc \t 12 " becomes "ABC 12". A run of blanks
// is only remembered, and written as one space when the next character arrives.
std::string TradingApi::_normalized_confirmation(const nlohmann::ordered_json& value) {
  const std::string text = platform::ascii_upper(platform::trim_ascii(loose_text(value)));
  std::string normalized;
  bool in_blank = false;
  for (const char character : text) {
    if (character == ' ' || character == '\t' || character == '\n' || character == '\r' ||
        character == '\v' || character == '\f') {
      in_blank = true;
      continue;
    }
    if (in_blank) normalized.push_back(' ');
    in_blank = false;
    normalized.push_back(character);
  }
  return normalized;
}

// Every check comes before the first change, so a refusal leaves the configuration and any earlier
// grant as they were. `session_.config` is dereferenced here and must be set.
gateway::Outcome TradingApi::_authorize_real_auto_locked(const nlohmann::ordered_json& authorization) {
  if (_account_mode_locked() != AccountMode::real) return {false, "Le compte MT5 reel n'est pas confirme"};
  if (!is_true(authorization, "acknowledged")) return {false, "Cochez la confirmation du risque reel"};
  const std::string expected = _normalized_confirmation(_real_confirmation_phrase_locked());
  // An empty expected phrase is refused outright, since an empty answer would otherwise match it.
  if (expected.empty() ||
      expected != _normalized_confirmation(member_or_null(authorization, "phrase"))) {
    return {false, "Phrase de confirmation incorrecte"};
  }
  const nlohmann::ordered_json& requested_value = member_or_null(authorization, "risk_percent");
  // A missing or null risk takes the configured one, but a value that cannot be read as a number
  // is refused instead of falling back to it.
  const std::optional<double> requested =
      requested_value.is_null() ? std::optional<double>(_configured_real_risk_percent_locked())
                                : config::number_value(requested_value);
  if (!requested) return {false, "Risque reel invalide"};
  // NaN would pass both range comparisons, hence the finite test. The two bounds themselves are
  // accepted.
  if (!std::isfinite(*requested) || *requested < REAL_AUTO_MIN_RISK_PERCENT ||
      *requested > REAL_AUTO_MAX_RISK_PERCENT) {
    return {false, "Le risque reel doit etre compris entre 0.1 et " +
                       platform::format_general(REAL_AUTO_MAX_RISK_PERCENT) + " %"};
  }
  // The grant is tied to this identity; without one, `_real_auto_authorized_locked` would treat it
  // as no grant at all.
  std::optional<AccountIdentity> identity = _current_account_identity_locked();
  if (!identity) return {false, "Identite du compte MT5 indisponible"};
  if (auto* mt5 = terminal_gateway(session_.gateway.get())) {
    gateway::Outcome execution = mt5->execution_status();
    if (!execution.accepted) return execution;
  }
  // The tightened limits are built as a separate copy and stored before the session uses them. If
  // the write throws, the active configuration and the grant are untouched. The limits are stored,
  // whereas the grant lives only in the session state.
  auto secured = std::make_shared<const ActiveConfig>(_secure_real_config_locked(*session_.config));
  try {
    store_.update_config(*secured);
  } catch (const std::exception& error) {
    return {false, std::string("Impossible d'enregistrer les limites reelles: ") + error.what()};
  }
  // The lowest of the three wins: a request of 3 with a secured maximum of 2 grants no more than
  // 2. This must come before the move below, which leaves `secured` null.
  real_authorization_.risk_percent =
      std::min({*requested, secured->max_risk_percent, REAL_AUTO_MAX_RISK_PERCENT});
  session_.config = std::move(secured);
  real_authorization_.account_identity = std::move(identity);
  // Leaving the key out means false, so a new grant does not inherit the choice made for an
  // earlier one.
  real_authorization_.protect_manual_positions = is_true(authorization, "protect_manual_positions");
  return {true, "Autorisation AUTO reelle accordee pour cette session"};
}

// Limits are only ever lowered: a stricter setting keeps its value, and applying this twice gives
// the same result as once. Simulation of early exits is forced on whatever the configuration says.
// The argument is not modified.
ActiveConfig TradingApi::_secure_real_config_locked(const ActiveConfig& configuration) const {
  ActiveConfig secured = configuration;
  secured.max_risk_percent = std::min(secured.max_risk_percent, REAL_AUTO_MAX_RISK_PERCENT);
  secured.daily_loss_percent = std::min(secured.daily_loss_percent, REAL_AUTO_MAX_DAILY_LOSS_PERCENT);
  secured.max_aggregate_open_risk_percent =
      std::min(secured.max_aggregate_open_risk_percent, REAL_AUTO_MAX_AGGREGATE_RISK_PERCENT);
  secured.early_exit_simulation = true;
  return secured;
}

nlohmann::ordered_json TradingApi::_real_confirmation_response_locked(std::string_view message) {
  nlohmann::ordered_json account =
      session_.gateway ? session_.gateway->account_metadata() : nlohmann::ordered_json();
  // Without a gateway, or with metadata that is no object, the page still receives an object, an
  // empty one.
  if (!account.is_object()) account = nlohmann::ordered_json::object();
  nlohmann::ordered_json safeguards = {
      {"default_risk_percent", _configured_real_risk_percent_locked()},
      {"max_risk_percent", REAL_AUTO_MAX_RISK_PERCENT},
      {"daily_loss_percent", _effective_daily_loss_percent_locked()},
      {"max_auto_positions", _effective_max_positions_locked()},
      {"hard_stop_loss_required", true},
      {"manual_position_protection_available", true},
      {"authorization_scope", "session"},
  };
  // Asking for confirmation also stops automatic trading. The mode and status change before the
  // reply is built, so the `auto_status` it carries already shows the confirmation request.
  auto_mode_.auto_trade = false;
  _set_auto_status(AutoState::real_confirmation_required, message);
  return {
      {"ok", false},
      {"enabled", false},
      {"message", std::string(message)},
      {"needs_real_confirmation", true},
      {"required_phrase", _real_confirmation_phrase_locked()},
      {"account", std::move(account)},
      {"safeguards", std::move(safeguards)},
      {"auto_status", _auto_status()},
  };
}

}  // namespace kelvoran_trading::app
