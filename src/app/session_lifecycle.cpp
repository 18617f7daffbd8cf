// Opening, reopening and closing the connection to a terminal. Every connection starts with
// automatic trading off and without real-account authorization; the previous gateway is always
// shut down first. The configuration is built, validated, loaded and saved outside the lock; the
// connect step and `disconnect` run under it.
#include <exception>
#include <stdexcept>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "app/trading_api.hpp"
#include "app/gateway_choice.hpp"
#include "config/connection_form.hpp"

namespace kelvoran_trading::app {

namespace {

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
  const std::optional<config::SavedConnection> saved = store.load();
  if (!saved) {
    return {{"connected", false},
            {"needs_login", true},
            {"message", "Configurez votre connexion MT5 / MT4."}};
  }
  return _connect(saved->config, saved->password);
}

nlohmann::ordered_json TradingApi::connect(const nlohmann::ordered_json& payload) {
  try {
    const config::ConnectionForm form = config::read_connection_form(payload);
    nlohmann::ordered_json reply = _connect(form.config, form.password);
    if (reply.value("connected", false)) store.save(form.config, form.password);
    return reply;
  } catch (const std::exception& error) {
    return not_connected(error.what());
  }
}

nlohmann::ordered_json TradingApi::_connect(const ActiveConfig& requested, const std::string& password) {
  std::lock_guard guard(lock);
  _clear_real_auto_authorization_locked();
  if (gateway) {
    std::unique_ptr<ActiveGateway> previous = std::move(gateway);
    connected = false;
    config.reset();
    // A failing shutdown still leaves the old gateway dropped; its error ends the step.
    previous->shutdown();
  }

  std::unique_ptr<ActiveGateway> opened =
      gateway_factory ? gateway_factory(requested) : platform_gateway(requested, clock_);
  if (!opened) throw std::runtime_error("Passerelle indisponible");

  const gateway::ConnectionStatus status = opened->connect(requested, password);
  if (!status.connected) {
    opened->shutdown();
    return not_connected(status.message);
  }

  gateway = std::move(opened);
  config = std::make_shared<const ActiveConfig>(requested);
  connected = true;
  auto_trade = false;
  cooldown.clear();
  _last_auto_side.clear();
  _auto_candidates.clear();
  _pending_auto_scenarios.clear();
  _auto_cursor = 0;
  _management_next_due = 0.0;
  _auto_focus_symbol = gateway->default_symbol();
  _clear_real_auto_authorization_locked();
  _set_auto_status("OFF", "AUTO TRADE desactive - cliquez sur ACTIVER",
                   {.journal = StatusJournal::silent});

  nlohmann::ordered_json account = gateway->account_metadata();
  if (!account.is_object()) account = nlohmann::ordered_json::object();
  return {{"connected", true},
          {"message", status.message},
          {"platform", config->platform},
          {"account", std::move(account)},
          {"symbols", symbol_list(gateway->available_symbols())},
          {"auto_status", _auto_status()}};
}

nlohmann::ordered_json TradingApi::disconnect(SavedAccount saved_account) {
  std::lock_guard guard(lock);
  std::exception_ptr shutdown_failure;
  if (gateway) {
    try {
      gateway->shutdown();
    } catch (...) {
      shutdown_failure = std::current_exception();
    }
  }
  gateway.reset();
  config.reset();
  connected = false;
  auto_trade = false;
  _clear_real_auto_authorization_locked();
  cooldown.clear();
  _last_auto_side.clear();
  _auto_candidates.clear();
  _pending_auto_scenarios.clear();
  _auto_next_due = 0.0;
  _management_next_due = 0.0;
  _auto_cursor = 0;
  _auto_focus_symbol.clear();
  _set_auto_status("OFF", "AUTO TRADE desactive", {.journal = StatusJournal::silent});
  if (saved_account == SavedAccount::forget) store.clear();
  if (shutdown_failure) std::rethrow_exception(shutdown_failure);
  return {{"ok", true}};
}

}  // namespace kelvoran_trading::app
