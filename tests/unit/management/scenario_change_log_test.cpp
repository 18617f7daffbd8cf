// The scenarios kept as a document and a change log: what a fresh store reads back after changes,
// folds, crashes and damage.
#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "scenario_fixtures.hpp"
#include "platform/files.hpp"
#include "support/temporary_folder.hpp"

namespace kelvoran_trading::management {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::buy_fields;

// Member order matters: the store is built from the folder and the clock, so both must be declared
// before it. Destruction runs the other way, so the folder outlives the store that uses it.
class ScenarioChangeLogTest : public ::testing::Test {
 protected:
  testing::TemporaryFolder folder;
  std::shared_ptr<testing::ManualClock> clock = std::make_shared<testing::ManualClock>();
  TradeScenarioStore store{folder.path(), clock};

  // Only the current stop varies; the initial stop stays at 98.0. Tests use the stop and status to
  // tell successive versions of one id apart.
  TradeScenario scenario(std::int64_t id, std::string status = "OPEN", double stop = 98.0) {
    TradeScenarioFields fields = buy_fields();
    fields.position_id = id;
    fields.status = std::move(status);
    fields.current_stop_loss = stop;
    return TradeScenario(std::move(fields), *clock);
  }
  // What a store opened afresh on the folder reads: each key with its status and stop.
  std::vector<std::string> fresh_reading() {
    // A new store is opened on each call, so the result comes from the files and not from anything
    // `store` holds in memory. Dumping the stop through json gives "98.0" with its decimal, the
    // form the expected strings use.
    std::vector<std::string> out;
    for (const auto& stored : TradeScenarioStore(folder.path(), clock).load_all())
      out.push_back(stored.position_key() + " " + stored.status() + " " + json(*stored.current_stop_loss()).dump());
    return out;
  }
  // One change is one JSON object on one line, ended by a newline. `saved` is an array because a
  // single change can carry several scenarios.
  std::string log_line(std::uint64_t sequence, const TradeScenario& saved) {
    return json{{"sequence", sequence}, {"saved", {saved.to_dict()}}}.dump() + "\n";
  }
  // The temporary stream is closed at the end of the statement, so the bytes are in the file
  // before the next read.
  static void write(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::trunc) << bytes; }
  static void append(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::app) << bytes; }
};

TEST_F(ScenarioChangeLogTest, ChangesReadBackInFirstStoredOrderBeforeAndAfterFolds) {
  store.save(scenario(1));
  store.save(scenario(2));
  // Saving a known key replaces its value but keeps its place, so scenario 1 still comes first.
  store.save(scenario(1, "CLOSED", 99.0));
  const std::vector<std::string> three = {"1 CLOSED 99.0", "2 OPEN 98.0"};
  EXPECT_EQ(fresh_reading(), three);
  store.fold();
  EXPECT_EQ(fresh_reading(), three);

  // Deleting gives up the place: when 1 is saved again below, it comes after 2 and 3.
  ASSERT_TRUE(store.delete_scenario(std::int64_t{1}));
  store.save_many({scenario(3), scenario(1)});
  const std::vector<std::string> after = {"2 OPEN 98.0", "3 OPEN 98.0", "1 OPEN 98.0"};
  EXPECT_EQ(fresh_reading(), after);
  store.fold();
  EXPECT_EQ(fresh_reading(), after);
  // Three saves, one deletion and one `save_many` make five changes. Saving several scenarios
  // together takes one number, and folding takes none.
  EXPECT_EQ(json::parse(platform::read_file(store.scenarios_path()))["change_sequence"], 5);
  store.fold();  // nothing left to fold
  EXPECT_EQ(fresh_reading(), after);
}

