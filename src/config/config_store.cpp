#include "config/config_store.hpp"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <utility>

#include "config/broker_config_file.hpp"
#include "config/secret_protection.hpp"
#include "config/setting_coercion.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"

namespace kelvoran_trading::config {

namespace {

using Json = nlohmann::ordered_json;

Json parse_stored_object(const std::filesystem::path& path) {
  const std::string text = platform::read_file(path);
  try {
    return Json::parse(text);
  } catch (const nlohmann::json::exception& error) {
    throw std::runtime_error("Configuration illisible " + path.string() + ": " + error.what());
  }
}

// Files from before the daily win target: the old entry ceiling L becomes the win target, and the
// ceiling is raised to leave room for three more attempts.
void migrate_daily_win_target(Json& object) {
  if (object.contains("daily_win_target")) return;
  std::int64_t ceiling = 5;
  if (const auto stored = object.find("max_daily_auto_trades"); stored != object.end()) {
    const std::optional<std::int64_t> converted = truncated_whole_number(*stored);
    if (!converted)
      throw std::runtime_error("Configuration illisible: max_daily_auto_trades n'est pas un nombre entier");
    ceiling = std::clamp<std::int64_t>(*converted, -1000, MAX_CONFIGURABLE_COUNT);  // keeps L + 3 in range
  }
  object["daily_win_target"] = std::clamp<std::int64_t>(ceiling, 1, 20);
  object["max_daily_auto_trades"] = std::clamp<std::int64_t>(ceiling + 3, 8, 30);
}

// Files written before the aggregate budget existed, or edited by hand, may hold a budget below the
// risk of a single position; the budget is raised to it. Values that are not numbers are left for
// the record to refuse.
void apply_aggregate_floor(Json& object) {
  const std::optional<double> risk = number_value(object["max_risk_percent"]);
  const std::optional<double> aggregate = number_value(object["max_aggregate_open_risk_percent"]);
  if (!risk || !aggregate || !std::isfinite(*risk) || !std::isfinite(*aggregate)) return;
  if (*aggregate < *risk) object["max_aggregate_open_risk_percent"] = *risk;
}

void migrate_stored_object(Json& object) {
  if (!object.is_object()) throw std::runtime_error("La configuration enregistree n'est pas un objet JSON");
  if (!object.contains("platform")) object["platform"] = "MT5";
  migrate_daily_win_target(object);
  const Json defaults = BrokerConfig{}.risk_settings();
  for (const auto& [key, value] : defaults.items())
    if (!object.contains(key)) object[key] = value;
  apply_aggregate_floor(object);
}

}  // namespace

ConfigStore::ConfigStore(std::optional<std::filesystem::path> folder,
                         std::optional<std::filesystem::path> key_path)
    : folder_(folder ? std::move(*folder) : platform::configuration_folder()),
      config_path_(folder_ / "broker.json"),
      credentials_path_(folder_ / "credentials.dat"),
      temporary_path_(folder_ / "broker.tmp"),
      key_path_(std::move(key_path)) {}

void ConfigStore::save(const BrokerConfig& config, std::string_view password) const {
  std::filesystem::create_directories(folder_);
  update_config(config);
  platform::write_file_atomically(credentials_path_,
                                  protect(password, key_path_ ? *key_path_ : master_key_path()),
                                  {.temporary_name = "", .mode = 0600});
}

void ConfigStore::save_without_password(const BrokerConfig& config) const {
  // The password goes first: a failure in between leaves no pair of another account's password with
  // this account's configuration.
  std::filesystem::remove(credentials_path_);
  update_config(config);
}

void ConfigStore::update_config(const BrokerConfig& config) const {
  const std::string text = broker_config_file_text(config);
  std::filesystem::create_directories(folder_);
  // A temporary file left by an interrupted write is simply replaced.
  std::filesystem::remove(temporary_path_);
  platform::write_file_atomically(config_path_, text,
                                  {.temporary_name = temporary_path_.filename().string(), .mode = 0644});
}

std::optional<SavedConnection> ConfigStore::load() const {
  if (!std::filesystem::exists(config_path_) || !std::filesystem::exists(credentials_path_)) return std::nullopt;
  Json object = parse_stored_object(config_path_);
  migrate_stored_object(object);
  SavedConnection saved{broker_config_from_stored_object(object), {}};
  saved.password =
      unprotect(platform::read_file(credentials_path_), key_path_ ? *key_path_ : master_key_path());
  return saved;
}

void ConfigStore::clear() const {
  std::filesystem::remove(config_path_);
  std::filesystem::remove(credentials_path_);
}

}  // namespace kelvoran_trading::config
