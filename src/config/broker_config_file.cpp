/*
 * Converts a configuration record to the text of its stored file and back. Writing goes from the
 * record to an ordered JSON object, then to text assembled line by line, so that escaping and
 * number formatting stay under this code's control. Reading checks the key names first, then fills
 * a default record field by field. The text-field tables and the risk rule table drive both
 * directions, so a field listed there is written, recognised and read under the same name.
 */
#include "config/broker_config_file.hpp"

#include <cmath>
#include <stdexcept>
#include <string_view>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "config/risk_setting_rules.hpp"
#include "config/setting_coercion.hpp"
#include "platform/errors.hpp"
#include "platform/format.hpp"

namespace kelvoran_trading::config {

namespace {

// Ties a JSON key to the member that holds it, which lets the writer, the reader and the key check
// share one list.
struct TextField {
  std::string_view key;
  std::string BrokerConfig::*field;
};

// The text fields are split in two because the login, a number, has to be written between the
// server and the terminal path.
constexpr TextField TEXT_FIELDS_BEFORE_LOGIN[] = {
    {"platform", &BrokerConfig::platform},
    {"broker", &BrokerConfig::broker},
    {"server", &BrokerConfig::server},
};
constexpr TextField TEXT_FIELDS_AFTER_LOGIN[] = {
    {"terminal_path", &BrokerConfig::terminal_path},
    {"account_mode", &BrokerConfig::account_mode},
};

// A JSON string in plain ASCII. The original files escape every character outside the printable
// ASCII range, DEL included, which the JSON library leaves as it is; a DEL byte never occurs inside a
// multi-byte UTF-8 sequence, so it can be replaced after the fact.
std::string json_text(const std::string& text) {
  std::string dumped;
  try {
    // The library's default dump mode throws on invalid UTF-8; the handler turns that into the
    // runtime_error the callers are promised.
    dumped = nlohmann::ordered_json(text).dump(-1, ' ', /*ensure_ascii=*/true);
  } catch (const nlohmann::json::exception&) {
    throw std::runtime_error("Texte non UTF-8 dans la configuration");
  }
  std::string out;
  out.reserve(dumped.size());
  for (char c : dumped) {
    if (c == '\x7f')
      out += "\\u007f";
    else
      out.push_back(c);
  }
  return out;
}

// Integers must be tested before the conversion to double, so that a login or a count is written
// with all its digits and without a decimal point.
std::string value_text(std::string_view key, const nlohmann::ordered_json& value) {
  if (value.is_string()) return json_text(value.get_ref<const std::string&>());
  if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
  if (value.is_number_integer()) return value.dump();
  const double number = value.get<double>();
  // The JSON library would write NaN or an infinity as null, losing the value without notice, so
  // such a number stops the write instead.
  if (!std::isfinite(number)) throw std::runtime_error("Valeur non finie dans la configuration: " + std::string(key));
  return platform::format_shortest(number);
}

// Only a JSON string is accepted: a number stored under "server" is refused, not turned into text
// as it would be for the connection form. The key must exist, since at() throws otherwise.
std::string stored_text(const nlohmann::ordered_json& object, const TextField& text_field) {
  const nlohmann::ordered_json& value = object.at(std::string(text_field.key));
  if (!value.is_string()) throw platform::ValidationError(invalid_value_message(text_field.key));
  return value.get<std::string>();
}

bool is_identity_key(std::string_view key) {
  for (const TextField& text_field : TEXT_FIELDS_BEFORE_LOGIN)
    if (text_field.key == key) return true;
  for (const TextField& text_field : TEXT_FIELDS_AFTER_LOGIN)
    if (text_field.key == key) return true;
  return key == "login";
}

// Unknown keys are rejected rather than ignored, so a misspelt setting cannot quietly fall back to
// its default.
void require_known_keys(const nlohmann::ordered_json& object) {
  for (const auto& [key, value] : object.items())
    if (!is_identity_key(key) && find_risk_setting_rule(key) == nullptr)
      throw std::runtime_error("Cle inconnue dans la configuration: " + key);
  for (std::string_view key : {"platform", "broker", "server", "login"})
    if (!object.contains(key))
      throw std::runtime_error("Configuration incomplete: cle " + std::string(key) + " absente");
}

}  // namespace

nlohmann::ordered_json broker_config_to_json(const BrokerConfig& config) {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  for (const TextField& text_field : TEXT_FIELDS_BEFORE_LOGIN)
    object[std::string(text_field.key)] = config.*text_field.field;
  object["login"] = config.login;
  for (const TextField& text_field : TEXT_FIELDS_AFTER_LOGIN)
    object[std::string(text_field.key)] = config.*text_field.field;
  // The settings are kept in a named variable because items() only refers to its object; iterating
  // over a temporary here would leave the loop with a dangling reference.
  const nlohmann::ordered_json settings = config.risk_settings();
  for (const auto& [key, value] : settings.items()) object[key] = value;
  return object;
}

std::string broker_config_file_text(const BrokerConfig& config) {
  std::string text = "{";
  // The separator is written before each entry and gains its comma after the first one, so no
  // comma follows the last entry.
  const char* separator = "\n";
  const nlohmann::ordered_json object = broker_config_to_json(config);
  for (const auto& [key, value] : object.items()) {
    text += separator;
    text += "  " + json_text(key) + ": " + value_text(key, value);
    separator = ",\n";
  }
  return text + "\n}";
}

BrokerConfig broker_config_from_stored_object(const nlohmann::ordered_json& object) {
  if (!object.is_object()) throw std::runtime_error("La configuration enregistree n'est pas un objet JSON");
  require_known_keys(object);
  BrokerConfig config;
  for (const TextField& text_field : TEXT_FIELDS_BEFORE_LOGIN)
    config.*text_field.field = stored_text(object, text_field);
  const std::optional<std::int64_t> login = truncated_whole_number(object.at("login"));
  if (!login) throw platform::ValidationError(invalid_value_message("login"));
  config.login = *login;
  for (const TextField& text_field : TEXT_FIELDS_AFTER_LOGIN)
    if (object.contains(text_field.key)) config.*text_field.field = stored_text(object, text_field);
  // Settings absent from the object keep the defaults of the fresh record. Relations between
  // settings, such as trailing distance against start, are not compared here.
  for (const RiskSettingRule& rule : risk_setting_rules()) {
    const auto stored = object.find(rule.key);
    if (stored != object.end()) assign_stored_setting(config, rule, *stored);
  }
  return config;
}

}  // namespace kelvoran_trading::config
