/*
 * Drives a trade scenario store against real files in a temporary folder and checks both what its
 * queries answer and the bytes it leaves behind. Scenarios sit in a JSON document plus a log of
 * later changes that a fold merges into it; events go to a JSONL journal with one row per line.
 * Tests write through the store, or change the files behind its back, then read again to see what
 * is noticed, refused or repaired. The fixture builds a new folder and store for each test, so
 * tests don't depend on one another's order.
 */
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
// before it. Destruction runs in reverse, so the store goes before its folder.
class ScenarioStoreTest : public ::testing::Test {
 protected:
  testing::TemporaryFolder folder;
  // Shared with the store and with the extra stores some tests open. Nothing in these tests
  // advances it, which is why expected texts can hold the fixed time 2026-01-05T12:00:00Z.
  std::shared_ptr<testing::ManualClock> clock = std::make_shared<testing::ManualClock>();
  TradeScenarioStore store{folder.path(), clock};

  // Starts from the common BUY fields and changes only the identifier and the status. A PositionId
  // holds an integer or a text, so 42 and "42" are different identifiers here even though they
  // share one key.
  TradeScenario scenario(PositionId id, std::string status = "OPEN") {
    TradeScenarioFields fields = buy_fields();
    fields.position_id = std::move(id);
    fields.status = std::move(status);
    return TradeScenario(std::move(fields), *clock);
  }
  std::vector<std::string> keys() {
    std::vector<std::string> out;
    for (const auto& s : store.load_all()) out.push_back(s.position_key());
    return out;
  }
  // Needs a text "event" in each journal row, since get throws on another type. Tests that write
  // rows without one ask journal_events directly.
  std::vector<std::string> events() {
    std::vector<std::string> out;
    for (const auto& row : store.journal_events()) out.push_back((*row)["event"].get<std::string>());
    return out;
  }
  // Stands for a writer outside the store. Binary mode keeps "\n" as a single byte on any
  // platform, and the temporary stream closes at the end of the statement, so the bytes are in the
  // file before the next store call. A missing file is created.
  static void append_raw(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::app) << bytes;
  }
  // Directory iteration has no specified order, so the names are sorted to compare with a fixed
  // list.
  std::vector<std::string> folder_entries() {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(folder.path())) out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
};

// A root ending in .json, whatever its case, is taken as the scenarios file itself and its parent
// becomes the folder, which is created if missing. Any other root is a folder that gets the
// default file names.
TEST_F(ScenarioStoreTest, JsonRootNamesTheScenariosFile) {
  const TradeScenarioStore named(folder.path() / "sub" / "Trades.JSON", clock);
  EXPECT_EQ(named.scenarios_path(), folder.path() / "sub" / "Trades.JSON");
  EXPECT_EQ(named.journal_path(), folder.path() / "sub" / "trade_journal.jsonl");
  EXPECT_TRUE(fs::is_directory(folder.path() / "sub"));
  EXPECT_EQ(store.scenarios_path(), folder.path() / "trade_scenarios.json");
}

TEST_F(ScenarioStoreTest, KeysAreIdentifierTextsInFirstStoredOrder) {
  store.save(scenario(std::int64_t{42}));
  // Saved under the integer 42 and found by the text "42": lookup goes by key text, while the
  // stored identifier keeps its integer kind.
  ASSERT_TRUE(store.get(std::string("42")).has_value());
  EXPECT_EQ(store.get(std::string("42"))->position_id(), PositionId(std::int64_t{42}));

  store.save(scenario(std::string("B")));
  // Saving an existing key replaces the scenario but keeps its place, so 42 stays ahead of B.
  store.save(scenario(std::int64_t{42}, "CLOSED"));
  EXPECT_EQ(keys(), (std::vector<std::string>{"42", "B"}));
  EXPECT_EQ(store.get(std::int64_t{42})->status(), "CLOSED");

  // Deleting gives up the place as well: the same identifier saved afterwards goes to the end,
  // turning 42, B into B, 42.
  EXPECT_TRUE(store.delete_scenario(std::int64_t{42}, "MANUAL"));
  store.save(scenario(std::int64_t{42}));
  EXPECT_EQ(keys(), (std::vector<std::string>{"B", "42"}));

  const std::size_t rows = store.journal_events().size();
  // Deleting an unknown key returns false and must leave no journal row, or the journal would
  // report a removal that did not happen.
  EXPECT_FALSE(store.delete_scenario(std::string("nothing")));
  EXPECT_EQ(store.journal_events().size(), rows);
  const auto removed = store.journal_events("SCENARIO_REMOVED");
  ASSERT_EQ(removed.size(), 1u);
  // The removal row carries the identifier in its original kind, the number 42 and not the text
  // "42".
  EXPECT_EQ((*removed[0])["position_id"], 42);
  EXPECT_EQ((*removed[0])["reason"], "MANUAL");
}

