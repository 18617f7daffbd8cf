/*
 * Checks which account mode and identity the app reports, from the mode declared at connection and
 * what the scriptable terminal answers. On MT5 a mode counts only when both sides agree, and a
 * mismatch or a failed read gives unknown and not demo. The tests change the fake's account or the
 * peer's configuration, then ask again. The fixture's helpers take the peer's lock for one call;
 * tests that already hold it call the `_locked` methods directly.
 */
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "gateway/mt4_gateway.hpp"
#include "unit/app/connected_api.hpp"

namespace kelvoran_trading::app::test {
namespace {

using testing::FakeFault;
using testing::FakeOperation;

class AccountModeTest : public ConnectedApiTest {
 protected:
  // The text is copied into a string while the lock is still held, so the comparison needs no
  // lock.
  std::string mode() {
    std::lock_guard guard(peer.lock());
    return std::string(account_mode_text(peer._account_mode_locked()));
  }
  bool demo() {
    std::lock_guard guard(peer.lock());
    return peer._is_demo_account_locked();
  }
  std::optional<AccountIdentity> identity() {
    std::lock_guard guard(peer.lock());
    return peer._current_account_identity_locked();
  }
};

// The declared mode is read in any case, so "DEMO" matches a demo account. A contest account
// matches neither declaration and ends as unknown.
TEST_F(AccountModeTest, DeclaredAndReportedModesMustAgree) {
  const struct {
    const char* declared;
    int reported;
    const char* mode;
    bool demo;
  } cases[] = {
      {"demo", terminal::ACCOUNT_TRADE_MODE_DEMO, "demo", true},
      {"DEMO", terminal::ACCOUNT_TRADE_MODE_DEMO, "demo", true},
      {"demo", terminal::ACCOUNT_TRADE_MODE_REAL, "unknown", false},
      {"real", terminal::ACCOUNT_TRADE_MODE_DEMO, "unknown", false},
      {"real", terminal::ACCOUNT_TRADE_MODE_REAL, "real", false},
      {"Real", terminal::ACCOUNT_TRADE_MODE_REAL, "real", false},
      {"demo", terminal::ACCOUNT_TRADE_MODE_CONTEST, "unknown", false},
      {"real", terminal::ACCOUNT_TRADE_MODE_CONTEST, "unknown", false},
  };
  for (const auto& entry : cases) {
    // The account is set before connecting, so the connection and the reads after it see the same
    // reported mode.
    fake->set_account(terminal_account(entry.reported));
    connect(entry.declared);
    EXPECT_EQ(mode(), entry.mode) << entry.declared << " / " << entry.reported;
    EXPECT_EQ(demo(), entry.demo) << entry.declared << " / " << entry.reported;
  }
}

// Case is ignored but spaces are not trimmed: " demo" is unknown, as are the empty text and a word
// outside the three modes.
TEST(AccountModeText, ReadsAnyCaseAndWritesTheLowerCaseName) {
  const struct {
    const char* text;
    AccountMode mode;
    const char* written;
  } cases[] = {{"demo", AccountMode::demo, "demo"},          {"REAL", AccountMode::real, "real"},
               {"Contest", AccountMode::contest, "contest"}, {" demo", AccountMode::unknown, "unknown"},
               {"", AccountMode::unknown, "unknown"},        {"live", AccountMode::unknown, "unknown"}};
  for (const auto& entry : cases) {
    EXPECT_EQ(parse_account_mode(entry.text), entry.mode) << entry.text;
    EXPECT_EQ(account_mode_text(parse_account_mode(entry.text)), entry.written) << entry.text;
  }
}

TEST_F(AccountModeTest, AFailingTerminalGivesUnknownAndNotDemo) {
  connect("demo");
  // Set after a successful demo connection, so an answer remembered from that moment would show up
  // here as "demo".
  fake->set_fault(FakeOperation::account_info, FakeFault::failure);
  EXPECT_EQ(mode(), "unknown");
  EXPECT_FALSE(demo());
  EXPECT_FALSE(identity().has_value());
}

TEST_F(AccountModeTest, WithoutConfigurationOrGatewayNothingIsKnown) {
  EXPECT_EQ(mode(), "unknown");
  EXPECT_FALSE(demo());
  EXPECT_FALSE(identity().has_value());
}

TEST_F(AccountModeTest, TheMt4BridgeTakesADeclaredDemoAtItsWordAndNeverConfirmsReal) {
  for (const char* declared : {"demo", "real"}) {
    std::lock_guard guard(peer.lock());
    // Gateway and configuration are installed by hand under the lock, without `connect()`. With
    // this gateway a declared "real" stays unknown, while a declared "demo" is accepted with no
    // terminal report to compare.
    peer.gateway() = std::make_unique<gateway::MT4Gateway>(clock);
    peer.config() = std::make_shared<const ActiveConfig>(
        config::BrokerConfig::for_account("MT4", "Broker", "Broker-Live", 77, "", declared));
    const bool declared_demo = std::string(declared) == "demo";
    EXPECT_EQ(peer._account_mode_locked(), declared_demo ? AccountMode::demo : AccountMode::unknown) << declared;
    EXPECT_EQ(peer._is_demo_account_locked(), declared_demo) << declared;
  }
}

TEST_F(AccountModeTest, IdentityComesFromTheTerminalNormalised) {
  terminal::AccountInfo account = terminal_account(terminal::ACCOUNT_TRADE_MODE_DEMO);
  // Outer spaces are dropped and letters lowered, so "  Kelvoran-Demo " must come out as
  // "kelvoran-demo".
  account.server = "  Kelvoran-Demo ";
  account.company = " Kelvoran MARKETS";
  fake->set_account(account);
  connect("demo");
  EXPECT_EQ(identity(), (AccountIdentity{"MT5", "1001", "kelvoran-demo", "kelvoran markets", AccountMode::demo}));
}

TEST_F(AccountModeTest, IdentityFallsBackToTheConfigurationAndNeedsALoginAndAServer) {
  connect("demo");
  fake->set_account(std::nullopt);  // metadata becomes an empty object
  EXPECT_EQ(identity(), (AccountIdentity{"MT5", "1001", "kelvoran-demo", "kelvoran markets", AccountMode::unknown}));

  // Held to the end of the test, hence the direct calls below. Login 0 and a server made only of
  // spaces both count as missing, and either one alone leaves no identity.
  std::lock_guard guard(peer.lock());
  peer.config() = std::make_shared<const ActiveConfig>(
      config::BrokerConfig::for_account("MT5", "Kelvoran Markets", ACCOUNT_SERVER, 0));
  EXPECT_FALSE(peer._current_account_identity_locked().has_value());
  peer.config() = std::make_shared<const ActiveConfig>(
      config::BrokerConfig::for_account("MT5", "Kelvoran Markets", "  ", ACCOUNT_LOGIN));
  EXPECT_FALSE(peer._current_account_identity_locked().has_value());
}

}  // namespace
}  // namespace kelvoran_trading::app::test
