/*
 * Checks how a ConfigStore keeps the account on disk: the configuration as readable JSON, the
 * password sealed in a second file with a key held in another folder. save() writes both files and
 * update_config() the JSON alone, through a temporary file that is then renamed over the old one.
 * load() needs both files, fills in or migrates older content in memory and throws on content it
 * cannot read. The fixture points the application folders at temporary ones, and several tests
 * write files directly to reach states that save() would not produce.
 */
#include "config/config_store.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "broker_config_printer.hpp"
#include "config/broker_config_file.hpp"
#include "config/secret_protection.hpp"
#include "platform/crypto.hpp"
#include "platform/errors.hpp"
#include "platform/files.hpp"
#include "support/temporary_folder.hpp"

namespace kelvoran_trading::config {
namespace {

using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

// Both application folders point into fresh temporary folders for the test's lifetime.
class ConfigStoreTest : public ::testing::Test {
 protected:
  // The order of these members matters. They are built from top to bottom, so the folders exist
  // before the variables point at them, and the variables are set before store_ works out its
  // paths. Destruction runs the other way, ending with the folders.
  testing::TemporaryFolder roaming_;
  testing::TemporaryFolder local_;
  testing::EnvironmentOverride appdata_{"APPDATA", roaming_.path().c_str()};
  testing::EnvironmentOverride localappdata_{"LOCALAPPDATA", local_.path().c_str()};
  ConfigStore store_;

  static BrokerConfig account() { return BrokerConfig::for_account("MT5", "Broker", "Broker-Demo", 5012345); }

  // A stored configuration as an older version (or a hand edit) may have left it, with a password.
  void write_stored(const Json& object, std::string_view password = "pw") const {
    // Writing the JSON directly skips what the store itself would do on saving, so missing keys
    // and odd types reach load() as they are.
    platform::write_file_atomically(store_.config_path(), object.dump(2));
    // Without a credentials file load() would return nothing and the JSON would never be examined.
    platform::write_file_atomically(store_.credentials_path(), protect(password));
  }

  // A minimal object that still loads: broker, server and login, with no platform and no risk
  // settings.
  static Json identity() { return Json{{"broker", "B"}, {"server", "S"}, {"login", 7}}; }

  static mode_t permissions(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    // st_mode also holds the file type; the mask keeps only the permission bits, so the result can
    // be compared with 0600.
    return status.st_mode & 07777;
  }
};

constexpr const char* DEFAULT_FILE_WITH_AWKWARD_NAME = R"({
  "platform": "MT5",
  "broker": "Soci\u00e9t\u00e9 \"G\u00e9n\u00e9rale\" \\ \ud83d\ude00\u0001\u007f/",
  "server": "Demo-1",
  "login": 5012345,
  "terminal_path": "",
  "account_mode": "demo",
  "max_risk_percent": 1.0,
  "daily_loss_percent": 3.0,
  "max_auto_positions": 1,
  "max_auto_positions_per_symbol": 1,
  "max_daily_auto_trades": 8,
  "daily_win_target": 5,
  "max_daily_auto_losses": 3,
  "auto_cooldown_minutes": 5,
  "max_auto_volume": 10.0,
  "break_even_r": 1.0,
  "max_consecutive_losses": 3,
  "partial_close_trigger_r": 1.5,
  "partial_close_percent": 50.0,
  "minimum_opposite_signals": 2,
  "trailing_start_r": 1.5,
  "trailing_distance_r": 0.5,
  "early_exit_r": 1.0,
  "rapid_exit_arm_r": 0.25,
  "rapid_exit_retrace_r": 0.1,
  "rapid_exit_enabled": true,
  "cash_profit_enabled": true,
  "cash_profit_arm": 5.0,
  "cash_profit_lock_percent": 80.0,
  "cash_profit_retrace_percent": 20.0,
  "cash_profit_min_retrace": 2.0,
  "exit_on_reversal": true,
  "close_on_structure_break": true,
  "close_on_invalidation_level": true,
  "use_early_exit": true,
  "use_break_even": true,
  "use_partial_close": true,
  "use_structural_trailing": true,
  "early_exit_simulation": true,
  "auto_disable_boom_crash": true,
  "max_aggregate_open_risk_percent": 20.0,
  "max_auto_volume_spike_synthetic": 0.0,
  "spike_tick_protection_interval_seconds": 0.1,
  "spike_synthetic_risk_multiplier": 0.5,
  "max_auto_watchlist": 18
})";