// A crash after a fold put its document in place and before the log was emptied leaves the lines
// the document already includes: they are skipped, the later one applied.
TEST_F(ScenarioChangeLogTest, LinesTheDocumentIncludesAreSkipped) {
  write(store.scenarios_path(),
        json{{"scenarios", {scenario(1, "OPEN", 97.0).to_dict()}}, {"change_sequence", 2}}.dump(2));
  write(store.change_log_path(),
        log_line(1, scenario(1, "OPEN", 90.0)) + log_line(2, scenario(1, "OPEN", 97.0)) + log_line(3, scenario(2)));
  EXPECT_EQ(fresh_reading(), (std::vector<std::string>{"1 OPEN 97.0", "2 OPEN 98.0"}));
  store.save(scenario(2, "CLOSED"));
  EXPECT_EQ(fresh_reading(), (std::vector<std::string>{"1 OPEN 97.0", "2 CLOSED 98.0"}));
}

TEST_F(ScenarioChangeLogTest, ADamagedLogFailsEveryReadAndChangeAndStaysAsItIs) {
  // Each damaged line ends with a newline, so none can pass for an unfinished last write. The
  // second case jumps from change 1 to change 3, which must be refused because a lost change could
  // not be noticed otherwise.
  const struct {
    const char* name;
    std::string log;
  } cases[] = {
      {"not json", log_line(1, scenario(1)) + "{\"sequence\":2,\"saved\":[\n" + log_line(3, scenario(3))},
      {"a change missing", log_line(1, scenario(1)) + log_line(3, scenario(3))},
      {"an invalid scenario", "{\"sequence\":1,\"saved\":[{\"position_id\":1,\"symbol\":\"X\"}]}\n"},
      {"a change of no kind", "{\"sequence\":1}\n"},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.name);
    // The same store meets each log in turn, so it must notice that the file was replaced beneath
    // it.
    write(store.change_log_path(), item.log);
    test::expect_unreadable_scenarios([&] { store.load_all(); });
    test::expect_unreadable_scenarios([&] { store.get(std::int64_t{1}); });
    test::expect_unreadable_scenarios([&] { store.save(scenario(4)); });
    test::expect_unreadable_scenarios([&] { store.save_many({scenario(5)}); });
    test::expect_unreadable_scenarios([&] { store.delete_scenario(std::int64_t{1}); });
    test::expect_unreadable_scenarios([&] { store.fold(); });
    // Even a full replacement, which does not need the old contents, is refused while the log
    // cannot be read.
    test::expect_unreadable_scenarios([&] { store._write(ScenarioMap{}); });
    // The log must be byte for byte what was written, and no document may appear, so a refused
    // operation leaves the evidence of the damage untouched.
    EXPECT_EQ(platform::read_file(store.change_log_path()), item.log);
    EXPECT_FALSE(fs::exists(store.scenarios_path()));
  }
}

TEST_F(ScenarioChangeLogTest, AnUnfinishedLastChangeIsIgnoredThenCutAway) {
  store.save(scenario(1));
  const std::string torn = log_line(2, scenario(2));
  // Half a line with no newline at its end, as an interrupted append leaves it.
  append(store.change_log_path(), torn.substr(0, torn.size() / 2));
  EXPECT_EQ(fresh_reading(), (std::vector<std::string>{"1 OPEN 98.0"}));
  store.save(scenario(3));
  const std::string log = platform::read_file(store.change_log_path());
  // Two newlines stand for the changes that saved 1 and 3. Had the half line stayed, the new
  // change would have been joined to it and both would be unreadable.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2);
  EXPECT_EQ(log.find("\"position_id\":2"), std::string::npos);
  EXPECT_EQ(fresh_reading(), (std::vector<std::string>{"1 OPEN 98.0", "3 OPEN 98.0"}));
}

TEST_F(ScenarioChangeLogTest, TheSameScenarioAgainWritesNoChangeButItsJournalRow) {
  store.save(scenario(1));
  const auto size = fs::file_size(store.change_log_path());
  // An unchanged scenario adds nothing to the change log, yet this save still adds a journal row.
  // The `SKIP` call below adds neither, which leaves two rows: one from each plain save.
  store.save(scenario(1));
  store.save_many({scenario(1)}, SavedRow::SKIP);
  EXPECT_EQ(fs::file_size(store.change_log_path()), size);
  EXPECT_EQ(store.journal_events("SCENARIO_SAVED").size(), 2u);
}

