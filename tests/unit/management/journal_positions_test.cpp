// Journal rows by position: a row names a position by its "position_id", by its "result" object's
// "position_id", or in its "position_ids" array, each by the identifier's text; the rows answered are
// those of a fresh read of the whole file, whatever form the rows are written in.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "scenario_fixtures.hpp"
#include "platform/json_text.hpp"
#include "support/temporary_folder.hpp"

namespace kelvoran_trading::management {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;

// The positions a parsed row names, by the rule of journal_file.hpp, from the row itself.
std::set<std::string> positions_named_by(const ordered_json& row) {
  std::set<std::string> keys;
  const auto add = [&](const ordered_json& value) {
    std::string key = position_id_text(position_id_from_json(value));
    if (!key.empty()) keys.insert(std::move(key));
  };
  if (const auto found = row.find("position_id"); found != row.end()) add(*found);
  if (const auto found = row.find("result"); found != row.end() && found->is_object())
    if (const auto inner = found->find("position_id"); inner != found->end()) add(*inner);
  if (const auto found = row.find("position_ids"); found != row.end() && found->is_array())
    for (const auto& listed : *found) add(listed);
  return keys;
}

// A fresh read of the whole file: every complete, non-blank line parsed, grouped by position.
std::map<std::string, std::vector<std::string>> rows_by_position_of(const fs::path& journal) {
  std::ifstream in(journal, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const std::string bytes = text.str();
  std::map<std::string, std::vector<std::string>> rows;
  std::size_t start = 0;
  for (std::size_t end = bytes.find('\n'); end != std::string::npos; end = bytes.find('\n', start)) {
    const std::string line = bytes.substr(start, end - start);
    start = end + 1;
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    const ordered_json row = ordered_json::parse(line);
    for (const auto& key : positions_named_by(row)) rows[key].push_back(row.dump());
  }
  return rows;
}

class JournalPositionsTest : public ::testing::Test {
 protected:
  testing::TemporaryFolder folder;
  std::shared_ptr<testing::ManualClock> clock = std::make_shared<testing::ManualClock>();
  TradeScenarioStore store{folder.path(), clock};

  static std::string head(const std::string& event) {
    return R"({"timestamp":"2026-01-05T12:00:00Z","event":")" + event + "\"";
  }
  void append_raw(const std::string& bytes) {
    std::ofstream(store.journal_path(), std::ios::binary | std::ios::app) << bytes;
  }
  std::vector<std::string> events_of(const PositionId& position_id) {
    std::vector<std::string> out;
    for (const auto& row : store.journal_rows_of(position_id))
      out.push_back((*row)["event"].get<std::string>());
    return out;
  }
  std::vector<std::string> texts_of(const TradeScenarioStore& reader, const std::string& key) {
    std::vector<std::string> out;
    for (const auto& row : reader.journal_rows_of(key)) out.push_back(row->dump());
    return out;
  }
  // Every position of a fresh read gets exactly its rows, from this store and from a fresh one; the
  // `unnamed` positions, which no row names, get none.
  void expect_rows_of_a_fresh_read(std::vector<std::string> unnamed = {}) {
    const auto expected = rows_by_position_of(store.journal_path());
    const TradeScenarioStore fresh(folder.path(), clock);
    for (const auto& [key, rows] : expected) {
      EXPECT_EQ(texts_of(store, key), rows) << "position " << key;
      EXPECT_EQ(texts_of(fresh, key), rows) << "position " << key << " (fresh store)";
    }
    unnamed.push_back("no such position");
    unnamed.push_back("");
    for (const auto& key : unnamed) {
      EXPECT_FALSE(expected.contains(key)) << "position " << key;
      EXPECT_TRUE(store.journal_rows_of(key).empty()) << "position " << key;
      EXPECT_TRUE(fresh.journal_rows_of(key).empty()) << "position " << key << " (fresh store)";
    }
  }
  TradeScenario scenario(PositionId id) {
    TradeScenarioFields fields = test::buy_fields();
    fields.position_id = std::move(id);
    return TradeScenario(std::move(fields), *clock);
  }
};

TEST_F(JournalPositionsTest, ARowNamesAPositionInThreeWays) {
  const InvalidationResult invalidation(false, "LOW", "NO_INVALIDATION", 0, "HOLD", {}, clock->utc_now());
  store.save(scenario(std::int64_t{42}));  // SCENARIO_SAVED: "position_id", and again inside "scenario"
  store.record_invalidation(scenario(std::int64_t{7}), invalidation);  // a "result" without position
  store.append(journal::PositionManagementCheck{std::int64_t{42}, "XAUUSD", "HOLD", "NO_INVALIDATION", 0.5,
                                                1.0, 0.0, 0.5, 0.0, 3.25, false});
  store.record_simulation_result({std::int64_t{42}, -40.0, -12.0});             // "result"."position_id"
  store.save_many({scenario(std::string("x-1")), scenario(std::int64_t{42})});  // "position_ids"
  store.restore(std::vector<PositionId>{std::int64_t{7}});  // SCENARIOS_RESTORED with an empty array

  EXPECT_EQ(events_of(std::int64_t{42}),
            (std::vector<std::string>{"SCENARIO_SAVED", "POSITION_MANAGEMENT_CHECK", "SIMULATION_RESULT",
                                      "SCENARIOS_SAVED"}));
  EXPECT_EQ(events_of(std::string("x-1")), (std::vector<std::string>{"SCENARIOS_SAVED"}));
  EXPECT_EQ(events_of(std::int64_t{7}), (std::vector<std::string>{"INVALIDATION_CHECK"}));
  EXPECT_TRUE(store.journal_rows_of(std::int64_t{8}).empty());
  // The rows are those of the journal, shared with no copy between two queries.
  const auto first = store.journal_rows_of(std::int64_t{42});
  const auto again = store.journal_rows_of(std::int64_t{42});
  ASSERT_EQ(first.size(), 4u);
  EXPECT_EQ(first[0], again[0]);
  EXPECT_EQ((*first[2])["result"]["actual_result"], -40.0);
  expect_rows_of_a_fresh_read();
}

TEST_F(JournalPositionsTest, ANumberAndItsTextAreOnePosition) {
  store.append_journal("POSITION_MANAGEMENT_CHECK", {{"position_id", 42}});
  store.append_journal("POSITION_MANAGEMENT_CHECK", {{"position_id", "42"}});
  store.record_simulation_result({std::string("42"), 1.0, 2.0});
  store.append(journal::ScenariosSaved{2, {std::string("42"), std::int64_t{9}}});
  const auto by_number = store.journal_rows_of(std::int64_t{42});
  ASSERT_EQ(by_number.size(), 4u);
  EXPECT_EQ((*by_number[0])["position_id"], 42);
  EXPECT_EQ((*by_number[1])["position_id"], "42");
  EXPECT_EQ(store.journal_rows_of(std::string("42")), by_number);
  EXPECT_EQ(store.journal_rows_of(std::string("9")).size(), 1u);
  EXPECT_EQ(store.journal_rows_of(std::int64_t{9}).size(), 1u);
  expect_rows_of_a_fresh_read();
}

TEST_F(JournalPositionsTest, AnAppendFromOutsideIsSeenByTheNextQuery) {
  store.append_journal("POSITION_MANAGEMENT_CHECK", {{"position_id", 5}, {"n", 1}});
  ASSERT_EQ(store.journal_rows_of(std::int64_t{5}).size(), 1u);  // now kept parsed

  append_raw(head("POSITION_MANAGEMENT_CHECK") + R"(,"position_id":5,"n":2})"
                                                 "\n");
  append_raw(R"({"n":3,"position_id":"5","event":"ELSEWHERE"})"
             "\n");                                // not in the writer's form
  TradeScenarioStore other(folder.path(), clock);  // another writer on the same folder
  other.record_simulation_result({std::int64_t{5}, 1.0, 2.0});
  EXPECT_EQ(events_of(std::int64_t{5}),
            (std::vector<std::string>{"POSITION_MANAGEMENT_CHECK", "POSITION_MANAGEMENT_CHECK", "ELSEWHERE",
                                      "SIMULATION_RESULT"}));
  // A torn last line is not a row yet; once completed, it is.
  append_raw(head("EARLY_EXIT_SIMULATION") + R"(,"position_id":5)");
  EXPECT_EQ(store.journal_rows_of(std::int64_t{5}).size(), 4u);
  append_raw(",\"action\":\"CLOSE\"}\n");
  EXPECT_EQ(store.journal_rows_of(std::int64_t{5}).size(), 5u);
  expect_rows_of_a_fresh_read();
}

TEST_F(JournalPositionsTest, AReplacedOrShrunkJournalIsIndexedAgain) {
  store.append_journal("A", {{"position_id", 1}, {"n", 1}});
  store.append_journal("A", {{"position_id", 2}, {"n", 2}});
  store.append_journal("A", {{"position_id", 1}, {"n", 3}});
  ASSERT_EQ(store.journal_rows_of(std::int64_t{1}).size(), 2u);

  // Replaced by another, shorter file.
  const fs::path replacement = folder.path() / "replacement.jsonl";
  std::ofstream(replacement, std::ios::binary) << head("B")
                                               << R"(,"position_ids":[2,1],"n":9})"
                                                  "\n";
  fs::rename(replacement, store.journal_path());
  const auto one = store.journal_rows_of(std::int64_t{1});
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ((*one[0])["n"], 9);
  EXPECT_EQ(store.journal_rows_of(std::int64_t{2}).size(), 1u);

  // Rewritten in place, shorter, then with the same length and another last row.
  std::ofstream(store.journal_path(), std::ios::binary | std::ios::trunc) << head("C")
                                                                          << R"(,"position_id":2})"
                                                                             "\n";
  EXPECT_TRUE(store.journal_rows_of(std::int64_t{1}).empty());
  EXPECT_EQ(events_of(std::int64_t{2}), (std::vector<std::string>{"C"}));
  std::ofstream(store.journal_path(), std::ios::binary | std::ios::trunc) << head("D")
                                                                          << R"(,"position_id":1})"
                                                                             "\n";
  EXPECT_TRUE(store.journal_rows_of(std::int64_t{2}).empty());
  EXPECT_EQ(events_of(std::int64_t{1}), (std::vector<std::string>{"D"}));

  fs::remove(store.journal_path());
  EXPECT_TRUE(store.journal_rows_of(std::int64_t{1}).empty());
  store.append_journal("E", {{"position_id", 1}});
  EXPECT_EQ(events_of(std::int64_t{1}), (std::vector<std::string>{"E"}));
}

TEST_F(JournalPositionsTest, DamagedLinesFailAsTheEventQueriesDo) {
  const auto expect_journal_error = [](const auto& query) {
    try {
      query();
      ADD_FAILURE() << "expected ScenarioStoreError";
    } catch (const ScenarioStoreError& error) {
      EXPECT_EQ(std::string(error.what()).rfind("Journal JSONL invalide: ", 0), 0u) << error.what();
    }
  };
  store.append_journal("A", {{"position_id", 7}});
  store.append_journal("A", {{"position_id", 8}});
  ASSERT_EQ(store.journal_rows_of(std::int64_t{7}).size(), 1u);

  // A damaged row of the writer's form fails the queries that read it: its position's, its event's,
  // and that of every row; not those of other positions and events.
  append_raw(head("D") + R"(,"position_id":7,"n":tru})"
                         "\n");
  expect_journal_error([&] { store.journal_rows_of(std::int64_t{7}); });
  expect_journal_error([&] { store.journal_events("D"); });
  expect_journal_error([&] { store.journal_events(); });
  EXPECT_EQ(store.journal_rows_of(std::int64_t{8}).size(), 1u);
  EXPECT_EQ(store.journal_events("A").size(), 2u);
  store.append_journal("A", {{"position_id", 7}});  // appending still works
  expect_journal_error([&] { store.journal_rows_of(std::int64_t{7}); });

  // Any other damaged line fails every query, as it is scanned when indexed.
  append_raw(R"({"position_id":9,"event":"E",})"
             "\n");
  expect_journal_error([&] { store.journal_rows_of(std::int64_t{8}); });
  expect_journal_error([&] { store.journal_rows_of(std::int64_t{9}); });
  expect_journal_error([&] { store.journal_events("A"); });
  const TradeScenarioStore fresh(folder.path(), clock);
  expect_journal_error([&] { fresh.journal_rows_of(std::int64_t{8}); });
}

// Rows written in another form (key order, spacing, escapes, repeated keys, unusual values) name the
// same positions as a parse of them does; rows of the writer's form with unusual identifiers too.
TEST_F(JournalPositionsTest, RowsOfAnyFormNameThePositionsAParseGives) {
  const std::string timestamp = R"("timestamp":"2026-01-05T12:00:00Z")";
  const std::vector<std::string> rows = {
      // Other key orders and spacing.
      R"({"event":"A","position_id":1,)" + timestamp + "}",
      R"({ "position_id" : "1" , "event" : "A" })",
      R"({"result":{"actual_result":-4.0,"position_id":2},"event":"SIMULATION_RESULT"})",
      R"({"position_ids":[3, "4", 3],"count":3,"event":"SCENARIOS_SAVED"})",
      R"({"n":1})",  // no event, no position
      // Escaped keys and texts.
      R"({"event":"A","position\u005fid":5})",
      head("A") + R"(,"position\u005fids":[6]})",
      head("A") + R"(,"position_id":"t\u00e9"})",
      head("A") + R"(,"position_id":"a\"b"})",
      head("A") + R"(,"position_id":"été"})",
      // Repeated keys: the last one counts.
      head("A") + R"(,"position_id":10,"n":1,"position_id":11})",
      head("A") + R"(,"position_ids":[12],"position_ids":[13]})",
      head("SIMULATION_RESULT") + R"(,"result":{"position_id":14,"position_id":15}})",
      head("SIMULATION_RESULT") + R"(,"result":{"position_id":16},"result":{"other":1}})",
      R"({"position_id":43,"event":"A","position_id":[44]})",
      R"({"position_ids":[45],"position_ids":{"a":46},"result":{"position_id":47},"result":[48]})",
      R"({"result":{"position_id":49,"position_id":{"position_id":50}},"position_id":51,"position_id":"52"})",
      // Unusual values: numbers as a parse reads them, values that name no position.
      head("A") + R"(,"position_id":-0})",
      head("A") + R"(,"position_id":-17})",
      head("A") + R"(,"position_id":18446744073709551615})",
      head("A") + R"(,"position_id":123456789012345678901})",
      head("A") + R"(,"position_id":19.0})",
      head("A") + R"(,"position_id":2e1})",
      head("A") + R"(,"position_id":null})",
      head("A") + R"(,"position_id":""})",
      head("A") + R"(,"position_id":{"position_id":21}})",
      head("A") + R"(,"position_id":[22]})",
      head("A") + R"(,"position_ids":23})",
      head("A") + R"(,"position_ids":[24,[25],{"position_id":26},null,"",27.5,"28"]})",
      head("A") + R"(,"result":29})",
      head("A") + R"(,"result":[{"position_id":30}]})",
      // Positions only nested elsewhere, or in texts, name nothing.
      head("A") + R"(,"position_id":31,"scenario":{"position_id":32,"result":{"position_id":33}}})",
      head("A") + R"(,"message":"\"position_id\":34","position_ids":[]})",
      head("A") + R"(,"note":"a \\","position_id":35})",
      head("A") + R"(,"position_id":36,"result":{"position_ids":[37],"nested":{"position_id":38}}})",
      // Rows of the writer's form whose first position is followed by something that could name
      // another: an escaped key, leading members before it, a "result" not led by its position.
      head("A") + R"(,"position_id":53,"position\u005fid":54})",
      head("SCENARIOS_SAVED") + R"(,"count":2,"position_ids":[55,"56"],"note":"x"})",
      head("A") + R"(,"a":1,"b":"t","c":null,"d":true,"e":2.5,"position_id":57})",
      head("A") + R"(,"a":{"position_id":58},"position_id":59})",
      head("SIMULATION_RESULT") + R"(,"result":{"x":1,"position_id":60}})",
      head("SIMULATION_RESULT") + R"(,"result":{}})",
      head("SIMULATION_RESULT") + R"(,"result":{"x":65}})",
      head("A") + R"(,"position_id":61,"message":"\"quoted\""})",
      head("A") + R"(,"position_id": 62 })",
      head("A") + R"(,"position_ids":[63],"result":{"position_id":64}})",
      // One row naming one position in several ways counts once; in two ways, for both.
      head("SIMULATION_RESULT") + R"(,"position_id":39,"result":{"position_id":"39"},"position_ids":[39]})",
      head("SIMULATION_RESULT") + R"(,"position_id":40,"result":{"position_id":41}})",
      R"(   )" + head("A") + R"(,"position_id":42}   )",
  };
  std::string bytes;
  for (const auto& row : rows) bytes += row + "\n";
  append_raw(bytes);
  expect_rows_of_a_fresh_read({"10",
                               "12",
                               "14",
                               "16",
                               "19",
                               "19.0",
                               "20",
                               "2e1",
                               "21",
                               "22",
                               "23",
                               "25",
                               "26",
                               "27.5",
                               "29",
                               "30",
                               "32",
                               "33",
                               "34",
                               "37",
                               "38",
                               "-0",
                               "123456789012345678901",
                               "null",
                               "t\\u00e9",
                               "a\\\"b",
                               "43",
                               "44",
                               "45",
                               "46",
                               "47",
                               "48",
                               "49",
                               "50",
                               "51",
                               "53",
                               "58",
                               "65"});
  const auto expected = rows_by_position_of(store.journal_path());
  for (const char* key : {"1",  "2",  "3",    "4",   "5",
                          "6",  "té", "a\"b", "été", "11",
                          "13", "15", "0",    "-17", "18446744073709551615",
                          "24", "28", "31",   "35",  "36",
                          "39", "40", "41",   "42",  "52",
                          "54", "55", "56",   "57",  "59",
                          "60", "61", "62",   "63",  "64"})
    EXPECT_TRUE(expected.contains(key)) << key;
  EXPECT_EQ(store.journal_rows_of(std::int64_t{3}).size(), 1u);
  EXPECT_EQ(store.journal_rows_of(std::int64_t{39}).size(), 1u);
}