TEST_F(ConfigStoreTest, PathsAreUnderTheRoamingFolderAndNothingIsTouchedOnConstruction) {
  EXPECT_EQ(store_.config_path(), roaming_.path() / "KELVORAN-AI-TRADING" / "broker.json");
  EXPECT_EQ(store_.credentials_path(), roaming_.path() / "KELVORAN-AI-TRADING" / "credentials.dat");
  // The temporary file lies in the same folder as broker.json, which lets a plain rename put it in
  // place.
  EXPECT_EQ(store_.temporary_path(), roaming_.path() / "KELVORAN-AI-TRADING" / "broker.tmp");
  EXPECT_FALSE(fs::exists(store_.folder()));
  // A folder passed explicitly is used as it is, without the application's own folder name being
  // added.
  EXPECT_EQ(ConfigStore(local_.path() / "other").config_path(), local_.path() / "other" / "broker.json");
}

TEST_F(ConfigStoreTest, WritesTheConfigurationFileByteForByte) {
  // A hex escape in C++ takes all the hex digits that follow it; here \x01 is ended by a backslash
  // and \x7f by the slash, so each stays one character.
  BrokerConfig config = BrokerConfig::for_account(
      "MT5", "Soci\u00e9t\u00e9 \"G\u00e9n\u00e9rale\" \\ \U0001F600\x01\x7f/", "Demo-1", 5012345);
  store_.save(config, "secret");
  EXPECT_EQ(platform::read_file(store_.config_path()), DEFAULT_FILE_WITH_AWKWARD_NAME);
  EXPECT_FALSE(fs::exists(store_.temporary_path()));
  const auto loaded = store_.load();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->config, config);
  EXPECT_EQ(loaded->config.broker, config.broker);
}

TEST_F(ConfigStoreTest, DoublesKeepAPointOrAnExponentAndReadBackExactly) {
  BrokerConfig config = account();
  // These values are far outside the allowed ranges on purpose: update_config() writes a record
  // without range checks, and the test is about how numbers are printed.
  config.max_risk_percent = 1000000.0;
  config.max_aggregate_open_risk_percent = 1000000.0;  // not below the risk, so the floor leaves it
  // This is the double that 0.1 + 0.2 gives. It needs 17 significant digits; fewer would read back
  // as 0.3, a different number.
  config.daily_loss_percent = 0.30000000000000004;
  config.cash_profit_arm = 1e-05;
  config.cash_profit_min_retrace = 1e16;
  config.max_auto_volume = 123456789012345678.0;
  store_.update_config(config);
  const std::string text = platform::read_file(store_.config_path());
  EXPECT_NE(text.find("\"max_risk_percent\": 1000000.0,"), std::string::npos);
  EXPECT_NE(text.find("\"daily_loss_percent\": 0.30000000000000004,"), std::string::npos);
  EXPECT_NE(text.find("\"cash_profit_arm\": 1e-05,"), std::string::npos);
  EXPECT_NE(text.find("\"cash_profit_min_retrace\": 1e+16,"), std::string::npos);
  // The literal has more digits than a double can hold, so the file shows the shortest text that
  // reads back as the nearest double.
  EXPECT_NE(text.find("\"max_auto_volume\": 1.2345678901234568e+17,"), std::string::npos);
  // update_config() did not create a credentials file, and load() returns nothing without one.
  platform::write_file_atomically(store_.credentials_path(), protect("pw"));
  EXPECT_EQ(store_.load()->config, config);
}

