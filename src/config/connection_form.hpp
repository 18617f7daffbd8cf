// Reading the connection form the page sends to `connect`: the account fields of a new
// `BrokerConfig`, every risk setting it carries (validated by `with_risk_settings`), and the
// password, which never becomes part of the configuration. Pure functions; the caller holds no lock.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>

#include "config/broker_config.hpp"

namespace kelvoran_trading::config {

struct ConnectionForm {
  BrokerConfig config;
  std::string password;
};

// Keys "platform" ("MT5"), "broker" (""), "server" (""), "login" (0), "terminal_path" (""),
// "account_mode" ("demo") and "password" (""), with those defaults when absent or null. Texts take
// strings, and numbers and booleans in their written form; "login" takes a number cut toward zero or
// a text holding a whole number. Then the whole payload goes through `with_risk_settings`.
// Throws platform::ValidationError: "Login invalide", "Valeur invalide pour {key}",
// "Formulaire de connexion invalide" for a payload that is not an object, or the risk messages.
ConnectionForm read_connection_form(const nlohmann::ordered_json& payload);
ConnectionForm read_connection_form(const nlohmann::json& payload);

// The login rule alone (absent is not accepted here: the caller picks the default).
std::int64_t login_from_form_value(const nlohmann::ordered_json& raw);

}  // namespace kelvoran_trading::config