// The same rows in the writer's form and in another key order are found for the same positions.
TEST_F(JournalPositionsTest, TheWritersFormAndAnyOtherOrderGiveTheSameRows) {
  store.save(scenario(std::int64_t{1}));
  store.record_simulation_result({std::int64_t{1}, -4.0, 2.0});
  store.save_many({scenario(std::int64_t{1}), scenario(std::string("2"))});
  store.append(journal::EarlyExitSimulation{std::int64_t{2}, "EURUSD", "CLOSE", "STRONG_INVALIDATION", -0.4,
                                            -4.0, 1.09, 1.095});
  const auto written = store.journal_events();
  // Each row again with its members in reverse order: no longer the writer's form.
  std::string reversed;
  for (const auto& row : written) {
    ordered_json other = ordered_json::object();
    for (auto item = row->rbegin(); item != row->rend(); ++item) other[item.key()] = item.value();
    reversed += platform::dump_json(other, platform::JsonLayout::COMPACT) + "\n";
  }
  const auto one = events_of(std::int64_t{1});
  const auto two = events_of(std::string("2"));
  EXPECT_EQ(one, (std::vector<std::string>{"SCENARIO_SAVED", "SIMULATION_RESULT", "SCENARIOS_SAVED"}));
  EXPECT_EQ(two, (std::vector<std::string>{"SCENARIOS_SAVED", "EARLY_EXIT_SIMULATION"}));
  append_raw(reversed);
  auto twice = [](std::vector<std::string> events) {
    const std::size_t count = events.size();
    for (std::size_t index = 0; index < count; ++index) events.push_back(events[index]);
    return events;
  };
  EXPECT_EQ(events_of(std::int64_t{1}), twice(one));
  EXPECT_EQ(events_of(std::string("2")), twice(two));
  expect_rows_of_a_fresh_read();
}

