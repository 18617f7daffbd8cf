// Which terminal the gateway talks to. The configuration's terminal path chooses: empty or
// "simulator" is the built-in simulated terminal; "mt5-link://HOST:PORT" is a MetaTrader 5 terminal
// reached through the terminal link (remote/remote_terminal.hpp); no other terminal exists on this
// platform, so any other path is refused by `initialize` with "terminal introuvable: {path}".
//
// One `SimulatedBroker` per state folder lives for the whole process (created on first use), so a
// reconnecting gateway finds the session it left and the control interface reaches the same books.
// Thread-safe.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/clock.hpp"
#include "terminal/terminal.hpp"

namespace kelvoran_trading::terminal {

namespace simulator {
class SimulatedBroker;
}

inline constexpr std::string_view SIMULATOR_PATH = "simulator";

bool is_simulator_path(std::string_view path);

// <configuration folder>/simulator: "simulator.json" and "simulator-state.json".
std::filesystem::path simulator_folder();

// The process's broker for `folder`; the clock of the first call drives it.
std::shared_ptr<simulator::SimulatedBroker> shared_simulated_broker(
    std::shared_ptr<platform::Clock> clock, const std::filesystem::path& folder = simulator_folder());

// A new terminal handle for the configuration's terminal path: a `RemoteTerminal` for a link path,
// else a simulator handle (which refuses any path but its own at initialize). The simulator's folder
// is resolved at the first accepted initialize.
std::shared_ptr<Terminal> create_terminal(std::shared_ptr<platform::Clock> clock,
                                          std::string_view terminal_path = "");

// The loader the gateway takes: a new handle per call.
std::function<std::shared_ptr<Terminal>()> terminal_loader(std::shared_ptr<platform::Clock> clock,
                                                           std::string_view terminal_path = "");

}  // namespace kelvoran_trading::terminal
