/*
 * Checks how risk settings are read and changed through the API, and what each change leaves in
 * memory and in the store. An accepted update reaches both the active configuration and the saved
 * one; a refused update alters neither, and names the setting and the kind of problem. The account
 * decides what happens to a request for live early exits: a real account stores them as simulated,
 * an unconfirmed one refuses, and a confirmed demo account accepts. Replies also carry session
 * flags, which change when a real session is authorised.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/errors.hpp"
#include "unit/app/connected_api.hpp"

namespace kelvoran_trading::app::test {
namespace {

using nlohmann::ordered_json;

constexpr const char* UNCONFIRMED =
    "Le mode du compte n'est pas confirme; les sorties structurelles restent en simulation";

// Tests compare peer.config(), the configuration in use, with stored(), which loads the saved one
// again on each call, so a change made to only one of them shows up.
class RiskSettingsTest : public ConnectedApiTest {
 protected:
  // The configuration as the store holds it now.
  config::BrokerConfig stored() {
    // An ASSERT cannot be used in a function that returns a value. A missing file is therefore
    // recorded as a failure, and a default configuration is returned so that the test can go on.
    const auto saved = peer.store().load();
    EXPECT_TRUE(saved.has_value());
    return saved ? saved->config : config::BrokerConfig{};
  }
};

TEST_F(RiskSettingsTest, WithoutConnectionBothOperationsRefuse) {
  // Without a connection the refusal has no `field` or `problem`, since it concerns no particular
  // setting.
  const ordered_json refusal = {{"ok", false}, {"message", "Compte deconnecte"}};
  EXPECT_EQ(api.risk_settings(), refusal);
  EXPECT_EQ(api.update_risk_settings({{"max_risk_percent", 2}}), refusal);
}

TEST_F(RiskSettingsTest, TheReplyCarriesEverySettingThenTheSessionFlags) {
  connect("demo", {{"max_risk_percent", 0.05 + 0.7}});
  const ordered_json reply = api.risk_settings();
  ASSERT_EQ(reply["ok"], true);
  const ordered_json& settings = reply["settings"];
  // The first keys come from the configuration itself, so a new setting needs no change here. The
  // nine session flags are listed by hand.
  const ordered_json expected_settings = peer.config()->risk_settings();
  std::vector<std::string> keys;
  for (const auto& item : settings.items()) keys.push_back(item.key());
  std::vector<std::string> expected_keys;
  for (const auto& item : expected_settings.items()) expected_keys.push_back(item.key());
  for (const char* added : {"simulation_forced", "profit_protection_live", "account_mode", "real_account",
                            "real_auto_authorized", "manual_position_protection", "real_default_risk_percent",
                            "real_max_risk_percent", "real_session_risk_percent"}) {
    expected_keys.push_back(added);
  }
  // The lists are compared as vectors, so the order of the keys matters as well as their presence.
  EXPECT_EQ(keys, expected_keys);
  EXPECT_EQ(settings["simulation_forced"], false);
  EXPECT_EQ(settings["account_mode"], "demo");
  EXPECT_EQ(settings["real_account"], false);
  // The configured risk is the sum 0.05 + 0.7, so the comparison allows for rounding in the last
  // digits.
  EXPECT_DOUBLE_EQ(settings["real_default_risk_percent"].get<double>(), 0.75);
  EXPECT_EQ(settings["real_max_risk_percent"], 1000000.0);
  EXPECT_TRUE(settings["real_session_risk_percent"].is_null());  // no real session authorised
  EXPECT_EQ(reply["auto_status"]["account_mode"], "demo");
}

TEST_F(RiskSettingsTest, OnARealAccountEarlyExitsAreStoredSimulated) {
  connect_real();
  const ordered_json reply =
      api.update_risk_settings({{"early_exit_simulation", false}, {"max_risk_percent", 2}});
  ASSERT_EQ(reply["ok"], true) << reply.dump();
  EXPECT_EQ(reply["message"], "Gestion du risque reel securisee - autorisation de session requise");
  EXPECT_TRUE(peer.config()->early_exit_simulation);
  EXPECT_EQ(peer.config()->max_risk_percent, 2.0);
  EXPECT_TRUE(stored().early_exit_simulation);
  EXPECT_EQ(reply["settings"]["early_exit_simulation"], true);
  EXPECT_EQ(reply["settings"]["simulation_forced"], true);
  EXPECT_EQ(reply["settings"]["real_account"], true);

  EXPECT_TRUE(reply["settings"]["real_session_risk_percent"].is_null());

  ASSERT_TRUE(authorize({{"risk_percent", 0.5}}).accepted);
  // An empty payload changes no setting but still returns a full reply, which shows the message
  // and the flags after the grant.
  const ordered_json authorized = api.update_risk_settings({});
  EXPECT_EQ(authorized["message"], "Gestion du risque reel securisee - protection des gains active");
  // What an automatic entry may risk this session: the granted risk, below the 2 % per position.
  EXPECT_EQ(authorized["settings"]["real_session_risk_percent"], 0.5);
}

TEST_F(RiskSettingsTest, AnUnconfirmedDemoAccountCannotLeaveSimulation) {
  // The terminal reports a real account while the connection is made as demo. This mismatch leaves
  // the mode unconfirmed, and it must be set up before connecting.
  fake->set_account(terminal_account(terminal::ACCOUNT_TRADE_MODE_REAL));
  connect("demo");
  const auto before = peer.config();
  // Unlike on a confirmed real account, the value is not quietly replaced: the whole update is
  // refused as a conflict.
  EXPECT_EQ(api.update_risk_settings({{"early_exit_simulation", false}}),
            (ordered_json{{"ok", false},
                          {"message", UNCONFIRMED},
                          {"field", "early_exit_simulation"},
                          {"problem", "conflict"}}));
  EXPECT_EQ(peer.config(), before);
  EXPECT_TRUE(stored().early_exit_simulation);
}

TEST_F(RiskSettingsTest, AConfirmedDemoAccountStoresItsChoice) {
  connect("demo");
  const ordered_json reply = api.update_risk_settings({{"early_exit_simulation", false}});
  ASSERT_EQ(reply["ok"], true) << reply.dump();
  EXPECT_EQ(reply["message"],
            "Gestion du risque enregistree - protection des gains active en direct sur demo");
  EXPECT_FALSE(peer.config()->early_exit_simulation);
  EXPECT_FALSE(stored().early_exit_simulation);
  EXPECT_EQ(reply["settings"]["early_exit_simulation"], false);
  EXPECT_EQ(reply["auto_status"]["profit_protection_live"], true);
}

TEST_F(RiskSettingsTest, APartlyValidPayloadChangesNothing) {
  connect("demo");
  const auto before = peer.config();
  // The risk of 2 would be valid alone, but 5 positions per symbol exceed the global limit. One
  // bad setting rejects the payload, so the stored risk stays at 1.0.
  const ordered_json payload = {{"max_risk_percent", 2}, {"max_auto_positions_per_symbol", 5}};
  const ordered_json reply = api.update_risk_settings(payload);
  EXPECT_EQ(reply, (ordered_json{{"ok", false},
                                 {"message", "La limite par actif ne peut pas depasser la limite globale"},
                                 {"field", "max_auto_positions_per_symbol"},
                                 {"problem", "conflict"}}));
  EXPECT_EQ(peer.config(), before);
  EXPECT_EQ(stored().max_risk_percent, 1.0);
}

// The page places a refusal beside its field by the key the reply names, never by reading the text.
TEST_F(RiskSettingsTest, ARefusalNamesTheSettingItIsAbout) {
  connect("demo");
  // A value can be out of range, not whole, or unreadable, as "1,5x" is because of its last
  // letter. When two settings contradict each other, one is named: a distance of 2 against a start
  // of 1 blames the distance, and a risk of 5 under an aggregate of 2 blames the aggregate.
  const struct {
    ordered_json payload;
    const char* field;
    const char* problem;
  } cases[] = {
      {{{"max_risk_percent", 0.01}}, "max_risk_percent", "range"},
      {{{"max_auto_positions", 2.5}}, "max_auto_positions", "whole"},
      {{{"use_break_even", "peut-etre"}}, "use_break_even", "invalid"},
      {{{"daily_loss_percent", "1,5x"}}, "daily_loss_percent", "invalid"},
      {{{"trailing_start_r", 1}, {"trailing_distance_r", 2}}, "trailing_distance_r", "conflict"},
      {{{"max_risk_percent", 5}, {"max_aggregate_open_risk_percent", 2}},
       "max_aggregate_open_risk_percent",
       "conflict"},
  };
  // One connection serves all the rows, because a refused update leaves nothing behind for the
  // next.
  for (const auto& item : cases) {
    const ordered_json reply = api.update_risk_settings(item.payload);
    EXPECT_EQ(reply["ok"], false) << item.payload.dump();
    EXPECT_EQ(reply["field"], item.field) << item.payload.dump();
    EXPECT_EQ(reply["problem"], item.problem) << item.payload.dump();
    // The wording is left free; the text only has to be there.
    EXPECT_FALSE(reply["message"].get<std::string>().empty());
  }
}

TEST_F(RiskSettingsTest, AFailedStoreLeavesTheActiveConfiguration) {
  connect("demo");
  const auto before = peer.config();
  // The new store treats the existing configuration file as its folder, so nothing can be written
  // beneath it.
  peer.store() = config::ConfigStore(peer.store().config_path());  // a folder path that is a file
  const ordered_json reply = api.update_risk_settings({{"max_risk_percent", 2}});
  EXPECT_EQ(reply["ok"], false);
  // If the new settings came into force despite the failed save, the session would run with a risk
  // of 2 that the store does not hold.
  EXPECT_EQ(peer.config(), before);
}

}  // namespace
}  // namespace kelvoran_trading::app::test
