// The terminal the gateway gets: the simulator for an empty path or "simulator", the terminal link
// for "mt5-link://", a clear refusal for any other path, and one broker per process so a reconnect
// finds its session.
#include "terminal/terminal_factory.hpp"

#include <gtest/gtest.h>

#include "support/manual_clock.hpp"
#include "support/temporary_folder.hpp"

namespace kelvoran_trading::terminal {
namespace {

TEST(TerminalFactory, OnlyTheEmptyPathAndSimulatorMeanTheSimulator) {
  EXPECT_TRUE(is_simulator_path(""));
  EXPECT_TRUE(is_simulator_path("simulator"));
  // The match is exact and case-sensitive, so a capital S makes this an ordinary path, which
  // initialize() refuses.
  EXPECT_FALSE(is_simulator_path("Simulator"));
  EXPECT_FALSE(is_simulator_path("C:\\Program Files\\MetaTrader 5\\terminal64.exe"));
}

TEST(TerminalFactory, OtherPathsAreRefusedAtInitializeAndTheSimulatorKeepsItsSession) {
  testing::TemporaryFolder folder;
  // simulator_folder() resolves under APPDATA, so the override has to be in place before any
  // initialize() for the state file to land in the temporary folder.
  testing::EnvironmentOverride appdata("APPDATA", folder.path().c_str());
  auto clock = std::make_shared<testing::ManualClock>();
  const auto load = terminal_loader(clock);

  auto first = load();
  InitializeRequest request;
  request.path = "/opt/mt5/terminal64.exe";
  request.login = 42;
  request.password = "secret";
  request.server = "Kelvoran-Demo";
  EXPECT_FALSE(first->initialize(request));
  EXPECT_EQ(first->last_error().description, "terminal introuvable: /opt/mt5/terminal64.exe");
  EXPECT_EQ(describe(first->last_error()),
            "terminal introuvable: /opt/mt5/terminal64.exe (code " + std::to_string(RES_E_INTERNAL_FAIL_INIT) + ")");
  // A refused path must leave nothing on disk: the simulator's folder appears only after the
  // accepted initialize() below.
  EXPECT_FALSE(std::filesystem::exists(simulator_folder()));

  // The same terminal object is reused to show that a refusal does not stick. Only the path
  // changes, so login 42 is still in the request.
  request.path = "";
  ASSERT_TRUE(first->initialize(request));
  EXPECT_EQ(simulator_folder(), folder.path() / "KELVORAN-AI-TRADING" / "simulator");
  EXPECT_TRUE(std::filesystem::exists(simulator_folder() / "simulator-state.json"));
  first->shutdown();

  auto second = load();
  // This request carries no login, so the 42 read below comes from the session opened through the
  // first terminal, which outlives its shutdown().
  ASSERT_TRUE(second->initialize({}));
  EXPECT_EQ(second->account_info()->login, 42);
}

TEST(TerminalFactory, ALinkPathGivesTheRemoteTerminalWithTheTokenOfTheLocalFolder) {
  testing::TemporaryFolder folder;
  testing::EnvironmentOverride local("LOCALAPPDATA", folder.path().c_str());
  const auto terminal = terminal_loader(std::make_shared<testing::ManualClock>(), "mt5-link://127.0.0.1:1")();
  InitializeRequest request;
  request.path = "mt5-link://127.0.0.1:1";
  // The test writes no token file, so initialize() fails with the token error and nothing has to
  // listen on port 1.
  EXPECT_FALSE(terminal->initialize(request));
  const auto token_file = folder.path() / "KELVORAN AI TRADING" / "mt5-link.token";
  EXPECT_EQ(terminal->last_error().description, "jeton du lien MT5 introuvable: " + token_file.string());
  // A null simulator control tells callers that this terminal is not the simulator.
  EXPECT_EQ(terminal->simulator_control(), nullptr);
}

}  // namespace
}  // namespace kelvoran_trading::terminal
