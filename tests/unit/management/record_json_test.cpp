// The records' JSON as our files and replies hold it, byte for byte, and the first message a bad
// object fails with. The expected texts were taken from the converters before they were driven by
// the field lists: a change here is a change of format.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "scenario_fixtures.hpp"
#include "platform/json_text.hpp"
#include "support/failure.hpp"

namespace kelvoran_trading::management {
namespace {

using test::buy_fields;

// Ordered JSON keeps the order in which keys were inserted, so comparing the text also checks the
// order of the fields.
std::string compact(const nlohmann::ordered_json& value) {
  return platform::dump_json(value, platform::JsonLayout::COMPACT);
}

// Sets the optional fields to values that differ from their defaults, so a field lost in writing
// or reading shows up in the expected text.
TradeScenarioFields every_field() {
  TradeScenarioFields f = buy_fields();
  // Larger than 32 bits can hold, so a narrowing anywhere on the way would change the number.
  f.position_id = std::int64_t{123456789012};
  f.take_profit = 104.0;
  f.take_profits = {104.0, 106.5};
  f.entry_timeframe = "M5";
  f.structure_timeframe = "M15";
  f.entry_trend = "BULLISH";
  f.last_significant_high = 101.25;
  f.last_significant_low = 97.5;
  f.protected_structure_level = 98.5;
  f.invalidation_level = 97.9;
  f.support_level = 98.1;
  f.resistance_level = 103.3;
  // Given high price first on purpose of the check: the expected text holds [99.0,99.5], because a
  // zone is stored with its lower price first.
  f.order_block = std::vector<double>{99.5, 99.0};
  f.fair_value_gap = std::vector<double>{99.2, 99.8};
  f.initial_confidence = 72.5;
  f.entry_reasons = {"BOS M15 BUY confirme", "FVG"};
  // 120 microseconds must come out as ".000120Z", with leading zeros kept. The exit time below has
  // no fraction and is written without one.
  f.entered_at = platform::UtcTime{} + std::chrono::seconds(1767610800) + std::chrono::microseconds(120);
  f.current_stop_loss = 99.0;
  f.volume = 0.15;
  f.mfe = 1.5;
  f.mae = 0.25;
  f.mfe_r = 0.75;
  f.mae_r = 0.125;
  f.partial_close_done = true;
  f.status = "CLOSED";
  f.exit_reason = "EARLY_EXIT";
  f.exited_at = platform::UtcTime{} + std::chrono::seconds(1767614400);
  return f;
}

TEST(RecordJsonTest, ScenarioWrittenAndReadBackByteForByte) {
  testing::ManualClock clock;
  // The second case shows what an unset field becomes: the invalidation level and current stop
  // both take the initial stop of 98.0, the entry time is the clock's noon, and absent optional
  // prices are written as null instead of being left out.
  const struct {
    const char* name;
    TradeScenarioFields fields;
    const char* expected;
  } cases[] = {
      {"every field", every_field(), R"({"position_id":123456789012,"symbol":"XAUUSD","direction":"BUY","entry_price":100.0,)"
       R"("initial_stop_loss":98.0,"take_profit":104.0,"take_profits":[104.0,106.5],)"
       R"("entry_timeframe":"M5","structure_timeframe":"M15","entry_trend":"BULLISH",)"
       R"("last_significant_high":101.25,"last_significant_low":97.5,)"
       R"("protected_structure_level":98.5,"invalidation_level":97.9,"support_level":98.1,)"
       R"("resistance_level":103.3,"order_block":[99.0,99.5],"fair_value_gap":[99.2,99.8],)"
       R"("initial_confidence":72.5,"entry_reasons":["BOS M15 BUY confirme","FVG"],)"
       R"("entered_at":"2026-01-05T11:00:00.000120Z","current_stop_loss":99.0,"volume":0.15,)"
       R"("mfe":1.5,"mae":0.25,"mfe_r":0.75,"mae_r":0.125,"partial_close_done":true,)"
       R"("status":"CLOSED","exit_reason":"EARLY_EXIT","exited_at":"2026-01-05T12:00:00Z",)"
       R"("schema_version":1})"},
      {"no optional field", buy_fields(), R"({"position_id":42,"symbol":"XAUUSD","direction":"BUY","entry_price":100.0,)"
       R"("initial_stop_loss":98.0,"take_profit":null,"take_profits":[],"entry_timeframe":"M1",)"
       R"("structure_timeframe":"M5","entry_trend":"UNKNOWN","last_significant_high":null,)"
       R"("last_significant_low":null,"protected_structure_level":null,"invalidation_level":98.0,)"
       R"("support_level":null,"resistance_level":null,"order_block":null,"fair_value_gap":null,)"
       R"("initial_confidence":0.0,"entry_reasons":[],"entered_at":"2026-01-05T12:00:00Z",)"
       R"("current_stop_loss":98.0,"volume":null,"mfe":0.0,"mae":0.0,"mfe_r":0.0,"mae_r":0.0,)"
       R"("partial_close_done":false,"status":"OPEN","exit_reason":null,"exited_at":null,)"
       R"("schema_version":1})"},
  };
  for (const auto& c : cases) {
    // The scenario is built from the plain fields first, so the defaults filled in at construction
    // are part of what is written.
    const TradeScenario scenario(c.fields, clock);
    const std::string written = compact(scenario.to_dict());
    EXPECT_EQ(written, c.expected) << c.name;
    // Parsing into plain json sorts the keys by name, so reading cannot lean on the order in the
    // text. The last check then shows that writing restores the original order.
    const TradeScenario read = TradeScenario::from_dict(nlohmann::json::parse(written), clock);
    // Equal objects and equal text are checked separately: a field that equality ignored would
    // still show in the text, and one that writing left out could still show here.
    EXPECT_EQ(read, scenario) << c.name;
    EXPECT_EQ(compact(read.to_dict()), written) << c.name;
  }
}

// What `from_dict` answers for an object: its failure, or what it writes back.
std::string outcome(const std::string& kind, const nlohmann::json& data) {
  testing::ManualClock clock;
  std::string written;
  // The lambda fills `written` by reference. If `from_dict` throws, the assignment does not take
  // place and the message is returned instead, so one string column can hold both kinds of
  // expected result.
  const std::string failure = testing::failure([&] {
    if (kind == "scenario") written = compact(TradeScenario::from_dict(data, clock).to_dict());
    if (kind == "invalidation") written = compact(InvalidationResult::from_dict(data, clock).to_dict());
    if (kind == "simulation") written = compact(SimulationTradeResult::from_dict(data).to_dict());
  });
  return failure == "no failure" ? written : failure;
}

TEST(RecordJsonTest, ReadingRulesAndTheFirstFailure) {
  // The smallest scenario used here, with a lower-case direction that is written back as "BUY".
  // Cases change it one or two keys at a time, so a failure can be traced to those keys.
  const nlohmann::json scenario = {{"position_id", 5}, {"symbol", "EURUSD"}, {"direction", "buy"},
                                   {"entry_price", 1.2}, {"initial_stop_loss", 1.19}};
  // Works on a copy, so cases do not affect each other. `update` keeps a key whose new value is
  // null, which lets the cases tell a null field from a missing one.
  const auto with = [&](nlohmann::json changes) {
    nlohmann::json data = scenario;
    data.update(changes);
    return data;
  };
  // Holds a valid value for each field that the failure cases spoil, leaving out the signals and
  // detection time, which have defaults.
  const nlohmann::json invalidation = {{"invalidated", true}, {"severity", "HIGH"}, {"reason", "X"},
                                       {"opposite_signals_count", 2}, {"recommended_action", "CLOSE"}};
  const auto invalid = [&](nlohmann::json changes) {
    nlohmann::json data = invalidation;
    data.update(changes);
    return data;
  };
  // Many cases hold two unusual values so that the expected message fixes the order of the checks.
  // For example, a null "mfe" is accepted and the text "mae" fails; a count of "x" beside a
  // detection time of 3 reports the date, so the date is read before the count.
  const struct {
    const char* kind;
    // Plain json keeps keys sorted, so with "zeta" and "extra" both unknown it is "extra" that is
    // named, whatever order the case lists them in. That check also comes before the null severity
    // is looked at.
    nlohmann::json data;
    // Missing and null can differ: an invalidation without a severity gives "severity invalide",
    // while a null one is read and then refused as an unknown severity. For a scenario, null
    // timeframes, status and confidence fall back to their defaults, but a null schema version
    // fails.
    const char* expected;
  } cases[] = {
      {"scenario", nlohmann::json::array(), "Scenario invalide"},
      {"scenario", with({{"mfe", nullptr}, {"mae", "x"}}), "mae invalide"},
      {"scenario", with({{"entered_at", 5}, {"entry_reasons", "x"}}), "Date invalide: 5"},
      {"scenario", with({{"take_profits", {1, nullptr}}, {"schema_version", nullptr}}), "schema_version invalide"},
      {"scenario", with({{"exited_at", ""}, {"entered_at", ""}}), "Date invalide: "},
      {"scenario", with({{"initial_confidence", "abc"}}), "initial_confidence invalide"},
      {"scenario", with({{"order_block", "x"}}), "Une zone doit contenir exactement deux prix"},
      {"scenario", with({{"position_id", nullptr}}), "Identifiant de position et symbole obligatoires"},
      {"scenario", with({{"entry_price", "1.25"}, {"take_profit", "x"}}), "take_profit invalide"},
      {"scenario",
       with({{"entry_timeframe", nullptr}, {"status", nullptr}, {"initial_confidence", nullptr},
             {"exited_at", nullptr}, {"exit_reason", nullptr}, {"volume", "0.5"},
             {"partial_close_done", "yes"}, {"fair_value_gap", {2, 1}}, {"entered_at", "2026-01-05T14:30:00+02:00"}}),
       R"({"position_id":5,"symbol":"EURUSD","direction":"BUY","entry_price":1.2,)"
       R"("initial_stop_loss":1.19,"take_profit":null,"take_profits":[],"entry_timeframe":"M1",)"
       R"("structure_timeframe":"M5","entry_trend":"UNKNOWN","last_significant_high":null,)"
       R"("last_significant_low":null,"protected_structure_level":null,"invalidation_level":1.19,)"
       R"("support_level":null,"resistance_level":null,"order_block":null,)"
       R"("fair_value_gap":[1.0,2.0],"initial_confidence":0.0,"entry_reasons":[],)"
       R"("entered_at":"2026-01-05T12:30:00Z","current_stop_loss":1.19,"volume":0.5,"mfe":0.0,)"
       R"("mae":0.0,"mfe_r":0.0,"mae_r":0.0,"partial_close_done":true,"status":"OPEN",)"
       R"("exit_reason":null,"exited_at":null,"schema_version":1})"},
      {"invalidation", invalid({{"zeta", 1}, {"extra", 2}, {"severity", nullptr}}), "Champ d'invalidation inconnu: extra"},
      {"invalidation", nlohmann::json{{"invalidated", true}, {"opposite_signals_count", "x"}}, "severity invalide"},
      {"invalidation", invalid({{"opposite_signals_count", "x"}, {"detected_at", 3}}), "Date invalide: 3"},
      {"invalidation", invalid({{"opposite_signals_count", nullptr}}), "opposite_signals_count invalide"},
      {"invalidation", invalid({{"severity", nullptr}}), "Gravite d'invalidation inconnue"},
      {"invalidation", invalid({{"signals", "x"}, {"reason", nullptr}, {"detected_at", nullptr}}), R"({"invalidated":true,"severity":"HIGH","reason":"","opposite_signals_count":2,)"
       R"("recommended_action":"CLOSE","signals":[],"detected_at":"2026-01-05T12:00:00Z"})"},
      {"invalidation", invalid({{"signals", {"B", 3, "B"}}, {"opposite_signals_count", 2.7}}), R"({"invalidated":true,"severity":"HIGH","reason":"X","opposite_signals_count":2,)"
       R"("recommended_action":"CLOSE","signals":["B","3"],"detected_at":"2026-01-05T12:00:00Z"})"},
      {"simulation", "x", "Resultat de simulation invalide"},
      {"simulation", nlohmann::json{{"actual_result", "x"}}, "position_id invalide"},
      {"simulation", nlohmann::json{{"position_id", 1}, {"actual_result", "x"}}, "actual_result invalide"},
      {"simulation", nlohmann::json{{"position_id", 1}, {"actual_result", nullptr}, {"simulated_result", 1}}, "actual_result invalide"},
      {"simulation", nlohmann::json{{"position_id", "7"}, {"actual_result", 1}}, "simulated_result invalide"},
      {"simulation",
       nlohmann::json{{"position_id", "7"}, {"actual_result", "-2.5"}, {"simulated_result", true},
                      {"simulated_exit_reason", nullptr}, {"actual_exit_reason", 4}, {"too_early", 1},
                      {"amount_saved", 99}},
       R"({"position_id":"7","actual_result":-2.5,"simulated_result":1.0,"actual_exit_reason":"4",)"
       R"("simulated_exit_reason":"","initial_stop_avoided":false,"too_early":true,)"
       R"("amount_saved":3.5})"},
  };
  // The successful cases also fix conversions. A count of 2.7 becomes 2, and the signals "B", 3,
  // "B" become "B" and "3", without the repeat. In the last simulation true reads as 1.0 and the
  // given amount of 99 is ignored: the amount saved is worked out as 1.0 - (-2.5) = 3.5.
  for (const auto& c : cases) EXPECT_EQ(outcome(c.kind, c.data), c.expected) << c.kind << " " << c.data.dump();
}

}  // namespace
}  // namespace kelvoran_trading::management
