// Each typed event writes the row its writer wrote field by field: the same keys in the same order,
// the same numbers and the same nulls, byte for byte.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "scenario_fixtures.hpp"
#include "platform/files.hpp"
#include "platform/json_text.hpp"
#include "support/temporary_folder.hpp"

namespace kelvoran_trading::management {
namespace {

using test::buy_fields;

// All events go through one store into one journal, while the expected text grows beside it in the
// same order. The two are compared once at the end, so a row that is missing, added or out of
// place fails as surely as a wrong field.
TEST(JournalEventsTest, EachEventWritesItsRowByteForByte) {
  testing::TemporaryFolder folder;
  // Never moved forward here, so every row carries the same timestamp and the expected text can
  // spell it out.
  const auto clock = std::make_shared<testing::ManualClock>();
  TradeScenarioStore store(folder.path(), clock);
  const TradeScenario scenario(buy_fields(), *clock);
  // The empty signal list must come out as [], and the clock's time as "detected_at".
  const InvalidationResult result(false, "LOW", "NO_INVALIDATION", 0, "HOLD", {}, clock->utc_now());
  // The row also holds "amount_saved", which is not given here but derived: 1.5 - (-5.0) = 6.5.
  const SimulationTradeResult simulated{std::string("9"), -5.0, 1.5,  "HARD_STOP_LOSS",
                                        "EARLY_EXIT",     true, false};
  // Taken from the scenario itself, so the first case checks that the row embeds this text
  // unchanged, not which keys a scenario has.
  const std::string scenario_text = platform::dump_json(scenario.to_dict(), platform::JsonLayout::COMPACT);
  // Spelled out by hand to fix the key order. Two cases use it: the check writes it under
  // "result", the plan under "invalidation".
  const std::string invalidation_text =
      R"({"invalidated":false,"severity":"LOW","reason":"NO_INVALIDATION","opposite_signals_count":0,)"
      R"("recommended_action":"HOLD","signals":[],"detected_at":"2026-01-05T12:00:00Z"})";

  // The event is a variant, so rows of different types fit in one table. Identifiers keep their
  // kind: the number 42 is written bare, the text "7" in quotes. An absent volume is written as
  // null, not left out. Some rows hold members that the event is not given, such as
  // "hard_stop_retained" or the fixed reason of a skipped reconciliation.
  const struct {
    journal::Event event;
    // Holds neither the comma before it nor the closing brace; the loop below adds both.
    std::string fields;  // the row after "timestamp" and "event"
  } cases[] = {
      {journal::ScenarioSaved{std::int64_t{42}, "OPEN", scenario},
       R"("position_id":42,"status":"OPEN","scenario":)" + scenario_text},
      {journal::ScenariosSaved{2, {std::int64_t{42}, std::string("x-1")}},
       R"("count":2,"position_ids":[42,"x-1"])"},
      {journal::ScenariosRestored{0, {}}, R"("count":0,"position_ids":[])"},
      {journal::ScenarioRemoved{std::string("7"), "POSITION_CLOSED"},
       R"("position_id":"7","reason":"POSITION_CLOSED")"},
      {journal::InvalidationCheck{std::int64_t{42}, "XAUUSD", result},
       R"("position_id":42,"symbol":"XAUUSD","result":)" + invalidation_text},
      {journal::ManagementPlan{std::int64_t{42}, "HOLD", "NO_INVALIDATION", 0.25, 98.0, 0.0, true, result},
       R"("position_id":42,"action":"HOLD","reason":"NO_INVALIDATION","current_r":0.25,)"
       R"("recommended_stop_loss":98.0,"partial_close_fraction":0.0,"simulation_only":true,"invalidation":)" +
           invalidation_text},
      {journal::SimulationResult{simulated},
       R"("result":{"position_id":"9","actual_result":-5.0,"simulated_result":1.5,)"
       R"("actual_exit_reason":"HARD_STOP_LOSS","simulated_exit_reason":"EARLY_EXIT",)"
       R"("initial_stop_avoided":true,"too_early":false,"amount_saved":6.5})"},
      {journal::PositionRegistered{
           7, "EURUSD", "BUY", 1.1, 1.09, 0.0, std::nullopt, {"AUTO_ORDER_CONFIRMED"}},
       R"("position_id":7,"symbol":"EURUSD","direction":"BUY","entry_price":1.1,"initial_stop_loss":1.09,)"
       R"("take_profit":0.0,"volume":null,"reasons":["AUTO_ORDER_CONFIRMED"])"},
      {journal::PartialCloseConfirmed{7, "PARTIAL_CLOSE", 0.5, 0.05, 12.5, 1.25, 90.0},
       R"("position_id":7,"reason":"PARTIAL_CLOSE","closed_fraction":0.5,"remaining_volume":0.05,)"
       R"("result_financial":12.5,"result_r":1.25,"duration_seconds":90.0)"},
      {journal::PositionClosed{7, "HARD_STOP_LOSS", -10.0, -1.0, 30.5, false, 0.5, 1.0, 0.25, 1.0},
       R"("position_id":7,"reason":"HARD_STOP_LOSS","result_financial":-10.0,"result_r":-1.0,)"
       R"("duration_seconds":30.5,"initial_stop_avoided":false,"mfe":0.5,"mae":1.0,"mfe_r":0.25,"mae_r":1.0)"},
      {journal::ScenarioReconciliationSkipped{7, "EURUSD"},
       R"("position_id":7,"symbol":"EURUSD","reason":"INITIAL_RISK_UNAVAILABLE_HARD_SL_RETAINED")"},
      {journal::ScenarioReconciled{7, "EURUSD"}, R"("position_id":7,"symbol":"EURUSD")"},
      {journal::ScenarioReconciledClosed{std::string("ticket-3")}, R"("position_id":"ticket-3")"},
      {journal::PositionManagementError{7, "EURUSD", "Prix indisponible"},
       R"("position_id":7,"symbol":"EURUSD","error":"Prix indisponible","hard_stop_retained":true)"},
      {journal::PositionManagementCheck{7, "EURUSD", "HOLD", "NO_INVALIDATION", 0.5, 1.0, 0.0, 0.5, 0.0, 3.25,
                                        false},
       R"("position_id":7,"symbol":"EURUSD","action":"HOLD","reason":"NO_INVALIDATION","current_r":0.5,)"
       R"("mfe":1.0,"mae":0.0,"mfe_r":0.5,"mae_r":0.0,"live_profit":3.25,"simulation_only":false)"},
      {journal::EarlyExitSimulation{7, "EURUSD", "CLOSE", "STRONG_INVALIDATION", -0.4, -4.0, 1.09, 1.095},
       R"("position_id":7,"symbol":"EURUSD","action":"CLOSE","reason":"STRONG_INVALIDATION","current_r":-0.4,)"
       R"("simulated_profit":-4.0,"hard_stop":1.09,"recommended_stop_loss":1.095)"},
      {journal::EarlyExitExecution{7, "CLOSE", "STRONG_INVALIDATION", true, "Position fermee", -4.0},
       R"("position_id":7,"action":"CLOSE","reason":"STRONG_INVALIDATION","ok":true,)"
       R"("message":"Position fermee","profit_before":-4.0)"},
      {journal::StopMoveExecution{7, "BREAK_EVEN", 1.09, 1.1, false, "Refus"},
       R"("position_id":7,"reason":"BREAK_EVEN","old_stop_loss":1.09,"new_stop_loss":1.1,"ok":false,)"
       R"("message":"Refus")"},
      {journal::PartialCloseExecution{7, "MULTIPLE_OPPOSITE_SIGNALS", 0.5, true, "ok"},
       R"("position_id":7,"reason":"MULTIPLE_OPPOSITE_SIGNALS","requested_fraction":0.5,"ok":true,)"
       R"("message":"ok")"},
  };
  std::string expected;
  for (const auto& c : cases) {
    store.append(c.event);
    // The visitor's parameter is a const reference, so std::decay_t strips it to the plain event
    // type before NAME is read. The table therefore checks the fields, while the name comes from
    // the type.
    const std::string_view name =
        std::visit([](const auto& event) { return std::decay_t<decltype(event)>::NAME; }, c.event);
    // The raw string stops just after the quote that opens the event name, so the name, its
    // closing quote and a comma come before the fields. Each row ends with a brace and a newline,
    // the last one too.
    expected +=
        R"({"timestamp":"2026-01-05T12:00:00Z","event":")" + std::string(name) + "\"," + c.fields + "}\n";
  }
  // Compared as text, not as parsed JSON, because parsing would hide differences in spacing and
  // number form, such as 98.0 against 98.
  EXPECT_EQ(platform::read_file(store.journal_path()), expected);
}

}  // namespace
}  // namespace kelvoran_trading::management