TEST_F(ScenarioChangeLogTest, ADocumentOfTheFormerFormLoadsAndTakesChanges) {
  // As written before the change log: indented, no change number, no log beside it.
  write(store.scenarios_path(), json{{"schema_version", 1},
                                     {"updated_at", "2026-01-05T11:00:00Z"},
                                     {"scenarios", {scenario(7).to_dict(), scenario(8, "CLOSED").to_dict()}}}
                                    .dump(2));
  EXPECT_EQ(fresh_reading(), (std::vector<std::string>{"7 OPEN 98.0", "8 CLOSED 98.0"}));
  // Scenario 8 comes from the document and its change from the log; the merged reading keeps it in
  // second place.
  store.save(scenario(8, "OPEN", 99.0));
  store.save(scenario(9));
  const std::vector<std::string> expected = {"7 OPEN 98.0", "8 OPEN 99.0", "9 OPEN 98.0"};
  EXPECT_EQ(fresh_reading(), expected);
  store.fold();
  EXPECT_EQ(fresh_reading(), expected);
  // The fold must carry over scenario 7, which no change touched, as well as the two that were
  // saved.
  EXPECT_EQ(json::parse(platform::read_file(store.scenarios_path()))["scenarios"].size(), 3u);
}

TEST_F(ScenarioChangeLogTest, WriteReplacesEverythingAndEmptiesTheLog) {
  store.save(scenario(1));
  store.save(scenario(2));
  ScenarioMap replacement;
  // The map key has to be the scenario's own position key, here "5" for id 5.
  replacement.assign("5", scenario(5));
  store._write(replacement);
  // The log is emptied along with the replacement; old lines applied on top of the new document
  // would bring scenarios 1 and 2 back.
  EXPECT_TRUE(platform::read_file(store.change_log_path()).empty());
  EXPECT_EQ(fresh_reading(), (std::vector<std::string>{"5 OPEN 98.0"}));
  store.save(scenario(6));
  EXPECT_EQ(fresh_reading(), (std::vector<std::string>{"5 OPEN 98.0", "6 OPEN 98.0"}));
}

// A scratch store folds in line once its log outgrows both the document and the minimum.
TEST_F(ScenarioChangeLogTest, ASoleStoreFoldsWhenItsLogOutgrowsTheDocument) {
  // Uses its own subfolder, apart from the fixture's store. The file names are given because the
  // writer mode comes after them in the argument list.
  TradeScenarioStore sole(folder.path() / "sole", clock, "trade_scenarios.json", "trade_journal.jsonl",
                          FileWriters::sole);
  // Each save uses a new id, so this counts both the scenarios and the changes. The document does
  // not exist until the first fold, so its appearance ends the loop.
  std::int64_t saved = 0;
  while (!fs::exists(sole.scenarios_path())) sole.save(scenario(++saved), SavedRow::SKIP);
  // Not before the log held the minimum: some hundred changes of a kilobyte or two.
  EXPECT_GT(saved, 100);
  EXPECT_TRUE(platform::read_file(sole.change_log_path()).empty());
  const auto document = json::parse(platform::read_file(sole.scenarios_path()));
  // The fold happens within the save that triggers it and includes that change, so the document's
  // number equals the count and the log is left empty.
  EXPECT_EQ(document["change_sequence"], saved);
  EXPECT_EQ(document["scenarios"].size(), static_cast<std::size_t>(saved));
  // This change lands after the fold, so the reading below must combine document and log. Scenario
  // 1 keeps the first place with its new status, and the last id saved is still at the end.
  sole.save(scenario(1, "CLOSED"), SavedRow::SKIP);
  const auto read_back = TradeScenarioStore(folder.path() / "sole", clock).load_all();
  ASSERT_EQ(read_back.size(), static_cast<std::size_t>(saved));
  EXPECT_EQ(read_back.front().status(), "CLOSED");
  EXPECT_EQ(read_back.back().position_key(), std::to_string(saved));
}

}  // namespace
}  // namespace kelvoran_trading::management
