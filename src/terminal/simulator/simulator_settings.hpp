// The simulator's settings, read once from "simulator.json" beside its state. Every key is optional;
// a missing file, a malformed file or a value of the wrong kind leaves the default in place, so a
// bad edit never keeps the built-in terminal from starting.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace kelvoran_trading::terminal::simulator {

inline constexpr const char* SETTINGS_FILE_NAME = "simulator.json";

struct SimulatorSettings {
  // Used only when no state exists yet; afterwards the state's seed keeps history reproducible.
  std::optional<std::uint64_t> seed;
  double starting_balance = 10000.0;
  int leverage = 500;
  // Charged on every deal (entry and exit), per lot, as a negative commission.
  double commission_per_lot = 0.0;
  // How late `positions_get` shows a fill: a new position stays out of it, and a closed or reduced
  // one stays listed as it was, for this long.
  int execution_delay_ms = 0;
  // Offers the server "Kelvoran-Real-Simulation" (trade mode real).
  bool real_mode_server = false;
};

SimulatorSettings load_simulator_settings(const std::filesystem::path& folder);

}  // namespace kelvoran_trading::terminal::simulator
