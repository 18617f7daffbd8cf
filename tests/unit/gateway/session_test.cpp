/*
 * Pins how connect chooses between a session already open in the terminal and a new login. It
 * first attaches with an initialize that carries no credentials; if the account found there has
 * the configured login and server, that session is kept, otherwise the gateway detaches and
 * initializes again with the credentials. The tests script the fake terminal's account, flags and
 * faults, connect, then check the returned status and what the fake recorded. The construction
 * test stands apart and needs no fixture.
 */
#include <stdexcept>

#include "gateway_fixture.hpp"

namespace kelvoran_trading::gateway::test {
namespace {

// The login and server match what the fixture's account() reports, which the reuse test depends
// on. The password is not in the config: connect takes it as its own argument.
config::BrokerConfig configured(std::string terminal_path = "") {
  config::BrokerConfig config;
  config.platform = "MT5";
  config.login = 123456;
  config.server = "Kelvoran-Demo";
  config.terminal_path = std::move(terminal_path);
  return config;
}

class SessionTest : public GatewayTest {};

TEST_F(SessionTest, ReusesARunningSessionOfTheConfiguredAccount) {
  fake->set_account(account(1000.0, 990.0));
  fake->set_terminal(terminal_flags(true));

  const ConnectionStatus status = gateway.connect(configured("/opt/mt5"), "secret");

  ConnectionStatus expected{true, "Session MT5 ouverte reutilisee", 1000.0, 990.0, "Kelvoran-Demo"};
  expected.password_check = PasswordCheck::unverified;  // no login took place to check it
  EXPECT_EQ(status, expected);
  const auto requests = fake->initialize_requests();
  // Must stop the test on another count, since the lines below index the list. A single request
  // means the attach was enough and no login followed.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/opt/mt5");
  EXPECT_EQ(requests[0].timeout_ms, 8000);
  EXPECT_FALSE(requests[0].login.has_value());
  EXPECT_FALSE(requests[0].password.has_value());
}

TEST_F(SessionTest, AnotherAccountIsDetachedAndTheConfiguredOneLoggedIn) {
  auto other = account(1000.0, 1000.0);
  other.login = 999;
  fake->set_account(other);
  fake->set_terminal(terminal_flags(true));

  const ConnectionStatus status = gateway.connect(configured(), "secret");

  EXPECT_TRUE(status.connected);
  EXPECT_EQ(status.message, "Connexion MT5 validee");
  // The one shutdown drops the other account's session. requests[0] is then the attach and
  // requests[1] the login, with the credentials and a longer timeout.
  EXPECT_EQ(fake->calls(FakeOperation::shutdown), 1);
  const auto requests = fake->initialize_requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].login, 123456);
  EXPECT_EQ(requests[1].password, "secret");
  EXPECT_EQ(requests[1].server, "Kelvoran-Demo");
  EXPECT_EQ(requests[1].timeout_ms, 15000);
  EXPECT_EQ(requests[1].path, "");
}

TEST_F(SessionTest, ServerIsComparedExactly) {
  auto spaced = account(1000.0, 1000.0);
  // Only the case differs from the configured server, and that is enough to rule out reuse: the
  // expected message is the one of a fresh login.
  spaced.server = "kelvoran-demo";
  fake->set_account(spaced);

  EXPECT_EQ(gateway.connect(configured(), "secret").message, "Connexion MT5 validee");
}

TEST_F(SessionTest, AlgoTradingOffIsConnectedWithAWarning) {
  fake->set_account(account(1000.0, 1000.0));
  fake->set_terminal(terminal_flags(false));
  EXPECT_EQ(gateway.connect(configured(), "secret").message,
            "Session MT5 ouverte reutilisee - connexion valide, mais Algo Trading est desactive dans MT5");

  // A fresh login (the attach fails) warns differently.
  fake->fail_next(FakeOperation::initialize, FakeFault::absent);
  // The single fault is spent on the attach, so the second initialize, with the credentials, goes
  // through.
  const ConnectionStatus fresh = gateway.connect(configured(), "secret");
  EXPECT_TRUE(fresh.connected);
  EXPECT_EQ(fresh.message, "Connexion MT5 validee - activez Algo Trading dans MT5 avant toute execution");
}

TEST_F(SessionTest, RefusedLoginCarriesTheTerminalError) {
  fake->set_initialize_result(false);
  fake->set_last_error({terminal::RES_E_AUTH_FAILED, "Authorization failed"});

  const ConnectionStatus status = gateway.connect(configured(), "wrong");

  EXPECT_FALSE(status.connected);
  EXPECT_EQ(status.message, "Connexion refusee: " +
                                terminal::describe({terminal::RES_E_AUTH_FAILED, "Authorization failed"}));
  // Beside the message, the terminal's own words, for the page to show them as such.
  EXPECT_EQ(status.terminal_words, "Authorization failed");
}

TEST_F(SessionTest, LoginWithoutAccountIsDetached) {
  // Both initialize calls succeed, but without a readable account neither session is kept, and the
  // status falls back to zero sums and an empty server.
  fake->set_account(std::nullopt);

  const ConnectionStatus status = gateway.connect(configured(), "secret");

  EXPECT_EQ(status, (ConnectionStatus{false, "Informations du compte indisponibles", 0.0, 0.0, ""}));
  EXPECT_EQ(fake->calls(FakeOperation::shutdown), 2);  // after the attach, then after the login
  EXPECT_FALSE(fake->attached());
}

TEST(MT5GatewayConstruction, MissingTerminalFailsWithTheStartMessage) {
  const auto clock = std::make_shared<testing::ManualClock>();
  try {
    MT5Gateway gateway(std::shared_ptr<terminal::Terminal>{}, clock);
    FAIL() << "constructed without terminal";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Le composant MetaTrader5 ne peut pas demarrer: terminal absent");
  }
  // A factory that throws gets the same prefix, followed by the text of its own exception.
  try {
    MT5Gateway gateway(
        []() -> std::shared_ptr<terminal::Terminal> { throw std::runtime_error("bibliotheque introuvable"); },
        clock);
    FAIL() << "constructed without terminal";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Le composant MetaTrader5 ne peut pas demarrer: bibliotheque introuvable");
  }
}

}  // namespace
}  // namespace kelvoran_trading::gateway::test