TEST_F(ScenarioStoreTest, FilesHaveTheirExactLayout) {
  TradeScenarioFields fields = buy_fields();
  fields.symbol = "Indice été";
  store.save(TradeScenario(fields, *clock));
  const std::string change = platform::read_file(store.change_log_path());
  EXPECT_EQ(store.change_log_path(), folder.path() / "trade_scenarios.changes.jsonl");
  // rfind with position 0 can only match at the start, so a result of 0 means "begins with". The
  // same idiom is used for the document and the journal below.
  EXPECT_EQ(change.rfind(R"({"sequence":1,"saved":[{"position_id":42,"symbol":"Indice été",)", 0), 0u);
  EXPECT_EQ(std::count(change.begin(), change.end(), '\n'), 1);

  // Before the fold the save exists only as one line in the change log. The fold writes the whole
  // document, records in change_sequence the last change it includes, and empties the log without
  // removing it.
  store.fold();
  const std::string document = platform::read_file(store.scenarios_path());
  EXPECT_EQ(document.rfind("{\n  \"schema_version\": 1,\n  \"updated_at\": \"2026-01-05T12:00:00Z\",\n"
                          "  \"scenarios\": [\n    {\n      \"position_id\": 42,\n      \"symbol\": ",
                          0),
            0u);
  EXPECT_NE(document.find("\"symbol\": \"Indice été\""), std::string::npos);
  EXPECT_NE(document.find("\"take_profits\": [],\n"), std::string::npos);
  EXPECT_NE(document.find("  ],\n  \"change_sequence\": 1\n}"), std::string::npos);
  EXPECT_TRUE(platform::read_file(store.change_log_path()).empty());

  const std::string journal = platform::read_file(store.journal_path());
  EXPECT_EQ(journal.rfind(R"({"timestamp":"2026-01-05T12:00:00Z","event":"SCENARIO_SAVED","position_id":42,)"
                          R"("status":"OPEN","scenario":{"position_id":42,"symbol":"Indice été",)", 0), 0u);
  EXPECT_EQ(journal.back(), '\n');
  // Still one row after the save and the fold: folding is housekeeping and is not journaled.
  EXPECT_EQ(std::count(journal.begin(), journal.end(), '\n'), 1);
  // The list is exact, so a temporary file left behind by the rewrite would fail here.
  EXPECT_EQ(folder_entries(), (std::vector<std::string>{"trade_journal.jsonl", "trade_scenarios.changes.jsonl",
                                                        "trade_scenarios.json"}));
}

// An unreadable document must stop writes as well as reads. If a save treated it as empty, the
// next rewrite would destroy content that might still be recovered by hand.
TEST_F(ScenarioStoreTest, DamagedScenariosFileIsNeverOverwritten) {
  store.save(scenario(std::int64_t{1}));
  const std::string damaged = "{\"scenarios\": [ not json";
  std::ofstream(store.scenarios_path(), std::ios::trunc) << damaged;

  test::expect_unreadable_scenarios([&] { store.load_all(); });
  test::expect_unreadable_scenarios([&] { store.save(scenario(std::int64_t{2})); });
  test::expect_unreadable_scenarios([&] { store.delete_scenario(std::int64_t{1}); });
  EXPECT_EQ(platform::read_file(store.scenarios_path()), damaged);

  // One invalid row damages the document as well.
  std::ofstream(store.scenarios_path(), std::ios::trunc)
      << R"({"scenarios": [{"position_id": 3, "symbol": "X", "direction": "BUY", "entry_price": 1, "initial_stop_loss": 2}]})";
  // The row is well-formed JSON but breaks a scenario rule: a BUY entered at 1 cannot have its
  // stop at 2. The whole document is refused, not just that row.
  test::expect_unreadable_scenarios([&] { store.get(std::int64_t{3}); });
}

