#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "platform/errors.hpp"
#include "platform/files.hpp"
#include "scenario_fixture.hpp"

namespace kelvoran_trading::gateway::test {
namespace {

using management::TradeScenario;
using ManagedPositions = MT5Gateway::ManagedPositions;

constexpr auto BUY = terminal::POSITION_TYPE_BUY;
constexpr auto SELL = terminal::POSITION_TYPE_SELL;

class ReconciliationTest : public ScenarioTest {
 protected:
  // An automatic BUY opened at 1.2000 ten minutes ago whose first order carried a stop at 1.1950;
  // its own stop has since moved to break-even.
  terminal::Position opened_with_history(std::uint64_t ticket) {
    terminal::Position held = position(ticket, "EURUSD", MT5Gateway::AUTO_MAGIC, BUY, 0.3, 1.2000, 1.2000);
    held.time = epoch(clock->utc_now()) - 600;
    held.tp = 1.2100;
    terminal::HistoryOrder order;
    order.ticket = ticket;
    order.position_id = ticket;
    order.sl = 1.1950;
    order.time_setup_msc = (epoch(clock->utc_now()) - 600) * 1000;
    fake->add_history_order(order);
    return held;
  }
  // The exit deal of a position closed at `result`, and its entry deal; the exit's reason and comment
  // as the terminal recorded them (none from an older link).
  void closed_at(std::uint64_t ticket, double result, std::optional<int> reason = std::nullopt,
                 const char* comment = "") {
    const std::int64_t now = epoch(clock->utc_now());
    fake->add_deal(deal(ticket * 10, ticket, terminal::DEAL_ENTRY_IN, MT5Gateway::AUTO_MAGIC, now - 900));
    terminal::Deal exit =
        deal(ticket * 10 + 1, ticket, terminal::DEAL_ENTRY_OUT, MT5Gateway::AUTO_MAGIC, now - 60, result);
    exit.reason = reason;
    exit.comment = comment;
    fake->add_deal(exit);
  }
};

TEST_F(ReconciliationTest, APositionWithoutScenarioIsRebuiltFromTheTerminalOnce) {
  fake->set_positions({opened_with_history(501)});
  const auto first = gateway.reconcile_auto_scenarios();
  ASSERT_EQ(first.count(501), 1u);
  const TradeScenario& rebuilt = first.at(501);
  EXPECT_EQ(rebuilt.direction(), "BUY");
  EXPECT_DOUBLE_EQ(rebuilt.initial_stop_loss(), 1.1950);
  EXPECT_DOUBLE_EQ(*rebuilt.invalidation_level(), 1.1950);
  EXPECT_DOUBLE_EQ(*rebuilt.support_level(), 1.1950);
  EXPECT_FALSE(rebuilt.resistance_level());
  EXPECT_EQ(rebuilt.current_stop_loss(), 1.2000);
  EXPECT_EQ(rebuilt.take_profit(), 1.2100);
  EXPECT_EQ(rebuilt.entry_reasons(), std::vector<std::string>{"RECONCILED_FROM_MT5"});
  EXPECT_EQ(rebuilt.entry_trend(), "BULLISH");
  EXPECT_EQ(rebuilt.entered_at(), clock->utc_now() - std::chrono::minutes(10));
  EXPECT_EQ(rebuilt.volume(), 0.3);
  EXPECT_EQ(stored(501), rebuilt);
  EXPECT_EQ(events(), (std::vector<std::string>{"SCENARIO_SAVED", "SCENARIO_RECONCILED"}));
  EXPECT_EQ(rows("SCENARIO_RECONCILED").at(0)["position_id"], 501);

  const auto again = gateway.reconcile_auto_scenarios();
  EXPECT_EQ(again.at(501), rebuilt);
  EXPECT_EQ(events().size(), 2u);
}

TEST_F(ReconciliationTest, APositionWithoutAnyKnownRiskIsSkippedAtEveryPass) {
  fake->set_positions({position(502, "EURUSD", MT5Gateway::AUTO_MAGIC, SELL, 1.0, 100.0, 0.0),
                       position(503, "EURUSD", MT5Gateway::AUTO_MAGIC, BUY, 1.0, 0.0, 99.0)});  // no entry
  for (int pass = 1; pass <= 2; ++pass) EXPECT_TRUE(gateway.reconcile_auto_scenarios().empty());
  const auto skipped = rows("SCENARIO_RECONCILIATION_SKIPPED");
  ASSERT_EQ(skipped.size(), 4u);
  EXPECT_EQ(skipped[0]["position_id"], 502);
  EXPECT_EQ(skipped[0]["symbol"], "EURUSD");
  EXPECT_EQ(skipped[0]["reason"], "INITIAL_RISK_UNAVAILABLE_HARD_SL_RETAINED");
  EXPECT_TRUE(reader().load_all().empty());
  EXPECT_TRUE(fake->sent_requests().empty());  // the hard stop is left alone
}

TEST_F(ReconciliationTest, StoredScenariosFollowTheirPositions) {
  gateway.register_auto_scenario(601, "EURUSD", "BUY", 100.0, 98.0, 0.0, 1.0);
  gateway.register_auto_scenario(602, "EURUSD", "SELL", 100.0, 102.0, 0.0, 1.0);
  store().save(stored(602)->replace([](management::TradeScenarioFields& fields) {
    fields.status = "CLOSED";
    fields.exit_reason = "POSITION_NOT_OPEN";
    fields.exited_at = fields.entered_at;
  }));
  const std::size_t rows_before = events().size();
  // 601 is gone; 602 is open again with a moved stop and a smaller volume.
  fake->set_positions({position(602, "EURUSD", MT5Gateway::AUTO_MAGIC, SELL, 0.5, 100.0, 100.0)});
  const auto result = gateway.reconcile_auto_scenarios();

  ASSERT_EQ(result.size(), 1u);
  const TradeScenario& reopened = result.at(602);
  EXPECT_EQ(reopened.status(), "OPEN");
  EXPECT_FALSE(reopened.exit_reason());
  EXPECT_FALSE(reopened.exited_at());
  EXPECT_EQ(reopened.current_stop_loss(), 100.0);
  EXPECT_EQ(reopened.volume(), 0.5);
  EXPECT_EQ(stored(602), reopened);

  EXPECT_EQ(stored(601)->status(), "CLOSED");
  EXPECT_EQ(stored(601)->exit_reason(), "POSITION_NOT_OPEN");
  EXPECT_EQ(stored(601)->exited_at(), clock->utc_now());
  const auto all = events();
  EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<long>(rows_before), all.end()),
            std::vector<std::string>{"SCENARIO_RECONCILED_CLOSED"});

