/*
 * Checks how risk settings and the connection form turn loosely typed JSON into a BrokerConfig. A
 * settings map is laid over the current record, the outcome is validated in a fixed order, and the
 * first broken rule gives the ValidationError its message. The form reader takes the account
 * fields and the password, then applies the same risk rules to the rest of the payload. Most tests
 * are tables of input and exact French message, so a change of wording, bounds or validation order
 * shows up here.
 */
#include "config/broker_config.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "broker_config_printer.hpp"
#include "config/connection_form.hpp"
#include "platform/errors.hpp"

namespace kelvoran_trading::config {
namespace {

using Json = nlohmann::ordered_json;

// Returns the refusal's message, or an empty string when the values are accepted, which lets one
// table mix good and bad rows.
std::string refusal(const BrokerConfig& config, const Json& values) {
  try {
    config.with_risk_settings(values);
    return "";
  } catch (const platform::ValidationError& error) {
    return error.what();
  }
}

// The order matters as much as the values, since the settings are compared as one text. A field
// added or moved in the record has to be added or moved here too.
TEST(RiskSettings, ListsTheThirtyNineSettingsInFieldOrderWithTheirTypes) {
  const Json settings = BrokerConfig{}.risk_settings();
  ASSERT_EQ(settings.size(), 39u);
  EXPECT_EQ(settings.begin().key(), "max_risk_percent");
  // back() gives the last value, not its key, so the key is checked apart through the iterator
  // before end().
  EXPECT_EQ(settings.back(), 18);
  EXPECT_EQ((--settings.end()).key(), "max_auto_watchlist");
  // Comparing text also pins the number types: 1.0 and 1 are equal as JSON numbers but print
  // differently, so a double that became an integer would be caught.
  EXPECT_EQ(settings.dump(),
            R"({"max_risk_percent":1.0,"daily_loss_percent":3.0,"max_auto_positions":1,)"
            R"("max_auto_positions_per_symbol":1,"max_daily_auto_trades":8,"daily_win_target":5,)"
            R"("max_daily_auto_losses":3,"auto_cooldown_minutes":5,"max_auto_volume":10.0,"break_even_r":1.0,)"
            R"("max_consecutive_losses":3,"partial_close_trigger_r":1.5,"partial_close_percent":50.0,)"
            R"("minimum_opposite_signals":2,"trailing_start_r":1.5,"trailing_distance_r":0.5,"early_exit_r":1.0,)"
            R"("rapid_exit_arm_r":0.25,"rapid_exit_retrace_r":0.1,"rapid_exit_enabled":true,)"
            R"("cash_profit_enabled":true,"cash_profit_arm":5.0,"cash_profit_lock_percent":80.0,)"
            R"("cash_profit_retrace_percent":20.0,"cash_profit_min_retrace":2.0,"exit_on_reversal":true,)"
            R"("close_on_structure_break":true,"close_on_invalidation_level":true,"use_early_exit":true,)"
            R"("use_break_even":true,"use_partial_close":true,"use_structural_trailing":true,)"
            R"("early_exit_simulation":true,"auto_disable_boom_crash":true,)"
            R"("max_aggregate_open_risk_percent":20.0,"max_auto_volume_spike_synthetic":0.0,)"
            R"("spike_tick_protection_interval_seconds":0.1,"spike_synthetic_risk_multiplier":0.5,)"
            R"("max_auto_watchlist":18})");
}

TEST(WithRiskSettings, EmptyOrNullMapKeepsTheRecord) {
  const BrokerConfig config = BrokerConfig::for_account("MT5", "Broker", "Server-Demo", 1234);
  // An empty object and a null both mean that nothing changes. An array is refused even when
  // empty, because it cannot hold named settings.
  EXPECT_EQ(config.with_risk_settings(Json::object()), config);
  EXPECT_EQ(config.with_risk_settings(Json()), config);
  // The unordered nlohmann::json is accepted as well as the ordered kind used elsewhere in these
  // tests.
  EXPECT_EQ(config.with_risk_settings(nlohmann::json::object()), config);
  EXPECT_EQ(refusal(config, Json::array()), "Parametres de risque invalides");
}

TEST(WithRiskSettings, CopiesTheAccountFieldsAndIgnoresOtherKeys) {
  const BrokerConfig config = BrokerConfig::for_account("MT5", "Broker", "Server", 1234, "/opt/mt5", "real");
  // login and platform are real fields, but this path must not change them, and an unknown key is
  // skipped without an error. The text "2" is read as the number 2.0.
  const BrokerConfig changed =
      config.with_risk_settings(Json{{"login", 99}, {"platform", "MT4"}, {"unknown", "x"}, {"max_risk_percent", "2"}});
  BrokerConfig expected = config;
  expected.max_risk_percent = 2.0;
  EXPECT_EQ(changed, expected);
}

TEST(WithRiskSettings, CrossFieldRules) {
  // Settings a row leaves out keep their defaults, such as 8 daily trades or a partial close at
  // 1.5. Equality passes for the per-asset limit (3 and 3), the daily counts (8 and 8), the
  // break-even (1.5 and 1.5) and the risk budget (30 and 30). It is refused for the trailing
  // distance (1.0 and 1.0) and the rapid retrace (0.3 and 0.3), which must be strictly smaller.
  const struct {
    Json values;
    std::string message;
  } cases[] = {
      {{{"max_auto_positions", 2}, {"max_auto_positions_per_symbol", 3}},
       "La limite par actif ne peut pas depasser la limite globale"},
      {{{"max_auto_positions", 3}, {"max_auto_positions_per_symbol", 3}}, ""},
      {{{"trailing_start_r", 1.0}, {"trailing_distance_r", 1.0}},
       "La distance du trailing doit rester inferieure a son seuil de depart"},
      {{{"trailing_start_r", 1.0}, {"trailing_distance_r", 0.99}}, ""},
      {{{"daily_win_target", 9}, {"max_daily_auto_trades", 8}, {"max_daily_auto_losses", 9}},
       "L'objectif de gains ne peut pas depasser le plafond des tentatives"},
      {{{"max_daily_auto_losses", 9}}, "La limite des pertes ne peut pas depasser le plafond des tentatives"},
      {{{"daily_win_target", 8}, {"max_daily_auto_losses", 8}}, ""},
      {{{"rapid_exit_arm_r", 0.3}, {"rapid_exit_retrace_r", 0.3}},
       "Le recul rapide doit rester inferieur au seuil d'armement"},
      {{{"break_even_r", 1.5}, {"partial_close_trigger_r", 1.5}}, ""},
      {{{"break_even_r", 1.6}}, "La fermeture partielle doit commencer apres le break-even"},
      {{{"max_risk_percent", 30}, {"max_aggregate_open_risk_percent", 20}},
       "Le budget de risque global ne peut pas etre inferieur au risque par position"},
      {{{"max_risk_percent", 30}, {"max_aggregate_open_risk_percent", 30}}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal(BrokerConfig{}, c.values), c.message) << c.values.dump();
}

TEST(WithRiskSettings, AggregateBudgetFollowsTheRiskOnlyWhenNotSupplied) {
  // The default budget is 20. A risk of 30 would exceed it, so the budget rises to 30; a risk of 5
  // fits and leaves it at 20. Had the map itself given 20 with a risk of 30, it would be refused
  // instead of raised.
  const BrokerConfig raised = BrokerConfig{}.with_risk_settings(Json{{"max_risk_percent", 30}});
  EXPECT_EQ(raised.max_aggregate_open_risk_percent, 30.0);
  const BrokerConfig kept = BrokerConfig{}.with_risk_settings(Json{{"max_risk_percent", 5}});
  EXPECT_EQ(kept.max_aggregate_open_risk_percent, 20.0);
  const BrokerConfig chosen =
      BrokerConfig{}.with_risk_settings(Json{{"max_risk_percent", 5}, {"max_aggregate_open_risk_percent", "40"}});
  // A budget given by the caller is kept as given, here 40 from text, although the risk of 5 needs
  // far less.
  EXPECT_EQ(chosen.max_aggregate_open_risk_percent, 40.0);
}

TEST(WithRiskSettings, TheFirstFailingTestInValidationOrderDecides) {
  // Each map breaks two settings; the one validated first names the message.
  const struct {
    // The first row names the watch list first, yet the message is about max_auto_positions: the
    // order of keys in the map has no influence. A rule between two settings runs before the
    // ranges of later settings, so a per-asset limit of 2 over a global 1 is reported before a
    // trailing start of 0. Within one setting the range comes first: a trailing distance of 3
    // fails its range, while 1.5 passes it and then fails against the default start of 1.5.
    Json values;
    std::string message;
  } cases[] = {
      {{{"max_auto_watchlist", 0}, {"max_auto_positions", 0}}, "max_auto_positions doit etre compris entre 1 et 1e+06"},
      {{{"max_auto_positions", 0}, {"max_auto_positions_per_symbol", 0}},
       "max_auto_positions doit etre compris entre 1 et 1e+06"},
      {{{"max_auto_positions_per_symbol", 2}, {"trailing_start_r", 0}},
       "La limite par actif ne peut pas depasser la limite globale"},
      {{{"trailing_distance_r", 3}, {"daily_win_target", 0}}, "trailing_distance_r doit etre compris entre 0.1 et 2"},
      {{{"trailing_distance_r", 1.5}, {"daily_win_target", 0}},
       "La distance du trailing doit rester inferieure a son seuil de depart"},
      {{{"max_daily_auto_losses", 9}, {"rapid_exit_arm_r", 5}},
       "La limite des pertes ne peut pas depasser le plafond des tentatives"},
      {{{"rapid_exit_retrace_r", 0.04}, {"cash_profit_arm", 0}},
       "rapid_exit_retrace_r doit etre compris entre 0.05 et 1"},
      {{{"cash_profit_min_retrace", 0}, {"break_even_r", 0}},
       "cash_profit_min_retrace doit etre compris entre 0.01 et 1e+06"},
      {{{"partial_close_trigger_r", 0.7}, {"max_risk_percent", 0}},
       "La fermeture partielle doit commencer apres le break-even"},
      {{{"max_aggregate_open_risk_percent", 0.5}, {"daily_loss_percent", 0}},
       "max_aggregate_open_risk_percent doit etre compris entre 1 et 1e+06"},
      {{{"max_risk_percent", 25}, {"max_aggregate_open_risk_percent", 21}, {"daily_loss_percent", 0}},
       "Le budget de risque global ne peut pas etre inferieur au risque par position"},
      {{{"daily_loss_percent", 0.4}, {"auto_cooldown_minutes", -1}},
       "daily_loss_percent doit etre compris entre 0.5 et 1e+06"},
      {{{"early_exit_r", 6}, {"rapid_exit_enabled", "yes"}}, "early_exit_r doit etre compris entre 0.5 et 5"},
      {{{"auto_disable_boom_crash", "no"}, {"max_auto_volume_spike_synthetic", -1}},
       "Valeur invalide pour auto_disable_boom_crash"},
      {{{"spike_synthetic_risk_multiplier", 1.1}, {"max_auto_watchlist", 301}},
       "spike_synthetic_risk_multiplier doit etre compris entre 0.1 et 1"},
  };
  // The values are printed on failure because several rows expect the same message.
  for (const auto& c : cases) EXPECT_EQ(refusal(BrokerConfig{}, c.values), c.message) << c.values.dump();
}

TEST(WithRiskSettings, BoundsAreWrittenInTheGeneralForm) {
  // Bounds appear in their shortest usual form: 10 without a decimal part, 0.05 as it stands, and
  // one million as 1e+06. Each value lies just outside its range, such as 29.99 for a minimum of
  // 30.
  const struct {
    const char* key;
    Json raw;
    std::string message;
  } cases[] = {
      {"max_auto_volume", 10.5, "max_auto_volume doit etre compris entre 0 et 10"},
      {"spike_tick_protection_interval_seconds", 0.04,
       "spike_tick_protection_interval_seconds doit etre compris entre 0.05 et 0.5"},
      {"max_auto_watchlist", 301, "max_auto_watchlist doit etre compris entre 1 et 300"},
      {"partial_close_percent", 29.99, "partial_close_percent doit etre compris entre 30 et 50"},
      {"auto_cooldown_minutes", -1, "auto_cooldown_minutes doit etre compris entre 0 et 1e+06"},
      {"max_auto_volume_spike_synthetic", 100.01, "max_auto_volume_spike_synthetic doit etre compris entre 0 et 100"},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal(BrokerConfig{}, Json{{c.key, c.raw}}), c.message) << c.key;
  // The lower bound is inclusive, so a volume of exactly 0 is accepted.
  EXPECT_EQ(BrokerConfig{}.with_risk_settings(Json{{"max_auto_volume", 0}}).max_auto_volume, 0.0);
}

TEST(WithRiskSettings, ValidatesCurrentValuesOfKeysTheMapLacks) {
  BrokerConfig stored;
  // The field is set directly, which skips validation, to get a record that already holds a value
  // above the limit of 50.
  stored.partial_close_percent = 60;
  // The map only touches the risk, but the whole resulting record is validated, so the stored 60
  // blocks the update.
  EXPECT_EQ(refusal(stored, Json{{"max_risk_percent", 2}}), "partial_close_percent doit etre compris entre 30 et 50");
  // An earlier failure still wins over the stored value.
  EXPECT_EQ(refusal(stored, Json{{"max_auto_positions_per_symbol", 2}}),
            "La limite par actif ne peut pas depasser la limite globale");
  // Supplying a good value for the faulty setting in the same update is what makes the record
  // acceptable again.
  EXPECT_EQ(stored.with_risk_settings(Json{{"partial_close_percent", 40}}).partial_close_percent, 40.0);
}

TEST(ConnectionForm, BuildsTheAccountAndAppliesTheRiskSettings) {
  // The login is text with spaces around it and is trimmed before it is read as a number. The
  // platform keeps the lower case it was typed in, and the password comes back beside the
  // configuration, not inside it.
  const ConnectionForm form = read_connection_form(Json{{"platform", "mt5"},
                                                        {"broker", "Broker"},
                                                        {"server", "Server-Live"},
                                                        {"login", "  123456 "},
                                                        {"terminal_path", "/opt/terminal64"},
                                                        {"account_mode", "real"},
                                                        {"password", "s3cret"},
                                                        {"max_risk_percent", "0.5"}});
  BrokerConfig expected = BrokerConfig::for_account("mt5", "Broker", "Server-Live", 123456, "/opt/terminal64", "real");
  expected.max_risk_percent = 0.5;
  EXPECT_EQ(form.config, expected);
  EXPECT_EQ(form.password, "s3cret");

  // With no keys at all the form is still accepted: the platform falls back to MT5, the login to 0
  // and the texts to empty.
  const ConnectionForm defaults = read_connection_form(nlohmann::json::object());
  EXPECT_EQ(defaults.config, BrokerConfig::for_account("MT5", "", "", 0));
  EXPECT_EQ(defaults.password, "");
}

TEST(ConnectionForm, LoginRuleAndTextForms) {
  // A JSON number is cut to its whole part, so 123.9 gives 123, whereas the text "12.5" is refused
  // below.
  EXPECT_EQ(read_connection_form(Json{{"login", 123.9}}).config.login, 123);
  // Numbers given for text fields are turned into text, 12 into "12" and 2.5 into "2.5". A null
  // platform counts as not given.
  EXPECT_EQ(read_connection_form(Json{{"login", 77}, {"server", 12}, {"broker", 2.5}}).config.server, "12");
  EXPECT_EQ(read_connection_form(Json{{"broker", 2.5}}).config.broker, "2.5");
  EXPECT_EQ(read_connection_form(Json{{"password", 1234}}).password, "1234");
  EXPECT_EQ(read_connection_form(Json{{"platform", nullptr}}).config.platform, "MT5");
  // A login that is present must be usable: null is refused here though a missing login gives 0.
  // true is not taken as 1, and 1e300 does not fit a 64-bit integer.
  const Json bad_logins[] = {"12.5", "abc", "", true, nullptr, Json::array(), 1e300};
  for (const Json& login : bad_logins) {
    try {
      read_connection_form(Json{{"login", login}});
      // Reached only when nothing was thrown; without it an accepted bad login would pass
      // unnoticed.
      ADD_FAILURE() << login.dump();
    } catch (const platform::ValidationError& error) {
      EXPECT_STREQ(error.what(), "Login invalide") << login.dump();
    }
  }
}

TEST(ConnectionForm, RefusesWithTheFirstMessage) {
  // The rows fix the order of the checks: the payload must be an object, then the broker is read
  // before the login, and the login before the risk settings. The third and fourth rows differ
  // only in the login, so correcting it uncovers the risk error behind it.
  const struct {
    Json payload;
    std::string message;
  } cases[] = {
      {Json::array(), "Formulaire de connexion invalide"},
      {{{"broker", Json::object()}, {"login", "x"}}, "Valeur invalide pour broker"},
      {{{"login", "x"}, {"max_auto_positions_per_symbol", 2}}, "Login invalide"},
      {{{"login", 1}, {"max_auto_positions_per_symbol", 2}},
       "La limite par actif ne peut pas depasser la limite globale"},
      {{{"password", Json::array()}}, "Valeur invalide pour password"},
  };
  for (const auto& c : cases) {
    try {
      read_connection_form(c.payload);
      ADD_FAILURE() << c.payload.dump();
    } catch (const platform::ValidationError& error) {
      EXPECT_EQ(error.what(), c.message) << c.payload.dump();
    }
  }
}

}  // namespace
}  // namespace kelvoran_trading::config