TEST_F(ScenarioStoreTest, ReadsBareArraysAndLetsLaterRowsWin) {
  json first = scenario(std::int64_t{5}).to_dict();
  json second = scenario(std::int64_t{6}).to_dict();
  json again = scenario(std::int64_t{5}, "CLOSED").to_dict();
  // The document may be a plain array without the usual wrapper. The third row repeats key 5, so
  // it replaces the content of the first row but keeps its position: the keys are 5, 6 and the
  // status of 5 is CLOSED.
  std::ofstream(store.scenarios_path()) << json::array({first, second, again}).dump();
  EXPECT_EQ(keys(), (std::vector<std::string>{"5", "6"}));
  EXPECT_EQ(store.get(std::int64_t{5})->status(), "CLOSED");
  // A valid object without a "scenarios" entry means no scenarios, unlike the damaged text of the
  // previous test.
  std::ofstream(store.scenarios_path(), std::ios::trunc) << R"({"schema_version": 1})";
  EXPECT_TRUE(store.load_all().empty());
}

TEST_F(ScenarioStoreTest, KeptScenariosFollowTheFile) {
  // SavedRow::SKIP stores the scenarios without adding a journal row.
  store.save_many({scenario(std::int64_t{1}), scenario(std::int64_t{2})}, SavedRow::SKIP);
  EXPECT_TRUE(store.journal_events().empty());
  const auto kept = store.scenarios();
  EXPECT_EQ(store.scenarios(), kept);  // unchanged file: the same parsed scenarios

  TradeScenarioStore other(folder.path(), clock);  // another writer on the same folder
  other.save(scenario(std::int64_t{2}, "CLOSED"), SavedRow::SKIP);
  // The other store's save went to the change log, so this store has to look at the log and not
  // only at the document.
  EXPECT_EQ(store.get(std::int64_t{2})->status(), "CLOSED");
  // The fold moves the change from the log into the document. A reader that noticed only one of
  // the two files changing would lose CLOSED or keep stale content.
  other.fold();
  EXPECT_EQ(store.get(std::int64_t{2})->status(), "CLOSED");
  EXPECT_EQ(keys(), (std::vector<std::string>{"1", "2"}));

  // A document that includes every change so far replaces them all.
  std::ofstream(store.scenarios_path(), std::ios::trunc)
      << json{{"scenarios", {scenario(std::int64_t{3}).to_dict()}}, {"change_sequence", 2}}.dump();
  // The new document claims change 2, the last one written, so neither earlier save is applied on
  // top and scenarios 1 and 2 disappear.
  EXPECT_EQ(keys(), (std::vector<std::string>{"3"}));
  fs::remove(store.scenarios_path());
  EXPECT_TRUE(store.load_all().empty());
}

TEST_F(ScenarioStoreTest, ASoleWriterReadsBackItsOwnChangesWithoutCheckingTheFiles) {
  // Works in its own subfolder, so the fixture's store does not write to the same files and the
  // promise of a sole writer holds.
  TradeScenarioStore sole(folder.path() / "sole", clock, "trade_scenarios.json", "trade_journal.jsonl",
                          FileWriters::sole);
  sole.save(scenario(std::int64_t{1}), SavedRow::SKIP);
  sole.append_journal("EARLY_EXIT_SIMULATION",
                      {{"position_id", 1}, {"action", "CLOSE"}, {"simulated_profit", -2.0}});
  // The row holds the number 1 and the query uses the text "1"; simulations are matched by key
  // text, as scenarios are.
  EXPECT_TRUE(sole.simulation_of("1").first_early_exit);
  sole.save(scenario(std::int64_t{1}, "CLOSED"), SavedRow::SKIP);
  sole.record_simulation_result({std::int64_t{1}, -4.0, -2.0});
  EXPECT_EQ(sole.get(std::int64_t{1})->status(), "CLOSED");
  EXPECT_TRUE(sole.simulation_of("1").settled);

  // What no one else may do is not looked for: a change from outside stays unseen until its own
  // next write (the shared store of the test above sees it at once).
  std::ofstream(sole.scenarios_path(), std::ios::trunc) << json::array().dump();
  EXPECT_EQ(sole.get(std::int64_t{1})->status(), "CLOSED");
}

