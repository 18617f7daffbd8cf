/*
 * Checks how automatic trading on a real account is unlocked for a session, from the typed phrase
 * to the loss of the grant. Tests connect a fake terminal, send a request through authorize() or
 * the locked method, then read the session state, the automatic status and the store. A grant
 * records the account's identity, a risk percentage and whether manual positions are protected;
 * without one the identity is empty and the risk is 0.25. An accepted request also leaves the
 * active configuration saved. Later tests change the terminal's account without reconnecting, to
 * see whether the grant is suspended or revoked.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/files.hpp"
#include "unit/app/connected_api.hpp"

namespace kelvoran_trading::app::test {
namespace {

using nlohmann::ordered_json;

// Both helpers take the peer's lock for one question, so the tests call them while holding no
// guard of their own.
class RealAuthorizationTest : public ConnectedApiTest {
 protected:
  bool authorized() {
    std::lock_guard guard(peer.lock());
    return peer._real_auto_authorized_locked();
  }
  double effective_risk(std::string_view symbol = {}) {
    std::lock_guard guard(peer.lock());
    return peer._effective_auto_risk_percent_locked(symbol);
  }
};

TEST(ConfirmationPhrase, NormalisationTrimsUpperCasesAndFoldsBlanks) {
  // Blanks at both ends go, and each inner run, be it three spaces, a tab or two newlines, becomes
  // one space before the letters are raised to upper case.
  EXPECT_EQ(TradingApiTestPeer::_normalized_confirmation("  activer   auto\treel\n\n1001  "),
            "ACTIVER AUTO REEL 1001");
  // JSON null gives an empty text and a number gives its digits, so a request with a missing or
  // non-text phrase can still be compared and refused.
  EXPECT_EQ(TradingApiTestPeer::_normalized_confirmation(ordered_json()), "");
  EXPECT_EQ(TradingApiTestPeer::_normalized_confirmation(1001), "1001");
}

TEST_F(RealAuthorizationTest, ThePhraseNamesTheLoginOfTheAccount) {
  connect_real();
  std::lock_guard guard(peer.lock());
  EXPECT_EQ(peer._real_confirmation_phrase_locked(), "ACTIVER AUTO REEL 1001");
}

TEST_F(RealAuthorizationTest, WithoutConfigurationThePhraseIsThePrefixAlone) {
  // Nothing is connected here, so no login is known and the phrase must end without a trailing
  // blank.
  std::lock_guard guard(peer.lock());
  EXPECT_EQ(peer._real_confirmation_phrase_locked(), "ACTIVER AUTO REEL");
}

TEST_F(RealAuthorizationTest, RefusalsComeInOrderAndLeaveTheSessionUnauthorised) {
  connect_real();
  // The rows follow the order of the checks: acknowledgement, phrase, then risk. Each row
  // satisfies the checks before the one it targets. The text "true" is no acknowledgement, and the
  // phrase for login 2002 does not open account 1001.
  const struct {
    ordered_json request;
    const char* message;
  } cases[] = {
      {{{"phrase", "ACTIVER AUTO REEL 1001"}}, "Cochez la confirmation du risque reel"},
      {{{"acknowledged", "true"}, {"phrase", "ACTIVER AUTO REEL 1001"}},
       "Cochez la confirmation du risque reel"},
      {{{"acknowledged", true}, {"phrase", "ACTIVER AUTO REEL 2002"}}, "Phrase de confirmation incorrecte"},
      {{{"acknowledged", true}}, "Phrase de confirmation incorrecte"},
      {{{"acknowledged", true}, {"phrase", "ACTIVER AUTO REEL 1001"}, {"risk_percent", "beaucoup"}},
       "Risque reel invalide"},
      {{{"acknowledged", true}, {"phrase", "ACTIVER AUTO REEL 1001"}, {"risk_percent", true}},
       "Risque reel invalide"},
      {{{"acknowledged", true}, {"phrase", "ACTIVER AUTO REEL 1001"}, {"risk_percent", 0.05}},
       "Le risque reel doit etre compris entre 0.1 et 1e+06 %"},
      {{{"acknowledged", true}, {"phrase", "ACTIVER AUTO REEL 1001"}, {"risk_percent", "nan"}},
       "Le risque reel doit etre compris entre 0.1 et 1e+06 %"},
      {{{"acknowledged", true}, {"phrase", "ACTIVER AUTO REEL 1001"}, {"risk_percent", 2e6}},
       "Le risque reel doit etre compris entre 0.1 et 1e+06 %"},
  };
  // Risk is refused in two ways. The word "beaucoup" and the boolean true are not numbers, so true
  // is not taken as 1. The values 0.05 and 2e6 lie outside 0.1 to 1e6, and "nan" gets the range
  // message too.
  for (const auto& entry : cases) {
    // The locked method is called directly, so each round holds the lock itself. It is released
    // before authorized() takes it again after the loop.
    std::lock_guard guard(peer.lock());
    EXPECT_EQ(peer._authorize_real_auto_locked(entry.request), (gateway::Outcome{false, entry.message}))
        << entry.request.dump();
    EXPECT_FALSE(peer.real_authorization().account_identity.has_value());
    EXPECT_EQ(peer.real_authorization().risk_percent, 0.25);
  }
  EXPECT_FALSE(authorized());
}

TEST_F(RealAuthorizationTest, OnlyAConfirmedRealAccountCanBeAuthorised) {
  connect("demo");
  // authorize() fills in the acknowledgement and a valid phrase unless told otherwise, so the
  // account is the reason for this refusal.
  EXPECT_EQ(authorize(), (gateway::Outcome{false, "Le compte MT5 reel n'est pas confirme"}));
}

TEST_F(RealAuthorizationTest, TheTerminalMustAllowAlgorithmicTrading) {
  connect_real();
  terminal::TerminalInfo flags;
  flags.trade_allowed = false;
  // The flag changes only after the connection, so the refusal comes from the authorization and
  // not from connecting.
  fake->set_terminal(flags);
  EXPECT_EQ(authorize(), (gateway::Outcome{false, "Activez le bouton Algo Trading dans MT5"}));
  EXPECT_FALSE(authorized());
}

TEST_F(RealAuthorizationTest, APhraseTypedInLowerCaseWithDoubledBlanksIsAccepted) {
  connect_real({{"early_exit_simulation", true}});
  // The typed phrase is compared after normalisation, so case and extra blanks do not matter,
  // while the words and the login must still match.
  EXPECT_TRUE(authorize({{"phrase", "  activer  auto   reel 1001 "}}).accepted);
  EXPECT_TRUE(authorized());
  EXPECT_EQ(peer.real_authorization().account_identity,
            (AccountIdentity{"MT5", "1001", "kelvoran-demo", "kelvoran markets", AccountMode::real}));
  EXPECT_FALSE(peer.real_authorization().protect_manual_positions);
  const ordered_json status = peer._auto_status();
  EXPECT_EQ(status["real_auto_authorized"], true);
  EXPECT_EQ(status["requires_real_confirmation"], false);
  // The grant makes structural exits live for the session although the configuration still says
  // simulated, as the store check below confirms.
  EXPECT_EQ(status["structural_exit_simulation"], false);
  EXPECT_EQ(status["profit_protection_live"], true);
  // The secured configuration is what the store now holds.
  const auto saved = peer.store().load();
  ASSERT_TRUE(saved.has_value());
  EXPECT_TRUE(saved->config.early_exit_simulation);
  EXPECT_EQ(saved->config, *peer.config());
}

TEST_F(RealAuthorizationTest, ManualPositionsAreProtectedOnlyForTheBooleanTrue) {
  connect_real();
  // Text in place of the boolean does not refuse the request; it only leaves manual positions
  // unprotected. The second request then replaces the first grant without any revocation between
  // them.
  ASSERT_TRUE(authorize({{"protect_manual_positions", "true"}}).accepted);
  EXPECT_FALSE(peer.real_authorization().protect_manual_positions);
  ASSERT_TRUE(authorize({{"protect_manual_positions", true}}).accepted);
  EXPECT_TRUE(peer.real_authorization().protect_manual_positions);
  EXPECT_EQ(peer._auto_status()["manual_position_protection"], true);
}

TEST_F(RealAuthorizationTest, TheGrantedRiskIsTheSmallestOfRequestAndConfiguration) {
  // With a limit of 1.0, a request for 2 is cut to 1.0 and one for 0.5 stays as it is. A number
  // sent as text, "0.4", counts as 0.4.
  const struct {
    ordered_json request;
    double max_risk_percent;
    double effective;
  } cases[] = {
      {{{"risk_percent", 2}}, 1.0, 1.0},
      {{{"risk_percent", 0.5}}, 1.0, 0.5},
      {{{"risk_percent", "0.4"}}, 1.0, 0.4},
      {ordered_json::object(), 0.8, 0.8},  // absent: the configured real risk
  };
  for (const auto& entry : cases) {
    // Connecting again drops the grant of the previous round, which is why the risk is back at
    // 0.25 before each new request.
    connect_real({{"max_risk_percent", entry.max_risk_percent}});
    EXPECT_DOUBLE_EQ(effective_risk(), 0.25) << "before the grant";
    ASSERT_TRUE(authorize(entry.request).accepted) << entry.request.dump();
    EXPECT_DOUBLE_EQ(effective_risk(), entry.effective) << entry.request.dump();
  }
}

TEST_F(RealAuthorizationTest, AFailedStoreLeavesTheConfigurationAndTheSessionAsTheyWere) {
  connect_real();
  const auto before = peer.config();
  // A file where the store's folder should be: the configuration cannot be written.
  const std::filesystem::path blocked = folder.path() / "blocked";
  platform::write_file_atomically(blocked, "x");
  // The store is swapped after connecting, so the save made by the authorization is the one that
  // fails.
  peer.store() = config::ConfigStore(blocked / "inner");
  const gateway::Outcome outcome = authorize();
  EXPECT_FALSE(outcome.accepted);
  EXPECT_EQ(outcome.message.rfind("Impossible d'enregistrer les limites reelles: ", 0), 0U)
      << outcome.message;
  EXPECT_EQ(peer.config(), before);
  // A grant whose limits could not be saved must not take effect, even for this session.
  EXPECT_FALSE(authorized());
}

TEST_F(RealAuthorizationTest, AnotherAccountInTheTerminalRevokesTheAuthorization) {
  connect_real();
  ASSERT_TRUE(authorize({{"risk_percent", 0.5}, {"protect_manual_positions", true}}).accepted);
  peer.auto_trade() = true;
  const std::size_t lines_before = peer.logs().size();

  // Only the terminal's account changes, to login 2002. Nothing reconnects, so reading the status
  // is what notices the change and withdraws the grant.
  fake->set_account(terminal_account(terminal::ACCOUNT_TRADE_MODE_REAL, 2002));
  const ordered_json status = peer._auto_status();
  EXPECT_EQ(status["state"], "REAL_CONFIRMATION_REQUIRED");
  EXPECT_EQ(status["message"], "Le compte MT5 a change: autorisation AUTO reelle annulee");
  EXPECT_EQ(status["enabled"], false);
  EXPECT_EQ(status["real_auto_authorized"], false);
  EXPECT_EQ(status["requires_real_confirmation"], true);
  EXPECT_FALSE(peer.auto_trade());
  EXPECT_FALSE(peer.real_authorization().account_identity.has_value());
  EXPECT_EQ(peer.real_authorization().risk_percent, 0.25);
  EXPECT_FALSE(peer.real_authorization().protect_manual_positions);
  // The revocation is reported through the status message and adds no line to the log.
  EXPECT_EQ(peer.logs().size(), lines_before);
}

TEST_F(RealAuthorizationTest, AMomentaryUnknownModeSuspendsWithoutRevoking) {
  connect_real();
  ASSERT_TRUE(authorize().accepted);
  // The mode changes but the grant is kept, so authorized() is false only while it lasts. Back in
  // real mode, no new phrase is needed.
  fake->set_account(terminal_account(terminal::ACCOUNT_TRADE_MODE_CONTEST));
  EXPECT_FALSE(authorized());
  EXPECT_TRUE(peer.real_authorization().account_identity.has_value());
  fake->set_account(terminal_account(terminal::ACCOUNT_TRADE_MODE_REAL));
  EXPECT_TRUE(authorized());
}

TEST_F(RealAuthorizationTest, TheConfirmationReplyAsksForThePhraseAndStopsAutomaticTrading) {
  // The three limits are set to distinct values so that each can be recognised in the safeguards
  // below: 0.3 becomes the default risk, while the maximum is the fixed upper bound of 1e6.
  connect_real({{"daily_loss_percent", 4}, {"max_auto_positions", 2}, {"max_risk_percent", 0.3}});
  // Automatic trading starts switched on, so that the reply can be seen to turn it off and not
  // merely report it as off.
  peer.auto_trade() = true;
  ordered_json reply;
  {
    std::lock_guard guard(peer.lock());
    reply = peer._real_confirmation_response_locked("Confirmation du compte reel requise");
  }
  EXPECT_EQ(reply["ok"], false);
  EXPECT_EQ(reply["enabled"], false);
  EXPECT_EQ(reply["message"], "Confirmation du compte reel requise");
  EXPECT_EQ(reply["needs_real_confirmation"], true);
  EXPECT_EQ(reply["required_phrase"], "ACTIVER AUTO REEL 1001");
  EXPECT_EQ(reply["account"]["login"], 1001);
  EXPECT_EQ(reply["safeguards"],
            (ordered_json{{"default_risk_percent", 0.3},
                          {"max_risk_percent", 1000000.0},
                          {"daily_loss_percent", 4.0},
                          {"max_auto_positions", 2},
                          {"hard_stop_loss_required", true},
                          {"manual_position_protection_available", true},
                          {"authorization_scope", "session"}}));
  EXPECT_EQ(reply["auto_status"]["state"], "REAL_CONFIRMATION_REQUIRED");
  EXPECT_FALSE(peer.auto_trade());
  EXPECT_EQ(peer.logs().lines().back(), "AUTO: Confirmation du compte reel requise");
}

}  // namespace
}  // namespace kelvoran_trading::app::test