TEST_F(ConfigStoreTest, SaveAndLoadRoundTripEveryField) {
  BrokerConfig config = BrokerConfig::for_account("MT4", "Broker", "Live-3", 42, "/opt/mt5/terminal64", "real");
  // These values differ from the defaults, so a setting lost on the way would not be hidden by its
  // default. 300 and 0.05 sit exactly on their bounds, and 2 positions per asset fit under the
  // global 4.
  config = config.with_risk_settings(Json{{"max_risk_percent", 0.75},
                                          {"max_auto_positions", 4},
                                          {"max_auto_positions_per_symbol", 2},
                                          {"trailing_start_r", 2.5},
                                          {"use_partial_close", false},
                                          {"auto_disable_boom_crash", false},
                                          {"max_auto_watchlist", 300},
                                          {"spike_tick_protection_interval_seconds", 0.05}});
  // Accented letters and a space check that the password comes back byte for byte, not only for
  // plain ASCII.
  store_.save(config, "p\u00e4ss w\u00f6rd");
  const auto loaded = store_.load();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->config, config);
  EXPECT_EQ(loaded->password, "p\u00e4ss w\u00f6rd");
}

TEST_F(ConfigStoreTest, UpdateConfigKeepsTheLastSavedPassword) {
  store_.save(account(), "first");
  BrokerConfig changed = account().with_risk_settings(Json{{"max_risk_percent", 2}});
  // Only the JSON file is rewritten; the password saved earlier must still open beside the new
  // settings.
  store_.update_config(changed);
  const auto loaded = store_.load();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->config, changed);
  EXPECT_EQ(loaded->password, "first");
}

TEST_F(ConfigStoreTest, TheCredentialFileIsOneSealedBase64LineReadableOnlyByTheUser) {
  store_.save(account(), "hunter2-password");
  const std::string text = platform::read_file(store_.credentials_path());
  // Not even a final newline is allowed, as the whole file is decoded as one base64 text.
  EXPECT_EQ(text.find('\n'), std::string::npos);
  EXPECT_EQ(text.find("hunter2"), std::string::npos);
  const auto blob = platform::base64_decode(text);
  ASSERT_TRUE(blob);
  // Encoding the decoded bytes again must give the same text, which rules out missing padding or
  // another alphabet.
  EXPECT_EQ(platform::base64_encode(*blob), text);  // padded standard alphabet
  // The password has 16 characters, so the blob is 24 + 16 + 16 = 56 bytes, and base64 makes 76
  // characters of that.
  EXPECT_EQ(blob->size(), 24u + 16u + std::string("hunter2-password").size());
  // The search is repeated on the decoded bytes, because base64 alone would already hide the
  // password from the search in the text.
  EXPECT_EQ(blob->find("hunter2"), std::string::npos);
  EXPECT_EQ(permissions(store_.credentials_path()), 0600u);

  // The key lives under the local folder, whose name is spelled with spaces, while the
  // configuration folder uses hyphens. Copying the configuration folder therefore does not take
  // the key along.
  const fs::path key = local_.path() / "KELVORAN AI TRADING" / "master.key";
  EXPECT_EQ(master_key_path(), key);
  EXPECT_EQ(fs::file_size(key), 32u);
  EXPECT_EQ(permissions(key), 0600u);
  EXPECT_FALSE(fs::exists(store_.folder() / "master.key"));
}

TEST_F(ConfigStoreTest, LoadIsAbsentUnlessBothFilesExist) {
  EXPECT_FALSE(store_.load());
  // First the JSON exists without credentials, then, after the removal below, credentials without
  // the JSON. Both halves must read as nothing saved, not as an error.
  store_.update_config(account());
  EXPECT_FALSE(store_.load());
  fs::remove(store_.config_path());
  platform::write_file_atomically(store_.credentials_path(), protect("pw"));
  EXPECT_FALSE(store_.load());
}