// A Pass makes the store check its files once and then answer from that view until the Pass is
// destroyed, so one round of work sees consistent data. The inner braces are essential: they end
// the pass before the last checks.
TEST_F(ScenarioStoreTest, APassLooksOnceAndTheOperationAfterItSeesChangesMadeMeanwhile) {
  store.save(scenario(std::int64_t{1}));
  {
    const TradeScenarioStore::Pass pass(store);
    EXPECT_TRUE(store.get(std::int64_t{1}));
    EXPECT_FALSE(store.simulation_of("2").first_early_exit);
    // From outside, during the pass: not looked for again until it ends.
    std::ofstream(store.scenarios_path(), std::ios::trunc)
        << json{{"scenarios", {scenario(std::int64_t{9}).to_dict()}}}.dump();
    append_raw(store.journal_path(), "{\"event\":\"EARLY_EXIT_SIMULATION\",\"position_id\":2,\"action\":\"CLOSE\"}\n");
    // The document on disk already holds scenario 9, yet within the pass the store still answers
    // from its first look.
    EXPECT_FALSE(store.get(std::int64_t{9}));
    EXPECT_FALSE(store.simulation_of("2").first_early_exit);
    // Its own changes and rows are seen within the pass.
    store.save(scenario(std::int64_t{1}, "CLOSED"), SavedRow::SKIP);
    EXPECT_EQ(store.get(std::int64_t{1})->status(), "CLOSED");
    store.append_journal("EARLY_EXIT_SIMULATION", {{"position_id", 3}, {"action", "CLOSE"}});
    EXPECT_TRUE(store.simulation_of("3").first_early_exit);
  }
  // The outside document has no change_sequence, so the saves of scenario 1 in the log still apply
  // over it. Both 9 and 1 are therefore present.
  EXPECT_TRUE(store.get(std::int64_t{9}));
  EXPECT_EQ(store.get(std::int64_t{1})->status(), "CLOSED");  // the log's changes on the new document
  // The store appended its row for position 3 after the outside row for 2. Its index must still
  // pick up that earlier row once the pass is over.
  EXPECT_TRUE(store.simulation_of("2").first_early_exit);
}

TEST_F(ScenarioStoreTest, SimulationOfAPositionFollowsTheJournal) {
  // Takes the identifier as json so that one position can be written both as the number 7 and as
  // the text "7".
  const auto early_exit = [&](json position_id, const char* action, double profit) {
    store.append_journal("EARLY_EXIT_SIMULATION",
                         {{"position_id", position_id}, {"action", action}, {"simulated_profit", profit}});
  };
  early_exit(7, "HOLD", -1.0);
  // HOLD closes nothing, so it does not count as an early exit.
  EXPECT_FALSE(store.simulation_of("7").first_early_exit);
  early_exit(7, "REDUCE", -12.0);
  early_exit("7", "CLOSE", -20.0);
  early_exit(8, "CLOSE", 5.0);
  const PositionSimulation seven = store.simulation_of("7");
  EXPECT_FALSE(seven.settled);
  ASSERT_TRUE(seven.first_early_exit);
  // REDUCE counts as an early exit just like CLOSE, and the first one is kept: -12 from the first,
  // not -20 from the later CLOSE.
  EXPECT_EQ((*seven.first_early_exit)["simulated_profit"], -12.0);

  // The version lets a caller reuse an earlier answer while the number is unchanged. It must move
  // when a simulation answer may differ, and here it stays put for a row that cannot affect one.
  const std::uint64_t version = store.simulation_version();
  store.append_journal("POSITION_MANAGEMENT_CHECK", {{"position_id", 7}});
  EXPECT_EQ(store.simulation_version(), version);  // nothing it answers can have changed
  store.record_simulation_result({std::string("7"), -40.0, -12.0});
  EXPECT_NE(store.simulation_version(), version);
  EXPECT_TRUE(store.simulation_of("7").settled);
  EXPECT_FALSE(store.simulation_of("8").settled);

  // The journal replaced by another file: the index starts again.
  const std::uint64_t before_removal = store.simulation_version();
  fs::remove(store.journal_path());
  EXPECT_FALSE(store.simulation_of("7").settled);
  EXPECT_FALSE(store.simulation_of("7").first_early_exit);
  // Losing the journal changes the answers too, so the version must differ from the one before the
  // removal; otherwise a reused answer would still call position 7 settled.
  EXPECT_NE(store.simulation_version(), before_removal);
  store.record_simulation_result({std::int64_t{8}, 1.0, 5.0});
  EXPECT_TRUE(store.simulation_of("8").settled);
}