  // Nothing changed since: no change is written again.
  const std::string document = platform::read_file(reader().change_log_path());
  clock->advance(5.0);
  gateway.reconcile_auto_scenarios();
  EXPECT_EQ(platform::read_file(reader().change_log_path()), document);
  EXPECT_EQ(events().size(), all.size());
}

// Reconciliation on an unreadable position list changes nothing: an absent answer is not "no
// positions", and must not close out or settle anything.
TEST_F(ReconciliationTest, UnreadablePositionsFailAndChangeNothing) {
  gateway.register_auto_scenario(701, "EURUSD", "BUY", 100.0, 98.0);
  simulate_early_exit(701, "CLOSE", -5.0);
  closed_at(701, -20.0);  // as if it were gone
  const std::string document = platform::read_file(reader().change_log_path());
  const std::size_t rows_before = events().size();
  for (const FakeFault fault : {FakeFault::absent, FakeFault::failure}) {
    fake->fail_next(FakeOperation::positions_get, fault);
    try {
      gateway.reconcile_auto_scenarios();
      ADD_FAILURE() << "expected a failure";
    } catch (const platform::ValidationError& error) {
      EXPECT_EQ(fault, FakeFault::absent);
      EXPECT_STREQ(error.what(), "Positions MT5 indisponibles");
    } catch (const std::runtime_error&) {
      EXPECT_EQ(fault, FakeFault::failure);
    }
    EXPECT_EQ(platform::read_file(reader().change_log_path()), document);
    EXPECT_EQ(events().size(), rows_before);
  }
}