TEST_F(ConfigStoreTest, ClearRemovesBothFilesAndToleratesMissingOnes) {
  store_.clear();  // nothing there yet, not even the folder
  store_.save(account(), "pw");
  store_.clear();
  EXPECT_FALSE(fs::exists(store_.config_path()));
  EXPECT_FALSE(fs::exists(store_.credentials_path()));
  EXPECT_FALSE(store_.load());
  // This time the files are gone because the previous call removed them, which must not be an
  // error either.
  store_.clear();
}

// Without daily_win_target, the old max_daily_auto_trades supplies both values. The rows fit a
// target equal to the old number held within 1 to 20, and a ceiling equal to the old number plus 3
// held within 8 to 30. So 12 gives 12 and 15, 40 gives 20 and 30, and -4 gives 1 and 8. An absent
// key counts as the default 5, 7.9 is cut to 7 and the text "12" is read as a number.
TEST_F(ConfigStoreTest, MigratesTheEntryCeilingOfFilesWithoutAWinTarget) {
  const struct {
    Json stored_ceiling;  // null: key absent
    std::int64_t win_target;
    std::int64_t ceiling;
  } cases[] = {{5, 5, 8},       {12, 12, 15}, {0, 1, 8},      {40, 20, 30},
               {nullptr, 5, 8}, {7.9, 7, 10}, {"12", 12, 15}, {-4, 1, 8}};
  for (const auto& c : cases) {
    Json object = identity();
    // A null in the table means that the key is left out of the file, not that null is stored.
    if (!c.stored_ceiling.is_null()) object["max_daily_auto_trades"] = c.stored_ceiling;
    write_stored(object);
    const auto loaded = store_.load();
    ASSERT_TRUE(loaded) << c.stored_ceiling.dump();
    EXPECT_EQ(loaded->config.daily_win_target, c.win_target) << c.stored_ceiling.dump();
    EXPECT_EQ(loaded->config.max_daily_auto_trades, c.ceiling) << c.stored_ceiling.dump();
  }
  // A file that already has a win target keeps its ceiling.
  Json current = identity();
  // The presence of this key marks a file as current, so 40 is kept, although migration would have
  // cut it to 30.
  current["daily_win_target"] = 2;
  current["max_daily_auto_trades"] = 40;
  write_stored(current);
  EXPECT_EQ(store_.load()->config.max_daily_auto_trades, 40);
}

TEST_F(ConfigStoreTest, FillsThePlatformAndEveryMissingRiskSettingWithDefaults) {
  write_stored(identity(), "pw");
  const auto loaded = store_.load();
  ASSERT_TRUE(loaded);
  // Comparing with a freshly built account covers all the defaults at once, the platform's
  // included.
  EXPECT_EQ(loaded->config, BrokerConfig::for_account("MT5", "B", "S", 7));
  EXPECT_EQ(loaded->password, "pw");
  // Loading migrates in memory only.
  EXPECT_EQ(Json::parse(platform::read_file(store_.config_path())), identity());
}

TEST_F(ConfigStoreTest, RaisesAnAggregateBudgetBelowTheRiskPerPosition) {
  // A missing budget counts as the default 20, so a risk of 30 lifts it to 30. The text "8" is
  // converted before the comparison and lifts a stored 2 to 8. A budget that already covers the
  // risk, 10 over 5, is left alone.
  const struct {
    Json stored;
    double aggregate;
  } cases[] = {
      {{{"max_risk_percent", 30}}, 30.0},
      {{{"max_risk_percent", 5}, {"max_aggregate_open_risk_percent", 10}}, 10.0},
      {{{"max_risk_percent", "8"}, {"max_aggregate_open_risk_percent", 2}}, 8.0},
      {{{"max_risk_percent", 3}, {"max_aggregate_open_risk_percent", 2}}, 3.0},
  };
  for (const auto& c : cases) {
    Json object = identity();
    object.update(c.stored);
    write_stored(object);
    // Loading repairs such a pair, whereas the same pair sent as a settings update is refused.
    EXPECT_EQ(store_.load()->config.max_aggregate_open_risk_percent, c.aggregate) << c.stored.dump();
  }
}