TEST_F(ScenarioStoreTest, RestoreKeepsOpenScenariosOfTheGivenPositions) {
  store.save_many({scenario(std::int64_t{7}, "CLOSED"), scenario(std::string("8")), scenario(std::int64_t{9})});
  // The identifiers are given in the opposite kinds to those stored. "7" matches the stored 7,
  // which is dropped as CLOSED; 8 matches the stored "8"; 9 is open but not asked for. One
  // scenario remains.
  const auto restored = restore_trade_scenarios(store, std::vector<PositionId>{std::int64_t{8}, std::string("7")});
  ASSERT_EQ(restored.size(), 1u);
  EXPECT_EQ(restored[0].position_key(), "8");
  // Without a list of positions, both open scenarios, "8" and 9, come back. Each restore adds its
  // own journal row, hence two rows below.
  EXPECT_EQ(store.restore().size(), 2u);
  const auto rows = store.journal_events("SCENARIOS_RESTORED");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ((*rows[0])["position_ids"], json::array({"8"}));
  // One save_many gives one row for the whole batch, with each identifier in its own kind.
  EXPECT_EQ((*store.journal_events("SCENARIOS_SAVED")[0])["position_ids"], json::parse(R"([7, "8", 9])"));
}

TEST_F(ScenarioStoreTest, ManagementPlanAndSimulationRows) {
  const TradeScenario s = scenario(std::int64_t{11});
  const InvalidationResult invalidation(true, "MEDIUM", "MULTIPLE_OPPOSITE_SIGNALS", 2, "REDUCE", {"A", "B"},
                                        clock->utc_now() + std::chrono::microseconds(5));
  store.record_management_plan({s, invalidation, "REDUCE", "MULTIPLE_OPPOSITE_SIGNALS", 0.25, 98.0, 0.5, true});
  // Recording the plan also stores the scenario, but the journal gets only the plan row and no
  // SCENARIO_SAVED beside it.
  EXPECT_EQ(events(), (std::vector<std::string>{"MANAGEMENT_PLAN"}));
  EXPECT_TRUE(store.get(std::int64_t{11}).has_value());
  const auto plan_row = *store.journal_events("MANAGEMENT_PLAN")[0];
  EXPECT_EQ(plan_row["invalidation"]["detected_at"], "2026-01-05T12:00:00.000005Z");
  EXPECT_EQ(plan_row["partial_close_fraction"], 0.5);

  const SimulationTradeResult result{std::int64_t{11}, -40.0, -12.0, "HARD_STOP_LOSS", "EARLY_EXIT", true, false};
  store.record_simulation_result(result);
  // Recording the same result twice is deliberate: rows are not merged. Each saves -12 - (-40) =
  // 28, so the report gives 56 and two hard stops avoided.
  store.record_simulation_result(result);
  const SimulationReport report = store.simulation_report();
  EXPECT_EQ(report.trades.size(), 2u);
  EXPECT_DOUBLE_EQ(report.amount_saved, 56.0);
  EXPECT_EQ(report.hard_stops_avoided, 2);
}

