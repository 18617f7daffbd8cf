// One soak sequence's world: a manual clock, a memory-only simulator (the terminal and its server,
// which outlive the program), and the program itself, a `TradingApi` without workers whose
// configuration, key and scenario files live in the sequence's own folder. The program reaches the
// simulator only through a `FaultyTerminal` over a fresh terminal handle, so every fault it meets
// comes from the sequence's seeded stream.
//
// `crash` kills the program: its terminal link is severed first, so nothing the dying program does
// reaches the simulator, then it is dropped without a word and a new one is built over the same
// folders; it stays disconnected until `resume` bootstraps it and switches automatic trading on,
// as the user would after a restart.
//
// Owned by the soak's thread; not shared.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/trading_api.hpp"
#include "platform/manual_clock.hpp"
#include "support/faulty_terminal.hpp"
#include "terminal/simulator/simulated_broker.hpp"

namespace kelvoran_trading::soak {

struct WorldSetup {
  std::uint64_t market_seed = 1;
  platform::UtcTime start{};
  std::vector<std::string> symbols;
  nlohmann::ordered_json settings;  // the risk panel's settings
  std::filesystem::path folder;     // created, empty
  // The link mode (soak_link.hpp): the terminal each program is given, under its faulty terminal,
  // and the path the connection names. Unset: a handle on the simulator.
  std::function<std::shared_ptr<terminal::Terminal>(
      const std::shared_ptr<terminal::simulator::SimulatedBroker>&)>
      program_terminal;
  std::function<std::string()> terminal_path;
};

class SoakWorld {
 public:
  SoakWorld(const WorldSetup& setup, std::shared_ptr<testing::FaultStream> stream,
            std::shared_ptr<platform::ManualClock> clock);
  ~SoakWorld();
  SoakWorld(const SoakWorld&) = delete;
  SoakWorld& operator=(const SoakWorld&) = delete;

  // The first connection, the settings and the switch, as the page does them. Fails with
  // std::runtime_error carrying the program's message.
  void open_session();
  void crash();
  // True once the program is connected with automatic trading on; otherwise tries one step more.
  bool resume();
  bool running() const { return resumed_; }
  // A cycle ended in a guard that switches automatic trading off (a doubt about the account or
  // the connection): the user switches it on again, as after a restart.
  void switched_off() { resumed_ = false; }

  app::TradingApi& api() { return *api_; }
  platform::ManualClock& clock() { return *clock_; }
  std::shared_ptr<platform::ManualClock> clock_pointer() const { return clock_; }
  terminal::simulator::SimulatedBroker& broker() { return *broker_; }
  const terminal::simulator::AccountKey& account() const { return account_; }
  std::filesystem::path scenario_folder() const { return folder_ / "trade-management"; }
  // A second, fault-free handle on the same broker, as the terminal's own user sees it.
  terminal::SimulatorControl& user_control();

 private:
  void start_program();

  std::shared_ptr<platform::ManualClock> clock_;
  std::shared_ptr<testing::FaultStream> stream_;
  std::shared_ptr<terminal::simulator::SimulatedBroker> broker_;
  std::filesystem::path folder_;
  nlohmann::ordered_json settings_;
  WorldSetup hooks_;  // its link hooks only
  std::shared_ptr<testing::FaultyTerminal> link_;
  std::unique_ptr<app::TradingApi> api_;
  std::shared_ptr<terminal::Terminal> user_terminal_;
  terminal::simulator::AccountKey account_;
  bool resumed_ = false;
};

// The soak's account on the demonstration server.
inline constexpr std::int64_t SOAK_LOGIN = 7;
inline constexpr const char* SOAK_PASSWORD = "soak-password";

}  // namespace kelvoran_trading::soak
