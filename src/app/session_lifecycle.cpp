// Opening, reopening and closing the connection to a terminal. Every connection starts with
// automatic trading off and without real-account authorization; the previous gateway is always
// shut down first. The configuration is built, validated, loaded and saved outside the lock; the
// connect step and `disconnect` run under it.
#include <exception>
#include <stdexcept>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/gateway_choice.hpp"
#include "app/trading_api.hpp"
#include "config/connection_form.hpp"
#include "config/setting_coercion.hpp"

namespace kelvoran_trading::app {

namespace {

constexpr const char* UNVERIFIED_PASSWORD_SUFFIX = " - mot de passe non enregistre: non verifie";

nlohmann::ordered_json not_connected(const std::string& message) {
  return {{"connected", false}, {"message", message}};
}

nlohmann::ordered_json symbol_list(const std::vector<std::string>& symbols) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const std::string& symbol : symbols) list.push_back(symbol);
  return list;
}

}  // namespace

nlohmann::ordered_json TradingApi::bootstrap() {
  const std::optional<config::SavedConnection> saved = store_.load();
  if (!saved) {
    return {
        {"connected", false}, {"needs_login", true}, {"message", "Configurez votre connexion MT5 / MT4."}};
  }
  return _connect(saved->config, saved->password);
}

nlohmann::ordered_json TradingApi::connect(const nlohmann::ordered_json& payload) {
  try {
    const config::ConnectionForm form = config::read_connection_form(payload);
    gateway::PasswordCheck password_check = gateway::PasswordCheck::verified;
    nlohmann::ordered_json reply = _connect(form.config, form.password, &password_check);
    if (reply.value("connected", false)) _save_connection(form.config, form.password, password_check, reply);
    return reply;
  } catch (const config::SettingError& error) {
    // A setting the form carries was refused: the page shows it beside that field.
    nlohmann::ordered_json reply = not_connected(error.what());
    config::add_setting_refusal(reply, error);
    return reply;
  } catch (const std::exception& error) {
    return not_connected(error.what());
  }
}

void TradingApi::_save_connection(const ActiveConfig& config, const std::string& password,
                                  gateway::PasswordCheck password_check, nlohmann::ordered_json& reply) {
  if (password_check == gateway::PasswordCheck::verified) {
    store_.save(config, password);
    return;
  }
  // A reused session let any password through. The one saved for this very account was checked by
  // an earlier login and stays; a typed one that differs was never checked, and saving it would
  // break the next start's login.
  std::optional<config::SavedConnection> saved;
  try {
    saved = store_.load();
  } catch (const std::exception&) {
    // Unreadable saved files hold no password this account can use.
  }
  const bool same_account = saved && saved->config.platform == config.platform &&
                            saved->config.login == config.login && saved->config.server == config.server;
  if (same_account) {
    store_.save(config, saved->password);
  } else {
    store_.save_without_password(config);
  }
  if (!same_account || saved->password != password)
    reply["message"] = reply.value("message", std::string()) + UNVERIFIED_PASSWORD_SUFFIX;
}

nlohmann::ordered_json TradingApi::_connect(const ActiveConfig& requested, const std::string& password,
                                            gateway::PasswordCheck* password_check) {
  std::lock_guard guard(lock_);
  _clear_real_auto_authorization_locked();
  if (session_.gateway) {
    std::unique_ptr<ActiveGateway> previous = std::move(session_.gateway);
    session_.connected = false;
    session_.config.reset();
    // A failing shutdown still leaves the old gateway dropped; its error ends the step.
    previous->shutdown();
  }

  std::unique_ptr<ActiveGateway> opened =
      gateway_factory_ ? gateway_factory_(requested) : platform_gateway(requested, clock_);
  if (!opened) throw std::runtime_error("Passerelle indisponible");

  const gateway::ConnectionStatus status = opened->connect(requested, password);
  if (password_check) *password_check = status.password_check;
  if (!status.connected) {
    opened->shutdown();
    nlohmann::ordered_json reply = not_connected(status.message);
    if (!status.terminal_words.empty()) reply["terminal_words"] = status.terminal_words;
    return reply;
  }

  session_.gateway = std::move(opened);
  session_.config = std::make_shared<const ActiveConfig>(requested);
  session_.connected = true;
  ++session_.connection_number;
  session_.link = LinkWatch{};
  _reset_session_locked(SessionChange::connected);

  nlohmann::ordered_json account = session_.gateway->account_metadata();
  if (!account.is_object()) account = nlohmann::ordered_json::object();
  return {{"connected", true},
          {"message", status.message},
          {"platform", session_.config->platform},
          {"account", std::move(account)},
          {"symbols", symbol_list(session_.gateway->available_symbols())},
          {"auto_status", _auto_status()}};
}

void TradingApi::_reset_session_locked(SessionChange change) {
  auto_mode_.auto_trade = false;
  _clear_real_auto_authorization_locked();
  memory_.reset(change);
  if (change == SessionChange::connected) {
    memory_.watch_list.set_focus_symbol(session_.gateway->default_symbol());
    _set_auto_status(AutoState::off, "AUTO TRADE desactive - cliquez sur ACTIVER",
                     {.journal = StatusJournal::silent});
  } else {
    _set_auto_status(AutoState::off, "AUTO TRADE desactive", {.journal = StatusJournal::silent});
  }
}

nlohmann::ordered_json TradingApi::disconnect(SavedAccount saved_account) {
  std::lock_guard guard(lock_);
  std::exception_ptr shutdown_failure;
  if (session_.gateway) {
    try {
      session_.gateway->shutdown();
    } catch (...) {
      shutdown_failure = std::current_exception();
    }
  }
  session_.gateway.reset();
  session_.config.reset();
  session_.connected = false;
  session_.link = LinkWatch{};
  _reset_session_locked(SessionChange::disconnected);
  if (saved_account == SavedAccount::forget) store_.clear();
  if (shutdown_failure) std::rethrow_exception(shutdown_failure);
  return {{"ok", true}};
}

}  // namespace kelvoran_trading::app