TEST_F(ReconciliationTest, ClosedPositionsAreSettledOnceAgainstTheirFirstEarlyExit) {
  const struct {
    double actual;
    double first_simulated;
    std::optional<int> deal_reason;
    const char* comment;
    const char* actual_reason;
    bool stop_avoided;
    bool too_early;
  } cases[] = {
      // A history without reasons: the sign of the result.
      {-40.0, -12.0, std::nullopt, "", "HARD_STOP_LOSS", true, false},
      {30.0, 10.0, std::nullopt, "", "TAKE_PROFIT", false, true},
      {0.0, 5.0, std::nullopt, "", "BROKER_CLOSE", false, false},
      // The exit deal's reason.
      {-15.0, -12.0, terminal::DEAL_REASON_CLIENT, "", "MANUAL_CLOSE", true, false},
      {-80.0, -12.0, terminal::DEAL_REASON_SO, "[so 48.20%]", "STOP_OUT", true, false},
      {4.0, 10.0, terminal::DEAL_REASON_SL, "[sl 1.2004]", "HARD_STOP_LOSS", false, false},
      {-5.0, -5.0, terminal::DEAL_REASON_EXPERT, "Kelvoran EARLY_EXIT", "EARLY_EXIT", false, false},
      {-5.0, -5.0, terminal::DEAL_REASON_EXPERT, "", "PROGRAM_CLOSE", false, false},
  };
  std::int64_t ticket = 800;
  for (const auto& item : cases) {
    ++ticket;
    gateway.register_auto_scenario(ticket, "EURUSD", "BUY", 100.0, 98.0);
    simulate_early_exit(ticket, "HOLD", 99.0);  // a stop move only: not an early exit
    simulate_early_exit(ticket, "REDUCE", item.first_simulated, "MULTIPLE_OPPOSITE_SIGNALS");
    simulate_early_exit(ticket, "CLOSE", 77.0);
    closed_at(static_cast<std::uint64_t>(ticket), item.actual, item.deal_reason, item.comment);
  }
  for (int pass = 1; pass <= 3; ++pass) gateway.reconcile_auto_scenarios();

  const auto results = rows("SIMULATION_RESULT");
  ASSERT_EQ(results.size(), std::size(cases));
  for (std::size_t index = 0; index < results.size(); ++index) {
    const auto& item = cases[index];
    const auto& result = results[index]["result"];
    EXPECT_EQ(result["position_id"], 801 + static_cast<int>(index));
    EXPECT_EQ(result["actual_result"], item.actual);
    EXPECT_EQ(result["simulated_result"], item.first_simulated);
    EXPECT_EQ(result["actual_exit_reason"], item.actual_reason);
    EXPECT_EQ(result["simulated_exit_reason"], "MULTIPLE_OPPOSITE_SIGNALS");
    EXPECT_EQ(result["initial_stop_avoided"], item.stop_avoided);
    EXPECT_EQ(result["too_early"], item.too_early);
  }
  const auto report = gateway.early_exit_simulation_report();
  EXPECT_EQ(report["trades"].size(), std::size(cases));
  EXPECT_EQ(report["hard_stops_avoided"], 3);
  EXPECT_EQ(report["early_exits_too_soon"], 1);
}

// A crash between an accepted order and its registration, then a close while the program was down.
TEST_F(ReconciliationTest, ACrashedRegistrationIsRebuiltAndAPositionClosedMeanwhileSettledOnce) {
  fake->set_positions({opened_with_history(901)});
  gateway.reconcile_auto_scenarios();
  gateway.reconcile_auto_scenarios();
  simulate_early_exit(901, "CLOSE", -3.0);
  EXPECT_EQ(events(),
            (std::vector<std::string>{"SCENARIO_SAVED", "SCENARIO_RECONCILED", "EARLY_EXIT_SIMULATION"}));

  // Down: the broker closes the position at its hard stop. Restarted: a new gateway, same folder.
  fake->remove_position(901);
  closed_at(901, -15.0);
  clock->advance(3600.0);
  MT5Gateway restarted(fake, clock);
  EXPECT_TRUE(restarted.reconcile_auto_scenarios().empty());
  EXPECT_TRUE(restarted.reconcile_auto_scenarios().empty());
  EXPECT_EQ(events(),
            (std::vector<std::string>{"SCENARIO_SAVED", "SCENARIO_RECONCILED", "EARLY_EXIT_SIMULATION",
                                      "SCENARIO_RECONCILED_CLOSED", "SIMULATION_RESULT"}));
  EXPECT_EQ(stored(901)->exit_reason(), "POSITION_NOT_OPEN");
  EXPECT_EQ(rows("SIMULATION_RESULT").at(0)["result"]["actual_result"], -15.0);
}

