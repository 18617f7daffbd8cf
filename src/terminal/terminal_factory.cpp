/*
 * Turns the configured path into terminal handles: each link path call gets its own remote
 * terminal, while simulator handles fetch their broker through a callback from a process-wide
 * table keyed by folder.
 */
#include "terminal/terminal_factory.hpp"

#include <map>
#include <mutex>
#include <utility>

#include "platform/paths.hpp"
#include "terminal/remote/link_protocol.hpp"
#include "terminal/remote/remote_terminal.hpp"
#include "terminal/simulator/simulated_broker.hpp"
#include "terminal/simulator/simulated_terminal.hpp"

namespace kelvoran_trading::terminal {

bool is_simulator_path(std::string_view path) { return path.empty() || path == SIMULATOR_PATH; }

std::filesystem::path simulator_folder() { return platform::configuration_folder() / "simulator"; }

std::shared_ptr<simulator::SimulatedBroker> shared_simulated_broker(std::shared_ptr<platform::Clock> clock,
                                                                    const std::filesystem::path& folder) {
  static std::mutex mutex;
  // Keys compare as written, without resolving them on disk: "a/b" and "a/./b" would get two
  // brokers.
  static std::map<std::filesystem::path, std::shared_ptr<simulator::SimulatedBroker>> brokers;
  // Held through construction too, so two simultaneous first calls cannot build two brokers for
  // one folder.
  std::lock_guard lock(mutex);
  // A new folder gets a null entry here; if construction throws, it stays null and the next call
  // tries again.
  auto& broker = brokers[folder];
  if (!broker) broker = std::make_shared<simulator::SimulatedBroker>(folder, std::move(clock));
  return broker;
}

std::shared_ptr<Terminal> create_terminal(std::shared_ptr<platform::Clock> clock,
                                          std::string_view terminal_path) {
  if (remote::is_link_path(terminal_path)) {
    remote::RemoteTerminalOptions options;
    options.clock = clock;
    return std::make_shared<remote::RemoteTerminal>(std::move(options));
  }
  return std::make_shared<simulator::SimulatedTerminal>(
      [clock] { return shared_simulated_broker(clock, simulator_folder()); });
}

std::function<std::shared_ptr<Terminal>()> terminal_loader(std::shared_ptr<platform::Clock> clock,
                                                           std::string_view terminal_path) {
  // Owns a copy of the path, since the viewed text may be gone when the loader runs.
  return [clock, path = std::string(terminal_path)] { return create_terminal(clock, path); };
}

}  // namespace kelvoran_trading::terminal
