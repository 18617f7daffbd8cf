/*
 * Starts from the default settings and replaces a field only when its key holds a value that
 * passes that field's own check, so one bad key leaves the others in force. A failed parse or a
 * document that is not an object returns the defaults whole.
 */
#include "terminal/simulator/simulator_settings.hpp"

#include <cmath>
#include <nlohmann/json.hpp>

#include "platform/files.hpp"

namespace kelvoran_trading::terminal::simulator {

namespace {

// Integers and fractions both pass, so 500 and 500.0 read alike; a quoted number does not.
std::optional<double> number_of(const nlohmann::json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_number() || !std::isfinite(found->get<double>())) {
    return std::nullopt;
  }
  return found->get<double>();
}

}  // namespace

SimulatorSettings load_simulator_settings(const std::filesystem::path& folder) {
  SimulatorSettings settings;
  const auto path = folder / SETTINGS_FILE_NAME;
  std::error_code error;
  if (!std::filesystem::exists(path, error)) {
    return settings;
  }
  nlohmann::json object;
  try {
    object = nlohmann::json::parse(platform::read_file(path));
  } catch (const std::exception&) {
    return settings;
  }
  if (!object.is_object()) {
    return settings;
  }
  // Read as an integer rather than through number_of, because a double holds whole numbers exactly
  // only up to 2^53. A seed written as 7.0 is ignored.
  if (const auto found = object.find("seed"); found != object.end() && found->is_number_integer()) {
    settings.seed = found->get<std::uint64_t>();
  }
  if (const auto balance = number_of(object, "starting_balance"); balance && *balance >= 0.0) {
    settings.starting_balance = *balance;
  }
  // The check comes before the cast drops the fraction: 100.9 gives 100, while 0.5 is refused and
  // leaves 500.
  if (const auto leverage = number_of(object, "leverage"); leverage && *leverage >= 1.0) {
    settings.leverage = static_cast<int>(*leverage);
  }
  if (const auto commission = number_of(object, "commission_per_lot"); commission && *commission >= 0.0) {
    settings.commission_per_lot = *commission;
  }
  if (const auto delay = number_of(object, "execution_delay_ms"); delay && *delay >= 0.0) {
    settings.execution_delay_ms = static_cast<int>(*delay);
  }
  if (const auto found = object.find("real_mode_server"); found != object.end() && found->is_boolean()) {
    settings.real_mode_server = found->get<bool>();
  }
  return settings;
}

}  // namespace kelvoran_trading::terminal::simulator
