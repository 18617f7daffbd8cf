// The risk panel: reading the persistent risk settings with the effective flags of the session, and
// changing them. A change is validated, secured on a declared real account, stored, and only then
// becomes the active configuration, so a partly valid payload changes nothing. Under the API lock.
#include <exception>
#include <memory>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "app/account_text.hpp"
#include "app/trading_api.hpp"
#include "config/setting_coercion.hpp"
#include "platform/ascii.hpp"
#include "platform/errors.hpp"

namespace kelvoran_trading::app {

namespace {

// Serves the risk panel from two views of the account: the mode declared in the configuration
// decides whether the real-account ceilings apply, while the standing computed from the session
// supplies the flags shown. An update takes an edited copy of the active configuration through
// those rules, the store and the swap, in that order. Reader and updater share one payload
// builder, and a failed update comes back as a refusal with its message.
constexpr const char* DISCONNECTED_MESSAGE = "Compte deconnecte";

nlohmann::ordered_json settings_refusal(const std::string& message) {
  return {{"ok", false}, {"message", message}};
}

// A refusal about one setting names its key, where the page shows the message.
nlohmann::ordered_json setting_refusal(const config::SettingError& error) {
  nlohmann::ordered_json reply = settings_refusal(error.what());
  config::add_setting_refusal(reply, error);
  return reply;
}

bool declared_real(const ActiveConfig& configuration) {
  return parse_account_mode(configuration.account_mode) == AccountMode::real;
}

}  // namespace

nlohmann::ordered_json TradingApi::_risk_settings_payload_locked(const AccountStanding& standing) {
  if (!session_.config) return nlohmann::ordered_json::object();
  nlohmann::ordered_json settings = declared_real(*session_.config)
                                        ? _secure_real_config_locked(*session_.config).risk_settings()
                                        : session_.config->risk_settings();
  settings["early_exit_simulation"] = standing.early_exit_simulation();
  settings["simulation_forced"] = standing.account_mode != AccountMode::demo;
  settings["profit_protection_live"] = standing.profit_protection_live();
  settings["account_mode"] = account_mode_text(standing.account_mode);
  settings["real_account"] = standing.account_mode == AccountMode::real;
  settings["real_auto_authorized"] = standing.real_auto_authorized;
  settings["manual_position_protection"] =
      standing.real_auto_authorized && real_authorization_.protect_manual_positions;
  settings["real_default_risk_percent"] = _configured_real_risk_percent_locked();
  settings["real_max_risk_percent"] = REAL_AUTO_MAX_RISK_PERCENT;
  // What an automatic entry on the real account may risk this session, once authorised: the panel
  // says so beside a larger risk per position.
  settings["real_session_risk_percent"] = standing.real_auto_authorized
                                              ? nlohmann::ordered_json(real_authorization_.risk_percent)
                                              : nlohmann::ordered_json();
  return settings;
}

nlohmann::ordered_json TradingApi::risk_settings() {
  std::lock_guard guard(lock_);
  if (!session_.config) return settings_refusal(DISCONNECTED_MESSAGE);
  const AccountStanding standing = _account_standing_locked();
  return {{"ok", true},
          {"settings", _risk_settings_payload_locked(standing)},
          {"auto_status", _auto_status_locked(standing)}};
}

nlohmann::ordered_json TradingApi::update_risk_settings(const nlohmann::ordered_json& payload) {
  std::lock_guard guard(lock_);
  if (!session_.config) return settings_refusal(DISCONNECTED_MESSAGE);
  try {
    ActiveConfig updated = session_.config->with_risk_settings(payload);
    if (declared_real(*session_.config)) {
      updated = _secure_real_config_locked(updated);
    } else if (!_is_demo_account_locked(&updated) && !updated.early_exit_simulation) {
      throw config::SettingError(
          "early_exit_simulation", config::SettingProblem::conflict,
          "Le mode du compte n'est pas confirme; les sorties structurelles restent en simulation");
    }
    store_.update_config(updated);
    session_.config = std::make_shared<const ActiveConfig>(std::move(updated));
  } catch (const config::SettingError& error) {
    return setting_refusal(error);
  } catch (const std::exception& error) {
    return settings_refusal(error.what());
  }
  const AccountStanding standing = _account_standing_locked();
  std::string message;
  if (standing.account_mode == AccountMode::demo) {
    message = "Gestion du risque enregistree - protection des gains active en direct sur demo";
  } else if (!standing.real_auto_authorized) {
    message = "Gestion du risque reel securisee - autorisation de session requise";
  } else {
    message = "Gestion du risque reel securisee - protection des gains active";
  }
  return {{"ok", true},
          {"message", message},
          {"settings", _risk_settings_payload_locked(standing)},
          {"auto_status", _auto_status_locked(standing)}};
}

}  // namespace kelvoran_trading::app