TEST_F(ConfigStoreTest, TakesStoredValuesOutsideTheirRangesAsTheyAre) {
  Json object = identity();
  // Loading checks types but not ranges here: 60 is above the limit of 50 and 5000 above 300, and
  // both are kept. Text is converted, and "false" must become false rather than count as true for
  // being non-empty.
  object["partial_close_percent"] = 60;
  object["max_auto_watchlist"] = 5000;
  object["use_break_even"] = "false";
  object["max_auto_positions"] = "3";
  write_stored(object);
  const auto loaded = store_.load();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->config.partial_close_percent, 60.0);
  EXPECT_EQ(loaded->config.max_auto_watchlist, 5000);
  EXPECT_FALSE(loaded->config.use_break_even);
  EXPECT_EQ(loaded->config.max_auto_positions, 3);
  // The next settings update is the one that refuses it.
  try {
    // An empty map changes nothing but still validates the whole record. Two settings are out of
    // range; partial_close_percent is validated before the watch list, so it names the message.
    loaded->config.with_risk_settings(Json::object());
    ADD_FAILURE();
  } catch (const platform::ValidationError& error) {
    EXPECT_STREQ(error.what(), "partial_close_percent doit etre compris entre 30 et 50");
  }
}

TEST_F(ConfigStoreTest, UnreadableFilesFailAndAreLeftAsTheyAre) {
  // The rows go from text that is not JSON, through a wrong top-level type and a missing or
  // unknown key, to single values of the wrong kind. A login must be a number or numeric text, a
  // broker must be text, and true does not pass for a number. 1.5 is refused for a count, and the
  // text "nan" fails the range check.
  const struct {
    std::string text;
    const char* expected_fragment;
  } cases[] = {
      {"{not json", "Configuration illisible"},
      {"[1, 2]", "pas un objet JSON"},
      {R"({"broker": "B", "server": "S"})", "cle login absente"},
      {R"({"broker": "B", "server": "S", "login": 7, "colour": "red"})", "Cle inconnue dans la configuration: colour"},
      {R"({"broker": "B", "server": "S", "login": 7, "max_daily_auto_trades": "many"})", "max_daily_auto_trades"},
      {R"({"broker": "B", "server": "S", "login": "seven"})", "Valeur invalide pour login"},
      {R"({"broker": 3, "server": "S", "login": 7})", "Valeur invalide pour broker"},
      {R"({"broker": "B", "server": "S", "login": 7, "max_auto_positions": 1.5})",
       "max_auto_positions doit etre un nombre entier"},
      {R"({"broker": "B", "server": "S", "login": 7, "max_risk_percent": "nan"})",
       "max_risk_percent doit etre compris entre 0.1 et 1e+06"},
      {R"({"broker": "B", "server": "S", "login": 7, "max_aggregate_open_risk_percent": true})",
       "Valeur invalide pour max_aggregate_open_risk_percent"},
  };
  for (const auto& c : cases) {
    platform::write_file_atomically(store_.config_path(), c.text);
    // The credentials are valid in every row, so a failure can only come from the JSON, and load()
    // does not stop early for want of the file.
    platform::write_file_atomically(store_.credentials_path(), protect("pw"));
    try {
      store_.load();
      ADD_FAILURE() << c.text;
    } catch (const std::runtime_error& error) {
      // Only a fragment is compared, as the full message may carry more detail, and any exception
      // derived from std::runtime_error is accepted.
      EXPECT_NE(std::string(error.what()).find(c.expected_fragment), std::string::npos) << error.what();
    }
    // A failed load must not replace or remove the file, so the user can still repair it by hand.
    EXPECT_EQ(platform::read_file(store_.config_path()), c.text);
  }
}

