/*
 * Turns the page's connection payload into a validated configuration and a separate password.
 * Account fields are read first into a default record, then the same payload supplies the risk
 * settings, and the password is read last. The first bad value throws, so no partly filled form is
 * returned.
 */
#include "config/connection_form.hpp"

#include <nlohmann/json.hpp>

#include "config/setting_coercion.hpp"
#include "platform/errors.hpp"
#include "platform/format.hpp"

namespace kelvoran_trading::config {

namespace {

using platform::ValidationError;

// A form text: strings as they are, numbers and booleans as the original tool wrote them.
std::string form_text(const nlohmann::ordered_json& payload, std::string_view key, std::string_view fallback) {
  // Absent and null both give the fallback, while an empty string is kept as typed. Arrays and
  // objects match no branch and are refused at the end.
  const auto found = payload.find(key);
  if (found == payload.end() || found->is_null()) return std::string(fallback);
  const nlohmann::ordered_json& value = *found;
  if (value.is_string()) return value.get<std::string>();
  if (value.is_boolean()) return value.get<bool>() ? "True" : "False";
  if (value.is_number_integer()) return value.dump();
  if (value.is_number_float()) return platform::format_shortest(value.get<double>());
  throw ValidationError(invalid_value_message(key));
}

}  // namespace

std::int64_t login_from_form_value(const nlohmann::ordered_json& raw) {
  // Booleans are refused before the conversion, so true can never end up as a login number.
  if (raw.is_boolean()) throw ValidationError("Login invalide");
  const std::optional<std::int64_t> login = truncated_whole_number(raw);
  if (!login) throw ValidationError("Login invalide");
  return *login;
}

ConnectionForm read_connection_form(const nlohmann::ordered_json& payload) {
  if (!payload.is_object()) throw ValidationError("Formulaire de connexion invalide");
  // One statement per key, so the first malformed key in form order decides the message.
  BrokerConfig config;
  config.platform = form_text(payload, "platform", "MT5");
  config.broker = form_text(payload, "broker", "");
  config.server = form_text(payload, "server", "");
  const auto login = payload.find("login");
  config.login = login == payload.end() ? 0 : login_from_form_value(*login);
  config.terminal_path = form_text(payload, "terminal_path", "");
  config.account_mode = form_text(payload, "account_mode", "demo");
  // Passing the whole payload works because keys without a risk rule are ignored. Settings the
  // form omits take the defaults of the new record, not those of a configuration already in use.
  ConnectionForm form{config.with_risk_settings(payload), {}};
  form.password = form_text(payload, "password", "");
  return form;
}

ConnectionForm read_connection_form(const nlohmann::json& payload) {
  return read_connection_form(nlohmann::ordered_json(payload));
}

}  // namespace kelvoran_trading::config