// Many rows mixing all of the above, most of them of the writer's form: the positions and the events
// found are those of a parse.
TEST_F(JournalPositionsTest, RandomRowsNameThePositionsAndEventsAParseGives) {
  std::mt19937 random(30);
  const auto pick = [&](std::size_t count) { return static_cast<std::size_t>(random() % count); };
  std::set<std::string> identifiers;  // every identifier text written, named or not
  // Identifiers of the places that may name a position, and (`elsewhere`) of other places.
  const auto identifier = [&](bool elsewhere = false) -> std::string {
    const std::string number = std::to_string(static_cast<int>(pick(40)) - 5 + (elsewhere ? 1000 : 0));
    identifiers.insert(number);
    switch (pick(12)) {
      case 0:
        return "\"" + number + "\"";
      case 1:
        identifiers.insert("t" + number);
        return "\"t" + number + "\"";
      case 2:
        identifiers.insert("t" + number);
        return "\"\\u0074" + number + "\"";
      case 3:
        return number + ".0";
      case 4:
        return "null";
      case 5:
        return "\"\"";
      case 6:
        return "{\"position_id\":" + number + "}";
      case 7:
        return " " + number + " ";
      default:
        return number;
    }
  };
  const std::function<std::string(int)> value = [&](int depth) -> std::string {
    switch (pick(depth > 1 ? 5 : 8)) {
      case 0:
        return "\"text\"";
      case 1:
        return "\"a \\\"quoted\\\" \\\\ text\"";
      case 2:
        return "-1.5e3";
      case 3:
        return "true";
      case 4:
        return identifier(true);
      case 5:
        return "[" + value(depth + 1) + "," + identifier(true) + "]";
      case 6: {
        std::string object = "{";
        for (std::size_t member = 0, count = pick(4); member < count; ++member) {
          const char* keys[] = {"position_id", "position_ids", "result", "event", "x"};
          object += std::string(member ? "," : "") + "\"" + keys[pick(5)] + "\":" + value(depth + 1);
        }
        return object + "}";
      }
      default:
        return "\"" + std::string(pick(2) ? "position_id" : "event") + "\"";
    }
  };
  const auto member = [&]() -> std::string {
    switch (pick(14)) {
      case 0:
      case 1:
      case 2:
        return "\"position_id\":" + identifier();
      case 3: {
        std::string listed = "[";
        for (std::size_t index = 0, count = pick(4); index < count; ++index)
          listed += std::string(index ? "," : "") + identifier();
        return "\"position_ids\":" + (pick(8) ? listed + "]" : value(1));
      }
      case 4:
      case 5: {
        std::string result = "{";
        if (pick(4)) result += "\"position_id\":" + identifier();
        for (std::size_t index = 0, count = pick(3); index < count; ++index)
          result += std::string(result.size() > 1 ? "," : "") + "\"x\":" + value(2);
        return "\"result\":" + (pick(8) ? result + "}" : value(1));
      }
      case 6:
        return "\"position\\u005fid\":" + identifier();
      case 7:
        return "\"event\":\"OTHER\"";
      case 8:
        return "\"scenario\":{\"position_id\":" + identifier(true) + ",\"status\":\"OPEN\"}";
      default:
        return "\"n" + std::to_string(pick(5)) + "\":" + value(1);
    }
  };
  std::string bytes;
  for (int row = 0; row < 3000; ++row) {
    std::vector<std::string> members;
    for (std::size_t index = 0, count = 1 + pick(5); index < count; ++index) members.push_back(member());
    std::string line;
    const std::string event = "\"E" + std::to_string(pick(6)) + "\"";
    if (pick(5)) {  // the writer's form
      line = head(event.substr(1, event.size() - 2));
      for (const auto& text : members) line += "," + text;
    } else {
      members.insert(members.begin() + static_cast<std::ptrdiff_t>(pick(members.size() + 1)),
                     "\"event\":" + event);
      line = "{";
      for (std::size_t index = 0; index < members.size(); ++index)
        line += (index ? "," : "") + members[index];
    }
    bytes += line + "}\n";
  }
  append_raw(bytes);

  const auto expected = rows_by_position_of(store.journal_path());
  std::vector<std::string> unnamed;
  for (const auto& key : identifiers)
    if (!expected.contains(key)) unnamed.push_back(key);
  EXPECT_GT(expected.size(), 40u);
  EXPECT_FALSE(unnamed.empty());
  expect_rows_of_a_fresh_read(unnamed);

  // The events as a parse gives them, too.
  std::map<std::string, std::vector<std::string>> by_event;
  for (const auto& row : store.journal_events())
    if (const auto event = row->find("event"); event != row->end() && event->is_string())
      by_event[event->get<std::string>()].push_back(row->dump());
  EXPECT_GT(by_event.size(), 5u);
  for (const auto& [event, rows] : by_event) {
    std::vector<std::string> found;
    for (const auto& row : TradeScenarioStore(folder.path(), clock).journal_events(event))
      found.push_back(row->dump());
    EXPECT_EQ(found, rows) << event;
  }
}