TEST_F(ScenarioStoreTest, JournalSkipsBlankLinesAndFailsOnAMalformedCompleteLine) {
  append_raw(store.journal_path(), "{\"event\":\"A\"}\n   \n{\"event\":\"B\"}\n");
  EXPECT_EQ(events(), (std::vector<std::string>{"A", "B"}));
  // The object is not closed but the line is, so it counts as damage and not as an unfinished
  // write. It fails even a query for A, an event that this line does not name.
  append_raw(store.journal_path(), "{\"event\":\"C\"\n");
  try {
    store.journal_events("A");
    FAIL() << "expected ScenarioStoreError";
  } catch (const ScenarioStoreError& error) {
    EXPECT_EQ(std::string(error.what()).rfind("Journal JSONL invalide: ", 0), 0u) << error.what();
  }
  EXPECT_THROW(store.simulation_report(), ScenarioStoreError);
  store.append_journal("STILL_APPENDS");  // appending still works
  EXPECT_THROW(store.journal_events(), ScenarioStoreError);
}

TEST_F(ScenarioStoreTest, OnlyTheTopLevelTextEventNamesARow) {
  // Three rows: a nested "event" does not name its row, a numeric one gives no name but the row
  // still counts in the full list, and with a repeated key the last value wins, so the third is C.
  append_raw(store.journal_path(),
             "{\"nested\":{\"event\":\"A\"},\"event\":\"B\"}\n{\"event\":7}\n{\"event\":\"A\",\"event\":\"C\"}\n");
  EXPECT_TRUE(store.journal_events("A").empty());
  EXPECT_EQ(store.journal_events("B").size(), 1u);
  EXPECT_EQ(store.journal_events("C").size(), 1u);
  EXPECT_EQ(store.journal_events().size(), 3u);
  // Valid JSON, but an array is not a row, so the journal is refused.
  append_raw(store.journal_path(), "[\"event\", \"B\"]\n");
  EXPECT_THROW(store.journal_events("B"), ScenarioStoreError);
}

// Rows in the writer's form are located by their prefix; the event found must be the one a parse
// gives, and anything the prefix cannot settle goes through the full scan.
TEST_F(ScenarioStoreTest, RowsInTheWritersFormAreIndexedByTheirPrefixAsAParseWould) {
  const std::string head = R"({"timestamp":"2026-01-05T12:00:00Z","event":)";
  append_raw(store.journal_path(),
             head +
                 R"("A","n":1})"
                 "\n" +  // the usual row
                 head +
                 R"("A","nested":{"event":"B"}})"
                 "\n" +  // a second key: full scan
                 head +
                 R"("A","event":"C"})"
                 "\n" +  // a repeated key wins
                 head +
                 R"("A\u0042"})"
                 "\n" +  // an escaped name
                 R"({"timestamp":"2026-01-05T12:00:00Z", "event":"A"})"
                 "\n");  // another spacing
  EXPECT_EQ(events(), (std::vector<std::string>{"A", "A", "C", "AB", "A"}));
  // These are the first, second and last rows. The third begins like an A row but ends as C, which
  // a reader stopping at the prefix would get wrong.
  EXPECT_EQ(store.journal_events("A").size(), 3u);
  EXPECT_EQ(store.journal_events("C").size(), 1u);
  EXPECT_EQ(store.journal_events("AB").size(), 1u);

  // A damaged row of the writer's form fails the queries that read it, not those of other events.
  append_raw(store.journal_path(), head + R"("D","n":tru})"
                                          "\n");
  EXPECT_EQ(store.journal_events("A").size(), 3u);
  EXPECT_THROW(store.journal_events("D"), ScenarioStoreError);
  EXPECT_THROW(store.journal_events(), ScenarioStoreError);
}

