/*
 * Drives connecting, reconnecting, bootstrapping and disconnecting through api, then reads the
 * outcome through peer, which reaches the session's gateway, configuration, store, automatic
 * memory and status. busy_memory moves the automatic state off its start values, so a reset shows
 * as a return to them. Two kinds of refusal are told apart: bad form values leave the running
 * connection alone, while a refusal by the terminal ends it. Faults on fake are set after a first
 * successful connect, so they hit just the step under test. What a disconnect leaves on disk is
 * judged by a later bootstrap or by loading the store.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/gateway_choice.hpp"
#include "gateway/mt4_gateway.hpp"
#include "platform/files.hpp"
#include "unit/app/connected_api.hpp"

namespace kelvoran_trading::app::test {
namespace {

using nlohmann::ordered_json;
using testing::FakeFault;
using testing::FakeOperation;

using ConnectionTest = ConnectedApiTest;

// A session's memory after some automatic trading: every field away from its start value.
AutoTradingMemory busy_memory() {
  AutoTradingMemory memory;
  memory.cooldowns.record("EURUSD", OrderSide::sell, 12.0);
  memory.watch_list.refresh({"EURUSD", "US30"});
  memory.watch_list.advance();  // the cursor on "US30"
  // Neither a candidate above nor the "EURUSD" expected after a reconnection, so a focus left over
  // from the old session cannot pass for the new one.
  memory.watch_list.set_focus_symbol("Boom 1000 Index");
  // The key holds the symbol in lower case while the scenario keeps "EURUSD" as written.
  memory.pending_auto_scenarios[{"eurusd", "SELL"}] = {
      .symbol = "EURUSD", .side = "SELL", .plan = {}, .market = {}, .entered_at = 1.0};
  // The two due times differ so that a mix-up between them shows: a reconnection must keep 77.0
  // but drop 99.0.
  memory.auto_next_due = 77.0;
  memory.management_next_due = 99.0;
  return memory;
}

// ordered_json iterates in insertion order, so comparing this list checks the order of the keys as
// well as their names.
std::vector<std::string> object_keys(const ordered_json& object) {
  std::vector<std::string> keys;
  for (const auto& item : object.items()) keys.push_back(item.key());
  return keys;
}

TEST_F(ConnectionTest, AConnectionStartsWithAutomaticTradingOffAndIsSaved) {
  const ordered_json reply = connect("demo", {{"max_risk_percent", 0.5}});
  // An exact match: an added, missing or moved key in the reply fails here.
  EXPECT_EQ(object_keys(reply), (std::vector<std::string>{"connected", "message", "platform", "account",
                                                          "symbols", "auto_status"}));
  EXPECT_EQ(reply["platform"], "MT5");
  EXPECT_EQ(reply["account"]["login"], ACCOUNT_LOGIN);
  EXPECT_EQ(reply["symbols"], (ordered_json{"Boom 1000 Index", "EURUSD"}));
  EXPECT_EQ(reply["auto_status"]["state"], "OFF");
  EXPECT_EQ(reply["auto_status"]["message"], "AUTO TRADE desactive - cliquez sur ACTIVER");
  EXPECT_TRUE(peer.connected());
  EXPECT_TRUE(peer.logs().empty());

  const auto saved = peer.store().load();
  ASSERT_TRUE(saved.has_value());
  // config() is a pointer, null while disconnected; it is dereferenced here to compare values with
  // what the store read back.
  EXPECT_EQ(saved->config, *peer.config());
  EXPECT_EQ(saved->config.max_risk_percent, 0.5);
  EXPECT_EQ(saved->password, "secret");
  // load() returns the password, yet its plain text must not appear in the configuration file;
  // npos means the search found nothing.
  EXPECT_EQ(platform::read_file(peer.store().config_path()).find("secret"), std::string::npos);
}

TEST_F(ConnectionTest, AReconnectionShutsTheFirstGatewayAndResetsTheSession) {
  connect("demo");
  peer.auto_trade() = true;
  peer.memory() = busy_memory();
  peer.real_authorization().account_identity =
      AccountIdentity{"MT5", "1001", "kelvoran-demo", "k", AccountMode::real};
  // Taken as a baseline just before the second connect, so the comparison below counts only the
  // shutdowns which that call causes.
  const int shutdowns_before = fake->calls(FakeOperation::shutdown);

  connect("demo");
  EXPECT_EQ(gateways_created, 2);
  EXPECT_GT(fake->calls(FakeOperation::shutdown), shutdowns_before);
  EXPECT_FALSE(peer.auto_trade());
  const AutoTradingMemory& memory = peer.memory();
  EXPECT_TRUE(memory.cooldowns.empty() && memory.watch_list.candidates().empty());
  EXPECT_TRUE(memory.pending_auto_scenarios.empty());
  EXPECT_EQ(memory.watch_list.cursor(), 0U);
  EXPECT_EQ(memory.management_next_due, 0.0);
  // A reconnection never brings the next cycle forward, and focuses the new gateway's default.
  EXPECT_EQ(memory.auto_next_due, 77.0);
  EXPECT_EQ(memory.watch_list.focus_symbol(), "EURUSD");
  EXPECT_FALSE(peer.real_authorization().account_identity.has_value());
  EXPECT_EQ(peer.status().state, AutoState::off);
  EXPECT_EQ(peer.status().message, "AUTO TRADE desactive - cliquez sur ACTIVER");
  EXPECT_TRUE(peer.logs().empty());
}

TEST(AutoTradingMemoryReset, BothChangesEmptyEverythingButOnlyADisconnectionForgetsTheNextCycle) {
  // Each pass starts from a new busy memory, so the second change is not tested on what the first
  // one already emptied.
  for (const auto change : {SessionChange::connected, SessionChange::disconnected}) {
    AutoTradingMemory memory = busy_memory();
    memory.reset(change);
    // A default-constructed memory is the reference; the kept 77.0 is the single difference, and
    // it applies to a connection only.
    AutoTradingMemory expected;
    if (change == SessionChange::connected) expected.auto_next_due = 77.0;
    EXPECT_EQ(memory.cooldowns, expected.cooldowns);
    EXPECT_EQ(memory.watch_list, expected.watch_list);
    EXPECT_TRUE(memory.pending_auto_scenarios.empty());
    EXPECT_EQ(memory.auto_next_due, expected.auto_next_due);
    EXPECT_EQ(memory.management_next_due, expected.management_next_due);
  }
}

TEST_F(ConnectionTest, InvalidFormValuesLeaveTheCurrentConnectionUntouched) {
  connect("demo");
  // The gateway and configuration are compared by pointer below, so even an equal replacement
  // would count as a change.
  const ActiveGateway* current = peer.gateway().get();
  const auto current_config = peer.config();
  // In the first case the limit per symbol, 2, exceeds the global limit, 1. The second fails on a
  // login that is not a number, and its refusal carries no field or problem key.
  const struct {
    ordered_json extra;
    ordered_json refusal;
  } cases[] = {
      // A refused setting names its key, for the page to show it beside its field.
      {{{"max_auto_positions", 1}, {"max_auto_positions_per_symbol", 2}},
       {{"connected", false},
        {"message", "La limite par actif ne peut pas depasser la limite globale"},
        {"field", "max_auto_positions_per_symbol"},
        {"problem", "conflict"}}},
      {{{"login", "abc"}}, {{"connected", false}, {"message", "Login invalide"}}},
  };
  for (const auto& entry : cases) {
    EXPECT_EQ(api.connect(form("demo", entry.extra)), entry.refusal) << entry.extra.dump();
    EXPECT_TRUE(peer.connected());
    EXPECT_EQ(peer.gateway().get(), current);
    EXPECT_EQ(peer.config(), current_config);
  }
  // A gateway destroyed and rebuilt could land on the same address, so the count confirms that the
  // refused forms built none.
  EXPECT_EQ(gateways_created, 1);
}

TEST_F(ConnectionTest, ARefusedConnectionLeavesTheSystemDisconnected) {
  connect("demo");
  peer.auto_trade() = true;
  fake->set_account(terminal_account(terminal::ACCOUNT_TRADE_MODE_DEMO, 4444));  // not the one asked
  // Set after the first connect, which needs a working terminal; from here the terminal refuses to
  // initialise.
  fake->set_initialize_result(false);
  const ordered_json reply = api.connect(form("demo"));
  EXPECT_EQ(reply["connected"], false);
  // rfind with position 0 can match only at the start, so this tests the prefix and leaves the
  // rest of the message free.
  EXPECT_EQ(reply["message"].get<std::string>().rfind("Connexion refusee: ", 0), 0U) << reply.dump();
  EXPECT_FALSE(peer.connected());
  // Unlike a form refused for its values, a refusal at this stage does not bring the earlier
  // gateway back.
  EXPECT_EQ(peer.gateway(), nullptr);
  EXPECT_EQ(peer.config(), nullptr);
  EXPECT_TRUE(peer.auto_trade());  // the automatic cycle switches it off at its next run
  EXPECT_EQ(api.snapshot(), (ordered_json{{"connected", false}, {"message", "Compte deconnecte"}}));
}

TEST_F(ConnectionTest, APlatformOtherThanExactlyMt5SelectsTheMt4Bridge) {
  for (const char* platform : {"mt5", "MT4", "Mt5", ""}) {
    // The comparison is case-sensitive: "mt5", "Mt5" and even an empty name end up on the MT4
    // side. dynamic_cast gives null when the object is of another type.
    const auto chosen = platform_gateway(config::BrokerConfig::for_account(platform, "", "", 1), clock);
    EXPECT_NE(dynamic_cast<gateway::MT4Gateway*>(chosen.get()), nullptr) << platform;
  }
  const auto mt5 = platform_gateway(config::BrokerConfig::for_account("MT5", "", "", 1), clock);
  EXPECT_NE(dynamic_cast<gateway::MT5Gateway*>(mt5.get()), nullptr);

  // Through the page: without the bridge expert's files the MT4 gateway refuses.
  peer.gateway_factory() = nullptr;
  nlohmann::ordered_json payload = form("demo");
  payload["platform"] = "mt5";
  // With the test's factory removed, the API chooses the gateway itself, and the lower-case "mt5"
  // leads to the MT4 refusal.
  EXPECT_EQ(api.connect(payload),
            (ordered_json{{"connected", false},
                          {"message", "Installer KelvoranBridge sur MT4 et activer AutoTrading"}}));
}

TEST_F(ConnectionTest, DisconnectKeepsOrForgetsTheSavedAccount) {
  connect("demo");
  EXPECT_EQ(api.disconnect(SavedAccount::keep), (ordered_json{{"ok", true}}));
  EXPECT_FALSE(peer.connected());
  // bootstrap gets no form, so a successful reconnection can only come from the account that was
  // kept on disk.
  const ordered_json again = api.bootstrap();
  EXPECT_EQ(again["connected"], true) << again.dump();
  EXPECT_EQ(again["account"]["login"], ACCOUNT_LOGIN);

  // Without an argument disconnect forgets the account, which is why the next bootstrap asks for a
  // login.
  EXPECT_EQ(api.disconnect(), (ordered_json{{"ok", true}}));
  EXPECT_EQ(api.bootstrap(), (ordered_json{{"connected", false},
                                           {"needs_login", true},
                                           {"message", "Configurez votre connexion MT5 / MT4."}}));
}

TEST_F(ConnectionTest, BootstrapDoesNotRewriteTheSavedFiles) {
  connect("demo");
  api.disconnect(SavedAccount::keep);
  const std::string saved = platform::read_file(peer.store().config_path());
  // A different text in the same form would show a rewrite; the bytes must stay the same.
  platform::write_file_atomically(peer.store().config_path(), saved + "\n");
  // Must succeed before the bytes are compared: a bootstrap that never used the file would leave
  // it unchanged and prove nothing.
  ASSERT_EQ(api.bootstrap()["connected"], true);
  EXPECT_EQ(platform::read_file(peer.store().config_path()), saved + "\n");
}

TEST_F(ConnectionTest, BootstrapLetsFailuresEscape) {
  connect("demo");
  api.disconnect(SavedAccount::keep);
  platform::write_file_atomically(peer.store().config_path(), "{ pas du json");
  // A damaged configuration reaches the caller as an exception, not as a reply with connected
  // false.
  EXPECT_THROW(api.bootstrap(), std::exception);
}

TEST_F(ConnectionTest, DisconnectResetsEveryAutomaticMemory) {
  connect("demo");
  peer.auto_trade() = true;
  peer.memory() = busy_memory();
  // Away from the 0.25 expected after the disconnection, so the reset of the authorization is
  // visible.
  peer.real_authorization().risk_percent = 0.8;

  api.disconnect(SavedAccount::keep);
  EXPECT_EQ(peer.gateway(), nullptr);
  EXPECT_EQ(peer.config(), nullptr);
  EXPECT_FALSE(peer.connected());
  EXPECT_FALSE(peer.auto_trade());
  const AutoTradingMemory& memory = peer.memory();
  EXPECT_TRUE(memory.cooldowns.empty() && memory.pending_auto_scenarios.empty());
  EXPECT_EQ(memory.watch_list, AutoWatchList{});
  // A reconnection keeps 77.0 here; a disconnection goes back to zero.
  EXPECT_EQ(memory.auto_next_due, 0.0);
  EXPECT_EQ(memory.management_next_due, 0.0);
  EXPECT_EQ(peer.real_authorization().risk_percent, 0.25);
  EXPECT_EQ(peer.status().state, AutoState::off);
  // Shorter than the message after a connection, which also invites the user to click ACTIVER.
  EXPECT_EQ(peer.status().message, "AUTO TRADE desactive");
  EXPECT_TRUE(peer.logs().empty());
}

TEST_F(ConnectionTest, AFailingGatewayShutdownFailsDisconnectAfterTheReset) {
  connect("demo");
  fake->set_fault(FakeOperation::shutdown, FakeFault::failure);
  // The exception reaches the caller, so the checks below look at state that must have been
  // cleared despite it.
  EXPECT_THROW(api.disconnect(), std::runtime_error);
  EXPECT_EQ(peer.gateway(), nullptr);
  EXPECT_FALSE(peer.connected());
  // Forgetting the saved account must not depend on the gateway closing well: the store is empty
  // although shutdown threw.
  EXPECT_FALSE(peer.store().load().has_value());
}

}  // namespace
}  // namespace kelvoran_trading::app::test