TEST_F(ConfigStoreTest, AFailedUpdateLeavesThePreviousFile) {
  store_.save(account(), "pw");
  const std::string previous = platform::read_file(store_.config_path());

  BrokerConfig not_a_number = account();
  // JSON has no way to write NaN, so the update must throw before the good file is replaced.
  not_a_number.max_risk_percent = std::numeric_limits<double>::quiet_NaN();
  EXPECT_THROW(store_.update_config(not_a_number), std::runtime_error);
  EXPECT_EQ(platform::read_file(store_.config_path()), previous);

  // The temporary file cannot be replaced: the write fails before the rename.
  fs::create_directories(store_.temporary_path() / "blocked");
  // A folder with something in it now occupies the temporary path, so a file can neither be
  // created there nor take its place.
  EXPECT_THROW(store_.update_config(account().with_risk_settings(Json{{"max_risk_percent", 2}})), std::exception);
  EXPECT_EQ(platform::read_file(store_.config_path()), previous);
  // Removed so that the next failure comes from the permissions alone and not from this obstacle.
  fs::remove_all(store_.temporary_path());

  if (::geteuid() != 0) {  // permissions do not stop the superuser
    // Without write permission no file can be created or renamed in the folder, while reading
    // still works.
    fs::permissions(store_.folder(), fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_THROW(store_.update_config(account().with_risk_settings(Json{{"max_risk_percent", 2}})), std::exception);
    // Permissions are given back before the next check, as later steps and the removal of the
    // temporary folder need them.
    fs::permissions(store_.folder(), fs::perms::owner_all);
    EXPECT_EQ(platform::read_file(store_.config_path()), previous);
  }
  // After all the failed updates the first saved account still loads, password file included.
  EXPECT_EQ(store_.load()->config, account());
}

TEST_F(ConfigStoreTest, ALeftoverTemporaryFileIsReplacedAndNeverRead) {
  store_.save(account(), "pw");
  // This is what a write interrupted before its rename would leave behind. load() must ignore it
  // and the next update must overwrite it.
  platform::write_file_atomically(store_.temporary_path(), "{half a file");
  EXPECT_EQ(store_.load()->config, account());
  const BrokerConfig changed = account().with_risk_settings(Json{{"max_risk_percent", 3}});
  store_.update_config(changed);
  EXPECT_FALSE(fs::exists(store_.temporary_path()));
  EXPECT_EQ(store_.load()->config, changed);
}

TEST_F(ConfigStoreTest, APasswordSealedForAnotherUserFailsAndNothingIsOverwritten) {
  store_.save(account(), "pw");
  const std::string credentials = platform::read_file(store_.credentials_path());
  const std::string config = platform::read_file(store_.config_path());

  testing::TemporaryFolder other_user;
  // Only the local folder changes, so the store still finds the same two files but looks for its
  // key in the other user's folder. The key's place is looked up when it is needed, not fixed when
  // the store is built.
  testing::EnvironmentOverride other_local{"LOCALAPPDATA", other_user.path().c_str()};
  // The sealed result is thrown away; the call is made because it creates the key file read on the
  // next line.
  protect("the other user's own secret");  // gives the other user a key of their own
  const std::string other_key = platform::read_file(master_key_path());
  try {
    // Both files exist and the JSON is good, so load() gets as far as opening the password, which
    // was sealed with the first user's key.
    store_.load();
    ADD_FAILURE();
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(),
                 "Mot de passe enregistre illisible: il a ete protege par un autre utilisateur ou il est endommage");
  }
  // The failure must not lead to a new key or rewritten files: with the first user's folder back
  // in place, the saved password has to open again.
  EXPECT_EQ(platform::read_file(master_key_path()), other_key);
  EXPECT_EQ(platform::read_file(store_.credentials_path()), credentials);
  EXPECT_EQ(platform::read_file(store_.config_path()), config);
}

}  // namespace
}  // namespace kelvoran_trading::config
