// Accounts and sessions of the simulated terminal: who may log in, what a first login creates, how
// a reconnecting gateway finds the running session, and that the password never lands in clear.
#include <nlohmann/json.hpp>

#include "simulator_fixture.hpp"

namespace kelvoran_trading::terminal::simulator {
namespace {

// Exercises login, refusal, session reuse, persistence and the control flags through the fixture's
// terminal handle. The handle and the broker are null until restart() builds them, so a test calls
// start(), or restart() when it has laid out the folder itself, before anything else. log_in()
// then sends an initialize request, and the outcome is read back from account_info(), last_error()
// or the files in the temporary folder. The broker holds the running session and may serve several
// handles; a restart replaces both objects and leaves only what the folder keeps.
TEST_F(SimulatorTest, FirstLoginOpensADemoAccountWithTheStartingBalance) {
  start();
  ASSERT_TRUE(log_in());
  const auto account = terminal->account_info();
  ASSERT_TRUE(account.has_value());
  EXPECT_EQ(account->login, DEMO_LOGIN);
  EXPECT_EQ(account->server, std::string(DEMO_SERVER));
  EXPECT_EQ(account->currency, std::string("USD"));
  EXPECT_EQ(account->balance, 10000.0);
  EXPECT_EQ(account->equity, 10000.0);
  EXPECT_EQ(account->credit, 0.0);
  EXPECT_EQ(account->margin, 0.0);
  EXPECT_EQ(account->margin_level, 0.0);
  EXPECT_EQ(account->leverage, 500);
  EXPECT_EQ(account->trade_mode, ACCOUNT_TRADE_MODE_DEMO);
  EXPECT_EQ(account->trade_allowed, true);
  EXPECT_EQ(account->trade_expert, true);
  const auto info = terminal->terminal_info();
  EXPECT_EQ(info->trade_allowed, true);
  EXPECT_EQ(info->tradeapi_disabled, false);
}

TEST_F(SimulatorTest, RefusedLoginsAnswerAuthorizationFailed) {
  start();
  // This accepted login stores the account with its password, which gives the wrong-password case
  // below something to differ from.
  ASSERT_TRUE(log_in());
  struct Case {
    const char* label;
    std::int64_t login;
    std::string password;
    std::string server;
  };
  // Each row departs from an acceptable login in one respect. The empty password comes with a
  // login not opened before, so its refusal cannot be a mismatch with a stored password.
  const Case cases[] = {
      {"unknown server", DEMO_LOGIN, DEMO_PASSWORD, "Other-Server"},
      {"real server without the setting", DEMO_LOGIN, DEMO_PASSWORD, REAL_SIMULATION_SERVER},
      {"login not positive", 0, DEMO_PASSWORD, DEMO_SERVER},
      {"wrong password", DEMO_LOGIN, "autre", DEMO_SERVER},
      {"empty password", 7770001, "", DEMO_SERVER},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.label);
    EXPECT_FALSE(log_in(item.login, item.password, item.server));
    EXPECT_EQ(terminal->last_error().code, RES_E_AUTH_FAILED);
    EXPECT_EQ(terminal->last_error().description, "Authorization failed");
    // The handle was logged in before the loop, so a refused login also takes away the account it
    // showed until then.
    EXPECT_FALSE(terminal->account_info().has_value());
  }
}

TEST_F(SimulatorTest, ServersGiveTheirTradeModes) {
  // Without this setting the real server is refused, as the table of refused logins shows.
  start({{"real_mode_server", true}});
  ASSERT_TRUE(log_in(1, "a", CONTEST_SERVER));
  EXPECT_EQ(terminal->account_info()->trade_mode, ACCOUNT_TRADE_MODE_CONTEST);
  // Login 1 is used again with another password and is still accepted: an account is told apart by
  // its server as well as its number. Keyed by number alone, "b" would be a wrong password.
  ASSERT_TRUE(log_in(1, "b", REAL_SIMULATION_SERVER));
  EXPECT_EQ(terminal->account_info()->trade_mode, ACCOUNT_TRADE_MODE_REAL);
}

TEST_F(SimulatorTest, AttachingWithoutLoginReusesTheRunningSessionOnly) {
  start();
  // A second handle on the same broker. Nobody has logged in yet, so an empty request finds no
  // session to attach to.
  SimulatedTerminal early(broker);
  EXPECT_FALSE(early.initialize({}));
  EXPECT_FALSE(early.account_info().has_value());

  ASSERT_TRUE(log_in());
  // Shutting down detaches this handle only; the session stays with the broker, which is what the
  // later handle picks up.
  terminal->shutdown();
  EXPECT_FALSE(terminal->positions_get(PositionFilter::all()).has_value());
  EXPECT_EQ(terminal->last_error().code, RES_E_INTERNAL_FAIL_CONNECT);

  SimulatedTerminal later(broker);
  ASSERT_TRUE(later.initialize({}));
  EXPECT_EQ(later.account_info()->login, DEMO_LOGIN);
}

TEST_F(SimulatorTest, AnyOtherTerminalPathIsRefusedWithItsName) {
  start();
  InitializeRequest request;
  request.path = "/opt/mt5/terminal64.exe";
  request.login = DEMO_LOGIN;
  request.password = DEMO_PASSWORD;
  request.server = DEMO_SERVER;
  EXPECT_FALSE(terminal->initialize(request));
  EXPECT_EQ(terminal->last_error().description, "terminal introuvable: /opt/mt5/terminal64.exe");
  // Only the path changes between the two attempts, so the path alone caused the refusal.
  request.path = "simulator";
  EXPECT_TRUE(terminal->initialize(request));
}

TEST_F(SimulatorTest, AccountsSurviveARestartAndKeepOnlyAPasswordHash) {
  start();
  ASSERT_TRUE(log_in());
  // The open position gives the restart something to bring back besides the account itself.
  open(market_order("Volatility 75 Index", ORDER_TYPE_BUY, 0.001));
  const std::string changes = platform::read_file(folder.path() / "simulator-changes.jsonl");
  EXPECT_EQ(changes.find(DEMO_PASSWORD), std::string::npos);
  EXPECT_NE(changes.find("$argon2id$"), std::string::npos);
  restart();
  EXPECT_FALSE(terminal->initialize({}));  // a new process has no running session
  // The hash read back from disk must still tell passwords apart; accepting any password after a
  // restart would fail here.
  EXPECT_FALSE(log_in(DEMO_LOGIN, "autre"));
  ASSERT_TRUE(log_in());
  EXPECT_EQ(terminal->positions_get(PositionFilter::all())->size(), 1u);

  const std::string state = platform::read_file(folder.path() / "simulator-state.json");
  EXPECT_EQ(state.find(DEMO_PASSWORD), std::string::npos);
  EXPECT_NE(state.find("$argon2id$"), std::string::npos);
  // The mask keeps a single bit, so the check fails as soon as users outside the owner and the
  // group may read the file.
  EXPECT_EQ(std::filesystem::status(folder.path() / "simulator-state.json").permissions() &
                std::filesystem::perms::others_read,
            std::filesystem::perms::none);
}

TEST_F(SimulatorTest, ControlSwitchesTheTerminalAndAccountFlags) {
  start();
  EXPECT_FALSE(broker->set_account_trade_allowed(false));  // no session yet
  ASSERT_TRUE(log_in());
  // The terminal flags belong to the broker and need no session, whereas the account setters
  // return whether there was an account to change.
  broker->set_terminal_trade_allowed(false);
  broker->set_tradeapi_disabled(true);
  EXPECT_TRUE(broker->set_account_trade_allowed(false));
  EXPECT_TRUE(broker->set_account_trade_expert(false));
  EXPECT_EQ(terminal->terminal_info()->trade_allowed, false);
  EXPECT_EQ(terminal->terminal_info()->tradeapi_disabled, true);
  EXPECT_EQ(terminal->account_info()->trade_allowed, false);
  EXPECT_EQ(terminal->account_info()->trade_expert, false);
}

// A damaged state file is kept aside, never overwritten, and a bad settings file only loses its
// values: the built-in terminal still starts.
TEST_F(SimulatorTest, DamagedFilesNeitherStopTheTerminalNorGetOverwritten) {
  // Both texts break off in the middle of the JSON, so neither can be parsed. The test calls
  // restart() and not start(), because start() would replace the broken settings with valid ones.
  platform::write_file_atomically(folder.path() / "simulator-state.json", "{\"seed\": 1, \"accounts\": [");
  platform::write_file_atomically(folder.path() / "simulator.json", "{\"leverage\": \"lots\", \"seed\": 9,");
  restart();
  ASSERT_TRUE(log_in());
  EXPECT_EQ(terminal->account_info()->leverage, 500);

  int kept_aside = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    const std::string name = entry.path().filename().string();
    // rfind with position 0 matches only at the beginning of the name, so this is a prefix test
    // and the rest of the name may vary.
    if (name.rfind("simulator-state.json.unreadable-", 0) == 0) {
      ++kept_aside;
      EXPECT_EQ(platform::read_file(entry.path()), "{\"seed\": 1, \"accounts\": [");
    }
  }
  EXPECT_EQ(kept_aside, 1);
  // The new state holds the account opened since: another password is refused.
  restart();
  EXPECT_FALSE(log_in(DEMO_LOGIN, "autre"));
  EXPECT_TRUE(log_in());
}

}  // namespace
}  // namespace kelvoran_trading::terminal::simulator