// Exit deals of a position still open are a partial exit, never its final result.
TEST_F(ReconciliationTest, APositionStillOpenIsNeverSettled) {
  terminal::Position manual = position(951, "EURUSD", MT5Gateway::MANUAL_MAGIC, BUY, 0.5, 100.0, 98.0);
  fake->set_positions({manual});
  gateway.reconcile_auto_scenarios(ManagedPositions::automatic_and_manual);
  simulate_early_exit(951, "REDUCE", -4.0);
  closed_at(951, 6.0);  // half of it was closed

  // Not managed in this call: closed out, as its scenario is not active, but not settled.
  EXPECT_TRUE(gateway.reconcile_auto_scenarios().empty());
  EXPECT_EQ(stored(951)->status(), "CLOSED");
  EXPECT_TRUE(rows("SIMULATION_RESULT").empty());
  // Managed again: reopened.
  EXPECT_EQ(gateway.reconcile_auto_scenarios(ManagedPositions::automatic_and_manual).at(951).status(),
            "OPEN");
  // Given positions count the same way.
  EXPECT_TRUE(gateway.reconcile_auto_scenarios(fake->positions()).empty());
  EXPECT_TRUE(rows("SIMULATION_RESULT").empty());

  fake->remove_position(951);
  gateway.reconcile_auto_scenarios();
  EXPECT_EQ(rows("SIMULATION_RESULT").size(), 1u);
}

// One position whose history keeps failing does not hold up the others; it is reported once and
// settled when its history comes back.
TEST_F(ReconciliationTest, AFailingHistoryHoldsUpOnlyItsOwnSettlement) {
  for (const std::int64_t ticket : {961, 962}) {
    gateway.register_auto_scenario(ticket, "EURUSD", "BUY", 100.0, 98.0);
    simulate_early_exit(ticket, "CLOSE", -2.0);
    closed_at(static_cast<std::uint64_t>(ticket), -10.0);
  }
  fake->set_positions({opened_with_history(963)});
  fake->fail_next(FakeOperation::history_deals_get_for_position, FakeFault::failure);  // 961's

  EXPECT_EQ(gateway.reconcile_auto_scenarios().size(), 1u);
  auto results = rows("SIMULATION_RESULT");
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0]["result"]["position_id"], 962);
  const auto messages = gateway.drain_scenario_messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].rfind("Simulation #961 non reglee: ", 0), 0u) << messages[0];
  EXPECT_TRUE(gateway.drain_scenario_messages().empty());

  fake->fail_next(FakeOperation::history_deals_get_for_position, FakeFault::failure);
  gateway.reconcile_auto_scenarios();  // fails again: not reported again
  EXPECT_TRUE(gateway.drain_scenario_messages().empty());
  gateway.reconcile_auto_scenarios();
  results = rows("SIMULATION_RESULT");
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[1]["result"]["position_id"], 961);
  EXPECT_TRUE(gateway.drain_scenario_messages().empty());
}

TEST_F(ReconciliationTest, SettlementWaitsForExitDealsAndAnEarlyExit) {
  gateway.register_auto_scenario(971, "EURUSD", "BUY", 100.0, 98.0);
  gateway.register_auto_scenario(972, "EURUSD", "BUY", 100.0, 98.0);
  simulate_early_exit(971, "CLOSE", -2.0);
  closed_at(972, -10.0);  // 972 was never simulated: nothing to compare
  gateway.reconcile_auto_scenarios();
  fake->set_fault(FakeOperation::history_deals_get_for_position, FakeFault::absent);
  gateway.reconcile_auto_scenarios();
  EXPECT_TRUE(rows("SIMULATION_RESULT").empty());
  EXPECT_TRUE(gateway.drain_scenario_messages().empty());

  fake->set_fault(FakeOperation::history_deals_get_for_position, FakeFault::none);
  closed_at(971, -8.0);  // the history arrives later
  gateway.reconcile_auto_scenarios();
  ASSERT_EQ(rows("SIMULATION_RESULT").size(), 1u);
  EXPECT_EQ(rows("SIMULATION_RESULT")[0]["result"]["position_id"], 971);

  // Settled: no more look-ups. An early exit journalled late for 972 is still picked up.
  const int lookups = fake->calls(FakeOperation::history_deals_get_for_position);
  gateway.reconcile_auto_scenarios();
  EXPECT_EQ(fake->calls(FakeOperation::history_deals_get_for_position), lookups);
  simulate_early_exit(972, "CLOSE", -6.0);
  gateway.reconcile_auto_scenarios();
  ASSERT_EQ(rows("SIMULATION_RESULT").size(), 2u);
  EXPECT_EQ(rows("SIMULATION_RESULT")[1]["result"]["position_id"], 972);
}

}  // namespace
}  // namespace kelvoran_trading::gateway::test
