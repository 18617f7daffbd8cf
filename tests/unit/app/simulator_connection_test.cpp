// The connection form's pre-filled demo account on the built-in simulated terminal, through the
// page's operations, with the API's own choice of gateway.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

#include "app/trading_api.hpp"
#include "gateway/mt5_gateway/mt5_gateway.hpp"
#include "support/manual_clock.hpp"
#include "support/temporary_folder.hpp"
#include "terminal/simulator/simulated_broker.hpp"
#include "terminal/simulator/simulated_terminal.hpp"

namespace kelvoran_trading::app {
namespace {

TEST(SimulatorConnection, TheDemoFormConnectsAndTheSnapshotShowsTheAccountAndItsChart) {
  testing::TemporaryFolder folder;
  testing::EnvironmentOverride roaming("APPDATA", folder.path().c_str());
  testing::EnvironmentOverride local("LOCALAPPDATA", folder.path().c_str());
  TradingApi api(WorkerStart::none, 2.0, {.clock = std::make_shared<testing::ManualClock>()});

  const nlohmann::ordered_json reply = api.connect({{"platform", "MT5"},
                                                    {"server", "Kelvoran-Demo"},
                                                    {"login", 1001},
                                                    {"password", "demo"},
                                                    {"account_mode", "demo"}});
  ASSERT_EQ(reply["connected"], true) << reply.dump();
  EXPECT_FALSE(reply["symbols"].empty());
  EXPECT_EQ(reply["auto_status"]["account_mode"], "demo");

  const nlohmann::ordered_json view = api.snapshot();
  EXPECT_EQ(view["balance"], 10000.0);
  EXPECT_EQ(view["candles"].size(), 120U);
  EXPECT_FALSE(view["symbol"].get<std::string>().empty());
  EXPECT_EQ(api.live_metrics()["balance"], 10000.0);

  // The saved account reconnects at the next start.
  api.disconnect(SavedAccount::keep);
  EXPECT_EQ(api.bootstrap()["connected"], true);
}

// A simulator whose process can be restarted: its books stay in the folder, its logged-in session
// does not.
class RestartableProgram {
 public:
  RestartableProgram() { start(); }

  TradingApi& api() { return *api_; }
  config::ConfigStore store() const { return config::ConfigStore(folder_.path() / "configuration"); }

  void restart() {
    api_.reset();
    broker_.reset();
    start();
  }

 private:
  void start() {
    broker_ = std::make_shared<terminal::simulator::SimulatedBroker>(folder_.path() / "simulator", clock_);
    api_ = std::make_unique<TradingApi>(
        WorkerStart::none, 2.0,
        TradingApiServices{
            .clock = clock_,
            .store = store(),
            .gateway_factory = [this](const config::BrokerConfig&) -> std::unique_ptr<gateway::Gateway> {
              return std::make_unique<gateway::MT5Gateway>(
                  std::make_shared<terminal::simulator::SimulatedTerminal>(broker_), clock_);
            }});
  }

  testing::TemporaryFolder folder_;
  testing::EnvironmentOverride roaming_{"APPDATA", folder_.path().c_str()};
  testing::EnvironmentOverride local_{"LOCALAPPDATA", folder_.path().c_str()};
  std::shared_ptr<testing::ManualClock> clock_ = std::make_shared<testing::ManualClock>();
  std::shared_ptr<terminal::simulator::SimulatedBroker> broker_;
  std::unique_ptr<TradingApi> api_;
};

nlohmann::ordered_json demo_form(const char* password) {
  return {{"platform", "MT5"}, {"server", "Kelvoran-Demo"}, {"login", 1001}, {"password", password}};
}

TEST(SimulatorConnection, AWrongPasswordOnAReusedSessionIsNeverSaved) {
  RestartableProgram program;
  ASSERT_EQ(program.api().connect(demo_form("demo"))["connected"], true);
  program.api().disconnect(SavedAccount::keep);

  // The session is still open at the terminal, so no login checks what was typed.
  const nlohmann::ordered_json reused = program.api().connect(demo_form("faux"));
  ASSERT_EQ(reused["connected"], true) << reused.dump();
  EXPECT_EQ(reused["message"], "Session MT5 ouverte reutilisee - mot de passe non enregistre: non verifie");
  EXPECT_EQ(program.store().load()->password, "demo");
  // The saved password itself, typed again, needs no warning.
  program.api().disconnect(SavedAccount::keep);
  EXPECT_EQ(program.api().connect(demo_form("demo"))["message"], "Session MT5 ouverte reutilisee");

  program.restart();
  const nlohmann::ordered_json started = program.api().bootstrap();
  EXPECT_EQ(started["connected"], true) << started.dump();
  EXPECT_EQ(started["message"], "Connexion MT5 validee");
}

TEST(SimulatorConnection, WithoutASavedPasswordAReusedSessionSavesNone) {
  RestartableProgram program;
  ASSERT_EQ(program.api().connect(demo_form("demo"))["connected"], true);
  program.api().disconnect(SavedAccount::forget);

  const nlohmann::ordered_json reused = program.api().connect(demo_form("faux"));
  ASSERT_EQ(reused["connected"], true) << reused.dump();
  EXPECT_EQ(reused["message"], "Session MT5 ouverte reutilisee - mot de passe non enregistre: non verifie");
  EXPECT_FALSE(program.store().load().has_value());
  EXPECT_TRUE(std::filesystem::exists(program.store().config_path()));
  EXPECT_FALSE(std::filesystem::exists(program.store().credentials_path()));

  // The next start asks for the login instead of trying a password nobody checked.
  program.restart();
  EXPECT_EQ(program.api().bootstrap()["needs_login"], true);
  // A fresh login checks the password, which is then saved.
  ASSERT_EQ(program.api().connect(demo_form("demo"))["message"], "Connexion MT5 validee");
  EXPECT_EQ(program.store().load()->password, "demo");
}

}  // namespace
}  // namespace kelvoran_trading::app