// Parsed rows are kept for the positions queried last, within a bound: a position let go is read
// again, as it reads now.
TEST_F(JournalPositionsTest, PositionsQueriedLongAgoAreReadAgain) {
  constexpr int rows_per_position = 9000;  // two positions are beyond what is kept
  std::string bytes;
  for (int index = 0; index < 3 * rows_per_position; ++index)
    bytes += head("POSITION_MANAGEMENT_CHECK") + ",\"position_id\":" + std::to_string(index % 3) +
             ",\"n\":" + std::to_string(index) + "}\n";
  append_raw(bytes);
  for (int round = 0; round < 2; ++round)
    for (std::int64_t position = 0; position < 3; ++position) {
      const auto rows = store.journal_rows_of(position);
      ASSERT_EQ(rows.size(), static_cast<std::size_t>(rows_per_position));
      EXPECT_EQ((*rows.back())["n"], 3 * (rows_per_position - 1) + position);
    }
  append_raw(head("POSITION_CLOSED") + R"(,"position_id":0})"
                                       "\n");
  EXPECT_EQ(store.journal_rows_of(std::int64_t{1}).size(), static_cast<std::size_t>(rows_per_position));
  EXPECT_EQ(store.journal_rows_of(std::int64_t{0}).size(), static_cast<std::size_t>(rows_per_position + 1));
  EXPECT_EQ((*store.journal_rows_of(std::int64_t{0}).back())["event"], "POSITION_CLOSED");
}

}  // namespace
}  // namespace kelvoran_trading::management
