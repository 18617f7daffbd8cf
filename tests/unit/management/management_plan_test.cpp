/*
 * Checks a trade from its creation to the advice given while it is open. create_trade_scenario
 * combines a plan, the market's candles and explicit options into a scenario with its stop and
 * structure levels. manage_open_position then measures the gain in R, runs the invalidation
 * detection and picks one action, reason and stop. Apart from the early exit, the cases climb with
 * the price: break-even at 1 R, a partial close at 1.5 R, and structural trailing once the partial
 * close is done.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "scenario_fixtures.hpp"
#include "platform/errors.hpp"
#include "support/failure.hpp"

namespace kelvoran_trading::management {
namespace {

using nlohmann::json;
using test::buy_fields;
using test::closes;
using test::lows_highs;
using test::row;

class ScenarioCreationTest : public ::testing::Test {
 protected:
  testing::ManualClock clock;

  // Entry 100 and invalidation 98 give a risk of 2. The signal is in lower case on purpose; the
  // scenario built from it reads "BUY".
  static ScenarioPlan buy_plan() {
    return ScenarioPlan::from_json(json{{"signal", "buy"}, {"entry", 100.0}, {"invalidation", 98.0},
                                        {"take_profits", {105.0, 110.0}}, {"confidence", 100},
                                        {"reasons", {"BOS M15 BUY confirme"}}});
  }
  // Runs the creation for its error alone, so that the tests can compare the message text.
  std::string failure(const ScenarioPlan& plan, ScenarioOptions options = {}) {
    return testing::failure(
        [&] { create_trade_scenario(std::int64_t{1}, "XAUUSD", plan, json::object(), clock, options); });
  }
};

TEST_F(ScenarioCreationTest, RefusesPlansWithoutSideOrLevels) {
  // A StrategyPlan left at its defaults counts as having no confirmed side.
  market::StrategyPlan waiting;
  EXPECT_EQ(failure(ScenarioPlan::from_strategy_plan(waiting)), "Un scenario exige un plan BUY ou SELL confirme");
  ScenarioPlan no_invalidation = buy_plan();
  no_invalidation.invalidation.reset();
  // An explicit stop does not stand in for the missing invalidation.
  EXPECT_EQ(failure(no_invalidation, {.initial_stop_loss = 97.0}),
            "Le plan doit fournir une entree et une invalidation");
  ScenarioPlan stop_above = buy_plan();
  stop_above.invalidation = 101.0;
  // No stop is given, so the invalidation at 101 serves as one, and it is above the entry at 100.
  EXPECT_EQ(failure(stop_above), "Le Stop Loss d'un BUY doit etre sous l'entree");
}

TEST_F(ScenarioCreationTest, WithoutStructureCandlesLevelsFallBackToTheInvalidation) {
  const TradeScenario scenario =
      create_trade_scenario(std::int64_t{7}, "XAUUSD", buy_plan(), json::object(), clock, {.initial_stop_loss = 97.5});
  EXPECT_EQ(scenario.direction(), "BUY");
  // The explicit stop of 97.5 takes precedence over the invalidation for the stop only; the
  // invalidation level stays at 98.
  EXPECT_EQ(scenario.initial_stop_loss(), 97.5);
  EXPECT_EQ(scenario.current_stop_loss(), 97.5);
  EXPECT_EQ(scenario.invalidation_level(), 98.0);
  // With no pivots to use, the structure and support levels take the invalidation. For a BUY there
  // is no such substitute for the resistance, which stays empty.
  EXPECT_EQ(scenario.protected_structure_level(), 98.0);
  EXPECT_EQ(scenario.support_level(), 98.0);
  EXPECT_FALSE(scenario.resistance_level().has_value());
  EXPECT_FALSE(scenario.last_significant_high().has_value());
  // The first target of the plan is the one used.
  EXPECT_EQ(scenario.take_profit(), 105.0);
  EXPECT_EQ(scenario.entry_trend(), "BULLISH");
  EXPECT_EQ(scenario.initial_confidence(), 100.0);
  EXPECT_EQ(scenario.entered_at(), clock.utc_now());
}

TEST_F(ScenarioCreationTest, StructureLevelsComeFromTheLastPivots) {
  // Pivot lows 97 (position 2) then 96 (position 6); pivot high 103 at position 4.
  const json market = {{"M5", lows_highs({99, 98, 97, 98, 99, 98, 96, 98, 99}, {101, 101, 101, 102, 103, 102, 101, 101, 101})}};
  const TradeScenario scenario = create_trade_scenario(std::int64_t{7}, "XAUUSD", buy_plan(), market, clock);
  // The latest pivot low replaces the invalidation at 98 that the previous test fell back to.
  EXPECT_EQ(scenario.protected_structure_level(), 96.0);
  EXPECT_EQ(scenario.last_significant_low(), 96.0);
  EXPECT_EQ(scenario.last_significant_high(), 103.0);
  EXPECT_EQ(scenario.support_level(), 96.0);
}

TEST_F(ScenarioCreationTest, StrategyPlanQualifies) {
  market::StrategyPlan plan;
  plan.signal = market::Signal::SELL;
  plan.confidence = 100;
  plan.entry = 100.0;
  plan.invalidation = 102.0;
  plan.take_profits = {98.0, 96.0};
  const TradeScenario scenario = create_scenario_from_plan(std::string("A-1"), "EURUSD",
                                                           ScenarioPlan::from_strategy_plan(plan), json::object(), clock,
                                                           {.resistance_level = 101.5});
  EXPECT_EQ(scenario.direction(), "SELL");
  // The explicit option sets the resistance, while the protected structure still falls back to the
  // invalidation at 102.
  EXPECT_EQ(scenario.resistance_level(), 101.5);
  EXPECT_EQ(scenario.protected_structure_level(), 102.0);
  EXPECT_EQ(scenario.entry_trend(), "BEARISH");
}

class ManagementPlanTest : public ::testing::Test {
 protected:
  testing::ManualClock clock;

  TradeScenario scenario(TradeScenarioFields fields = buy_fields()) { return TradeScenario(std::move(fields), clock); }
  TradeManagementPlan manage(const TradeScenario& s, const json& market, ManagementOptions options = {}) {
    return manage_open_position(s, market, clock, options);
  }
  // M1 rows after entry ending at `last_close`, with no opposite signal on M5.
  static json market_at(double last_close) {
    // With an entry at 100 and a risk of 2, a last close of 103 means 1.5 R. The single M5 row is
    // too short to form a pivot or a run of falling closes.
    return {{"M1", json::array({row(1, 100, std::max(100.0, last_close), std::min(100.0, last_close), last_close)})},
            {"M5", json::array({row(0, 100, 100.2, 99.9, 100.1)})}};
  }
};

TEST_F(ManagementPlanTest, PartialClosePercentIsBounded) {
  // The bound is inclusive: 29.9 is refused, even with an empty market, and 30.0 is accepted.
  EXPECT_THROW(manage(scenario(), json::object(), {.partial_close_percent = 29.9}), platform::ValidationError);
  // A price of 103 is (103 - 100) / 2 = 1.5 R, far enough for the partial close.
  const auto plan = manage(scenario(), market_at(103.0), {.partial_close_percent = 30.0});
  EXPECT_EQ(plan.action, "REDUCE");
  EXPECT_EQ(plan.reason, "PARTIAL_CLOSE");
  EXPECT_DOUBLE_EQ(plan.partial_close_fraction, 0.3);
}

TEST_F(ManagementPlanTest, NoMarketHoldsAtTheHardStop) {
  const auto plan = manage(scenario(), json::object());
  EXPECT_EQ(plan.action, "HOLD");
  EXPECT_EQ(plan.reason, "NORMAL_MANAGEMENT");
  // Without prices the advice keeps the original stop, so the position does not lose its
  // protection.
  EXPECT_EQ(plan.recommended_stop_loss, 98.0);
  EXPECT_EQ(plan.invalidation.reason(), "MARKET_DATA_UNAVAILABLE_HARD_SL_RETAINED");
  EXPECT_TRUE(plan.simulation_only);
}

TEST_F(ManagementPlanTest, EarlyExitReduceBecomesCloseFromHalfR) {
  // Two soft signals: MEDIUM / REDUCE.
  const auto with_signals = [](double last_close) {
    json market = market_at(last_close);
    market["ema_reversal_confirmed"] = true;
    market["rsi_divergence_confirmed"] = true;
    return market;
  };
  // 101.2 is 0.6 R, past the half-R limit, so the advised REDUCE becomes a full CLOSE.
  const auto late = manage(scenario(), with_signals(101.2));
  EXPECT_EQ(late.action, "CLOSE");
  // The fraction describes partial closes only; for a full close it is 0 and not 1.
  EXPECT_EQ(late.partial_close_fraction, 0.0);
  // 100.4 is 0.2 R, so the advice stays REDUCE, with half of the position as the default share.
  const auto early = manage(scenario(), with_signals(100.4));
  EXPECT_EQ(early.action, "REDUCE");
  EXPECT_EQ(early.reason, "MULTIPLE_OPPOSITE_SIGNALS");
  EXPECT_DOUBLE_EQ(early.partial_close_fraction, 0.5);

  const auto ignored = manage(scenario(), with_signals(100.4), {.use_early_exit = false});
  EXPECT_EQ(ignored.action, "HOLD");
  // Turning early exits off changes the action, not the detection: its advice can still be read
  // from the plan.
  EXPECT_EQ(ignored.invalidation.recommended_action(), "REDUCE");
}

TEST_F(ManagementPlanTest, BreakEvenNeverLoosensTheStop) {
  const auto plan = manage(scenario(), market_at(102.0));
  EXPECT_EQ(plan.reason, "BREAK_EVEN");
  // At 102 the gain equals the risk of 2, so the stop moves from 98 up to the entry.
  EXPECT_EQ(plan.recommended_stop_loss, 100.0);
  EXPECT_DOUBLE_EQ(plan.current_r, 1.0);
  // The plan carries a scenario whose excursions are already updated from this market.
  EXPECT_DOUBLE_EQ(plan.scenario.mfe(), 2.0);

  TradeScenarioFields fields = buy_fields();
  fields.current_stop_loss = 101.0;
  const auto tighter = manage(scenario(fields), market_at(102.0));
  EXPECT_EQ(tighter.reason, "BREAK_EVEN");
  // A BUY stop may only rise: the entry at 100 would lower the current 101, so 101 stays.
  EXPECT_EQ(tighter.recommended_stop_loss, 101.0);
}

TEST_F(ManagementPlanTest, StructuralTrailingUsesAHigherLowBelowThePrice) {
  TradeScenarioFields fields = buy_fields();
  // 103.2 is 1.6 R, beyond the partial-close level, so that step must be marked as done for
  // trailing to be reached.
  fields.partial_close_done = true;
  // M5 since entry: pivot lows 101.0 then 101.5 (a confirmed higher low).
  const json m5 = lows_highs({102, 101.6, 101.0, 101.6, 102, 101.8, 101.5, 101.8, 102},
                             {103, 103, 103, 103, 103, 103, 103, 103, 103});
  // fields is captured by reference, so the tighter stop set further down takes effect in the next
  // call.
  const auto plan_at = [&](double price) {
    return manage(scenario(fields), json{{"M1", json::array({row(1, 100, std::max(price, 103.0), 100, price)})}, {"M5", m5}});
  };
  const auto trailing = plan_at(103.2);
  EXPECT_EQ(trailing.reason, "STRUCTURAL_TRAILING");
  // The stop goes to the later, higher low at 101.5, which is below the price.
  EXPECT_EQ(trailing.recommended_stop_loss, 101.5);
  EXPECT_EQ(trailing.action, "HOLD");
  fields.current_stop_loss = 101.6;
  // The current stop of 101.6 is already above the 101.5 low, so trailing has nothing to improve
  // and the reason falls back to break-even.
  EXPECT_EQ(plan_at(103.2).reason, "BREAK_EVEN");
}

TEST_F(ManagementPlanTest, PartialCloseOnlyOnce) {
  EXPECT_EQ(manage(scenario(), market_at(103.0)).action, "REDUCE");
  TradeScenarioFields done = buy_fields();
  done.partial_close_done = true;
  // Same price as above; only the mark on the scenario differs.
  const auto plan = manage(scenario(done), market_at(103.0));
  EXPECT_EQ(plan.action, "HOLD");
  EXPECT_EQ(plan.partial_close_fraction, 0.0);
}

}  // namespace
}  // namespace kelvoran_trading::management