TEST_F(ScenarioStoreTest, TornLastLineIsSkippedAndTheNextAppendIsIntact) {
  store.record_simulation_result({std::int64_t{1}, -10.0, -5.0});
  // Without a final newline the row counts as an interrupted write, so reads skip it instead of
  // failing.
  append_raw(store.journal_path(), R"({"timestamp":"2026-01-05T12:00:00Z","event":"SIMULATION_RES)");
  EXPECT_EQ(store.simulation_report().trades.size(), 1u);
  EXPECT_EQ(events(), (std::vector<std::string>{"SIMULATION_RESULT"}));

  store.record_simulation_result({std::int64_t{2}, -20.0, -5.0});
  EXPECT_EQ(store.simulation_report().trades.size(), 2u);
  const std::string journal = platform::read_file(store.journal_path());
  // The append must cut the torn tail first. Writing straight after it would join both texts into
  // one complete but malformed line, which makes later reads fail.
  EXPECT_EQ(std::count(journal.begin(), journal.end(), '\n'), 2);
  std::size_t mentions = 0;
  // The searched text also begins SIMULATION_RESULT, so each whole row is found once; a surviving
  // fragment would make the count 3.
  for (auto at = journal.find("SIMULATION_RES"); at != std::string::npos; at = journal.find("SIMULATION_RES", at + 1))
    ++mentions;
  EXPECT_EQ(mentions, 2u);  // the torn fragment is gone

  // A journal made only of a torn line.
  fs::remove(store.journal_path());
  append_raw(store.journal_path(), "{\"event\":");
  EXPECT_TRUE(store.journal_events().empty());
  store.append_journal("FIRST");
  EXPECT_EQ(events(), (std::vector<std::string>{"FIRST"}));
}

// The store's own rows are indexed as it writes them: rows from outside before or after them,
// and an unfinished line cut before one, must still read as a fresh read of the file gives them.
TEST_F(ScenarioStoreTest, RowsTheStoreAppendsReadBackAmongRowsWrittenOutside) {
  const auto numbers = [&] {
    std::vector<int> out;
    for (const auto& row : store.journal_events("A")) out.push_back((*row)["n"].get<int>());
    return out;
  };
  store.append_journal("A", {{"n", 1}});
  EXPECT_EQ(numbers(), (std::vector<int>{1}));
  store.append_journal("A", {{"n", 2}});
  append_raw(store.journal_path(), "{\"event\":\"A\",\"n\":3}\n");
  EXPECT_EQ(numbers(), (std::vector<int>{1, 2, 3}));
  append_raw(store.journal_path(), "{\"event\":\"A\",\"n\":4}\n");
  // Row 4 came from outside and has not been read when the store appends 5. Indexing only its own
  // row would lose 4 or place it wrongly.
  store.append_journal("A", {{"n", 5}});
  EXPECT_EQ(numbers(), (std::vector<int>{1, 2, 3, 4, 5}));
  append_raw(store.journal_path(), "{\"event\":\"A\",\"n\"");  // a crash in the middle of a row
  store.append_journal("A", {{"n", 6}});
  EXPECT_EQ(numbers(), (std::vector<int>{1, 2, 3, 4, 5, 6}));
  // The number 6 is only in "n". Rows belong to a position through their position_id, and these
  // have none.
  EXPECT_EQ(store.journal_rows_of(std::int64_t{6}).size(), 0u);
}

TEST_F(ScenarioStoreTest, JournalIndexSeesChangesMadeOutsideTheStore) {
  store.append_journal("A", {{"n", 1}});
  store.append_journal("B", {{"n", 2}});
  // This query makes the store index the journal, so the steps below test an index that already
  // exists.
  EXPECT_EQ(store.journal_events("A").size(), 1u);

  append_raw(store.journal_path(), "{\"event\":\"A\",\"n\":3}\n");  // grows outside the store
  EXPECT_EQ(store.journal_events("A").size(), 2u);

  // Replaced by a shorter file: rebuilt.
  const fs::path replacement = folder.path() / "replacement.jsonl";
  append_raw(replacement, "{\"event\":\"B\",\"n\":9}\n");
  fs::rename(replacement, store.journal_path());
  EXPECT_TRUE(store.journal_events("A").empty());
  ASSERT_EQ(store.journal_events("B").size(), 1u);
  EXPECT_EQ((*store.journal_events("B")[0])["n"], 9);

  // Rewritten in place with the same length and another last row.
  std::ofstream(store.journal_path(), std::ios::trunc) << "{\"event\":\"A\",\"n\":8}\n";
  EXPECT_EQ(store.journal_events("B").size(), 0u);
  EXPECT_EQ((*store.journal_events("A")[0])["n"], 8);

  fs::remove(store.journal_path());
  EXPECT_TRUE(store.journal_events().empty());
}

}  // namespace
}  // namespace kelvoran_trading::management
