/*
 * Checks the values behind the scenario store without touching files: trade scenarios,
 * invalidation results, simulation reports and the JSON text writer. The tests build a value from
 * shared sample fields, let its constructor normalise or refuse it, and often send it through
 * to_dict, text and from_dict to see that nothing is lost. A manual clock supplies default times,
 * so they can be compared exactly. Messages and number formats are compared literally, since a
 * changed word or digit counts as a change of behaviour.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "scenario_fixtures.hpp"
#include "platform/errors.hpp"
#include "platform/json_text.hpp"
#include "support/failure.hpp"

namespace kelvoran_trading::management {
namespace {

using test::buy_fields;
using test::sell_fields;

class TradeScenarioTest : public ::testing::Test {
 protected:
  testing::ManualClock clock;

  // Returns the text of the failure that building a scenario raises, so that tests compare the
  // message and not just the exception type. The fields come by value because they are moved into
  // the scenario.
  std::string failure(TradeScenarioFields fields) {
    return testing::failure([&] { TradeScenario scenario(std::move(fields), clock); });
  }
};

// The order of the checks is part of what is tested: with several faults, only the first one's
// message is reported.
TEST_F(TradeScenarioTest, ValidationMessagesInTheirOrder) {
  const double infinity = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    std::function<void(TradeScenarioFields&)> change;
    const char* message;
  };
  // Each change is applied to valid BUY fields with entry 100 and stop 98. Some cases break two
  // rules to fix their order: HOLD with an empty symbol reports the direction, a blank symbol with
  // no entry reports the symbol, and a NaN take profit with zero volume reports the take profit.
  // Switching only the direction to "sell" leaves the stop at 98, on the wrong side of the entry.
  const std::vector<Case> cases = {
      {"direction", [](auto& f) { f.direction = "HOLD"; f.symbol = ""; }, "La direction doit etre BUY ou SELL"},
      {"blank id", [](auto& f) { f.position_id = std::string("  "); }, "Identifiant de position et symbole obligatoires"},
      {"blank symbol", [](auto& f) { f.symbol = std::string(1, ' '); f.entry_price.reset(); }, "Identifiant de position et symbole obligatoires"},
      {"no entry", [](auto& f) { f.entry_price.reset(); }, "prix d'entree invalide"},
      {"infinite stop", [=](auto& f) { f.initial_stop_loss = infinity; }, "Stop Loss initial invalide"},
      {"stop equals entry", [](auto& f) { f.initial_stop_loss = 100.0; }, "Le Stop Loss initial doit differer du prix d'entree"},
      {"buy stop above", [](auto& f) { f.initial_stop_loss = 101.0; }, "Le Stop Loss d'un BUY doit etre sous l'entree"},
      {"sell stop below", [](auto& f) { f.direction = "sell"; }, "Le Stop Loss d'un SELL doit etre au-dessus de l'entree"},
      {"nan take profit", [](auto& f) { f.take_profit = std::nan(""); f.volume = 0.0; }, "take_profit invalide"},
      {"infinite volume", [=](auto& f) { f.volume = infinity; }, "volume invalide"},
      {"zero volume", [](auto& f) { f.volume = 0.0; }, "Le volume doit etre positif"},
      {"negative excursion", [](auto& f) { f.mae_r = -0.1; }, "Les excursions ne peuvent pas etre negatives"},
      {"three-price zone", [](auto& f) { f.order_block = std::vector<double>{1, 2, 3}; }, "Une zone doit contenir exactement deux prix"},
      {"infinite bound", [=](auto& f) { f.fair_value_gap = std::vector<double>{1, infinity}; }, "borne de zone invalide"},
  };
  for (const auto& c : cases) {
    // Fresh fields for each case, so one case's fault cannot leak into the next.
    TradeScenarioFields fields = buy_fields();
    c.change(fields);
    EXPECT_EQ(failure(fields), c.message) << c.name;
  }
}

TEST_F(TradeScenarioTest, NormalisesDirectionZonesAndDefaultStops) {
  TradeScenarioFields fields = sell_fields();
  fields.direction = "sell";
  // Bounds given in descending order are sorted, so zone readers can rely on low first, high
  // second.
  fields.order_block = std::vector<double>{101.5, 100.5};
  const TradeScenario scenario(fields, clock);
  EXPECT_EQ(scenario.direction(), "SELL");
  EXPECT_EQ(scenario.order_block(), (Zone{100.5, 101.5}));
  // With no current stop or invalidation level given, both start from the initial stop, 102. The
  // entry time likewise comes from the clock.
  EXPECT_EQ(scenario.current_stop_loss(), 102.0);
  EXPECT_EQ(scenario.invalidation_level(), 102.0);
  EXPECT_EQ(scenario.entered_at(), clock.utc_now());
}

// Price movement is measured in units of the initial risk, here |100 - 98| = 2, and counted
// positive in the trade's favour. A BUY at 104 gives (104 - 100) / 2 = 2, and a SELL at 96 gives
// (100 - 96) / 2 = 2.
TEST_F(TradeScenarioTest, RAtIsSymmetricForBothDirections) {
  const TradeScenario buy(buy_fields(), clock);
  const TradeScenario sell(sell_fields(), clock);
  EXPECT_DOUBLE_EQ(buy.r_at(100.0), 0.0);
  EXPECT_DOUBLE_EQ(buy.r_at(98.0), -1.0);
  EXPECT_DOUBLE_EQ(buy.r_at(104.0), 2.0);
  EXPECT_DOUBLE_EQ(sell.r_at(102.0), -1.0);
  EXPECT_DOUBLE_EQ(sell.r_at(96.0), 2.0);
  EXPECT_DOUBLE_EQ(sell.initial_risk(), 2.0);
}

// replace edits a copy of the fields and builds a new scenario from them, so an edit passes the
// same checks as a first construction and cannot give a negative volume.
TEST_F(TradeScenarioTest, ReplaceValidatesTheCopy) {
  const TradeScenario scenario(buy_fields(), clock);
  const TradeScenario closed = scenario.replace([](auto& f) { f.status = "CLOSED"; });
  EXPECT_EQ(closed.status(), "CLOSED");
  EXPECT_EQ(closed.entered_at(), scenario.entered_at());
  EXPECT_THROW(scenario.replace([](auto& f) { f.volume = -1.0; }), platform::ValidationError);
}

TEST_F(TradeScenarioTest, DictRoundTripKeepsKindsOrderAndTimes) {
  TradeScenarioFields fields = buy_fields();
  fields.position_id = std::string("ticket-7");
  fields.take_profits = {104.0, 106.0};
  fields.fair_value_gap = std::vector<double>{99.0, 99.5};
  fields.entry_reasons = {"BOS M15 BUY confirme", "ecart été"};
  // Counted from the clock's epoch, this is 2026-01-05 12:00:00 UTC plus 250 microseconds, so the
  // fraction has to survive writing and reading.
  fields.exited_at = platform::UtcTime{} + std::chrono::seconds(1767614400) + std::chrono::microseconds(250);
  const TradeScenario scenario(fields, clock);
  const auto dict = scenario.to_dict();

  std::vector<std::string> keys;
  for (auto item = dict.begin(); item != dict.end(); ++item) keys.push_back(item.key());
  // The number of keys and some of their positions are pinned because the dictionary's order is
  // the order written to file.
  ASSERT_EQ(keys.size(), 32u);
  EXPECT_EQ(keys.front(), "position_id");
  EXPECT_EQ(keys[16], "order_block");
  EXPECT_EQ(keys.back(), "schema_version");
  EXPECT_EQ(dict["position_id"], "ticket-7");
  // An absent value is written as null, not left out, so the set of keys is the same for each
  // scenario.
  EXPECT_TRUE(dict["order_block"].is_null());
  EXPECT_EQ(dict["entered_at"], "2026-01-05T12:00:00Z");
  EXPECT_EQ(dict["exited_at"], "2026-01-05T12:00:00.000250Z");

  // Plain json sorts its keys, unlike the ordered dictionary, so this also shows that reading does
  // not depend on key order. The unknown key added next must be ignored.
  nlohmann::json read = nlohmann::json::parse(dict.dump());
  read["unknown_key"] = 1;
  EXPECT_EQ(TradeScenario::from_dict(read, clock), scenario);

  fields.position_id = std::int64_t{42};
  const auto numeric = TradeScenario(fields, clock).to_dict();
  // A numeric identifier must stay a JSON number, or it would come back as text and no longer
  // equal the original.
  EXPECT_TRUE(numeric["position_id"].is_number_integer());
  EXPECT_EQ(TradeScenario::from_dict(nlohmann::json::parse(numeric.dump()), clock).position_id(),
            PositionId(std::int64_t{42}));
}

TEST_F(TradeScenarioTest, FromDictDefaultsTimesAndReadsOffsets) {
  // An empty exit time reads as no exit, and a missing entry time is taken from the clock.
  nlohmann::json data = {{"position_id", 5}, {"symbol", "EURUSD"}, {"direction", "buy"},
                         {"entry_price", 1.2}, {"initial_stop_loss", 1.19}, {"exited_at", ""}};
  const TradeScenario fresh = TradeScenario::from_dict(data, clock);
  EXPECT_EQ(fresh.entered_at(), clock.utc_now());
  EXPECT_FALSE(fresh.exited_at().has_value());

  // 14:30 at +02:00 is 12:30 UTC. The same text without an offset, tried next, is read as UTC
  // already.
  data["entered_at"] = "2026-01-05T14:30:00+02:00";
  EXPECT_EQ(internal::_iso(TradeScenario::from_dict(data, clock).entered_at()), "2026-01-05T12:30:00Z");
  data["entered_at"] = "2026-01-05T14:30:00";
  EXPECT_EQ(internal::_iso(TradeScenario::from_dict(data, clock).entered_at()), "2026-01-05T14:30:00Z");
  data.erase("entry_price");
  EXPECT_THROW(TradeScenario::from_dict(data, clock), platform::ValidationError);
}

TEST_F(TradeScenarioTest, InvalidationResultDropsRepeatsAndChecksItsWords) {
  const InvalidationResult result(true, "MEDIUM", "MULTIPLE_OPPOSITE_SIGNALS", 2, "REDUCE", {"A", "B", "A"},
                                  clock.utc_now());
  // A repeated signal is dropped and the first appearances keep their order: A, B, A becomes A, B.
  EXPECT_EQ(result.signals(), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(result.severity_fr(), "MOYENNE");
  EXPECT_EQ(result.to_dict()["detected_at"], "2026-01-05T12:00:00Z");
  EXPECT_EQ(InvalidationResult::from_dict(nlohmann::json::parse(result.to_dict().dump()), clock), result);

  // Returns the refusal's message, or "no failure" if the constructor accepts the values, so that
  // a missing refusal shows up as a plain text mismatch.
  const auto message = [&](const char* severity, const char* action, int count) {
    try {
      InvalidationResult(false, severity, "X", count, action, {}, clock.utc_now());
    } catch (const platform::ValidationError& error) {
      return std::string(error.what());
    }
    return std::string("no failure");
  };
  EXPECT_EQ(message("SEVERE", "HOLD", 0), "Gravite d'invalidation inconnue");
  EXPECT_EQ(message("LOW", "WAIT", 0), "Action d'invalidation inconnue");
  EXPECT_EQ(message("LOW", "HOLD", -1), "Le nombre de signaux ne peut pas etre negatif");
  // An object with an unexpected key is refused here, whereas the scenario reader above ignores
  // one.
  EXPECT_THROW(InvalidationResult::from_dict({{"invalidated", false}, {"extra", 1}}, clock), platform::ValidationError);
}

TEST(SimulationReportTest, SumsCountsAndRecomputesSavings) {
  SimulationTradeResult first{std::int64_t{1}, -50.0, -10.0, "HARD_STOP_LOSS", "EARLY_EXIT", true, false};
  SimulationTradeResult second{std::string("2"), 30.0, 10.0, "TAKE_PROFIT", "MOMENTUM_LOSS", false, true};
  // The saving is simulated minus actual: -10 - (-50) = 40. It is negative when the early exit
  // would have earned less, as for the second trade: 10 - 30 = -20.
  EXPECT_DOUBLE_EQ(first.amount_saved(), 40.0);

  nlohmann::json written = nlohmann::json::parse(first.to_dict().dump());
  // A saved amount read from file is not believed. It is computed again from the two results, so
  // 999 has no effect.
  written["amount_saved"] = 999;
  EXPECT_EQ(SimulationTradeResult::from_dict(written), first);

  // The first trade appears twice and counts twice: actual -50 + 30 - 50 = -70, saved 40 - 20 + 40
  // = 60.
  const SimulationReport report = build_simulation_report(nlohmann::json::array(
      {nlohmann::json::parse(first.to_dict().dump()), nlohmann::json::parse(second.to_dict().dump()),
       nlohmann::json::parse(first.to_dict().dump())}));
  EXPECT_EQ(report.trades.size(), 3u);
  EXPECT_DOUBLE_EQ(report.actual_result, -70.0);
  EXPECT_DOUBLE_EQ(report.amount_saved, 60.0);
  EXPECT_EQ(report.hard_stops_avoided, 2);
  EXPECT_EQ(report.early_exits_too_soon, 1);

  // With no trades the sums are still written as 0.0 and the counts as 0, so the types do not
  // depend on the content.
  const auto empty = generate_simulation_report(std::vector<SimulationTradeResult>{}).to_dict();
  EXPECT_EQ(platform::dump_json(empty, platform::JsonLayout::COMPACT),
            R"({"trades":[],"actual_result":0.0,"simulated_result":0.0,"amount_saved":0.0,)"
            R"("hard_stops_avoided":0,"early_exits_too_soon":0,"total_impact":0.0})");
}

TEST(JsonTextTest, WritesShortestNumbersAndTheTwoLayouts) {
  nlohmann::ordered_json value;
  // Values on both sides of the switch to exponent form: 1e15 is written out and 1e16 is not,
  // 0.0001 is and 1e-05 is not. The integer 3 gets no ".0", unlike whole doubles.
  value["a"] = nlohmann::ordered_json::array({1e15, 1e16, 1e-05, 0.0001, 2.5, 3});
  value["b"] = nlohmann::ordered_json::object();
  value["c"] = nlohmann::ordered_json::array();
  value["d"] = "cafe\xC3\xA9 \"q\"\n";
  // JSON has no infinity, so it is written as null.
  value["e"] = std::numeric_limits<double>::infinity();
  EXPECT_EQ(platform::dump_json(value, platform::JsonLayout::COMPACT),
            "{\"a\":[1000000000000000.0,1e+16,1e-05,0.0001,2.5,3],\"b\":{},\"c\":[],"
            "\"d\":\"cafe\xC3\xA9 \\\"q\\\"\\n\",\"e\":null}");
  nlohmann::ordered_json small;
  small["x"] = nlohmann::ordered_json::array({1.0});
  small["y"] = true;
  EXPECT_EQ(platform::dump_json(small, platform::JsonLayout::INDENTED), "{\n  \"x\": [\n    1.0\n  ],\n  \"y\": true\n}");
}

}  // namespace
}  // namespace kelvoran_trading::management
