// The gateway connected to the built-in simulator in a temporary folder, under a manual clock, with
// a fixed seed: for the tests that trade through the gateway on the simulator's own books.
#pragma once

#include <memory>

#include <nlohmann/json.hpp>

#include "gateway/mt5_gateway/mt5_gateway.hpp"
#include "platform/files.hpp"
#include "support/manual_clock.hpp"
#include "support/temporary_folder.hpp"
#include "terminal/simulator/simulated_broker.hpp"
#include "terminal/simulator/simulated_terminal.hpp"

namespace kelvoran_trading::gateway::test {

struct SimulatorGateway {
  explicit SimulatorGateway(std::uint64_t seed) {
    platform::write_file_atomically(folder.path() / "simulator.json", nlohmann::json{{"seed", seed}}.dump());
    broker = std::make_shared<terminal::simulator::SimulatedBroker>(folder.path(), clock);
    terminal = std::make_shared<terminal::simulator::SimulatedTerminal>(broker);
    gateway = std::make_unique<MT5Gateway>(terminal, clock);
    config::BrokerConfig config;
    config.login = 4242;
    config.server = terminal::simulator::DEMO_SERVER;
    connected = gateway->connect(config, "mot-de-passe").connected;
  }

  testing::TemporaryFolder folder;
  std::shared_ptr<testing::ManualClock> clock = std::make_shared<testing::ManualClock>();
  std::shared_ptr<terminal::simulator::SimulatedBroker> broker;
  std::shared_ptr<terminal::simulator::SimulatedTerminal> terminal;
  std::unique_ptr<MT5Gateway> gateway;
  bool connected = false;
};

}  // namespace kelvoran_trading::gateway::test
