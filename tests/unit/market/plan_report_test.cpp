/*
 * Pins down how report_from_plan turns a strategy plan, together with the market it was computed
 * on, into the text report shown to a user. The plan supplies direction, score, levels and
 * reasons, while the market supplies the bar counts that decide whether the history is complete.
 * The cases go from too little history, through a waiting plan, to an executable one. Expected
 * strings are compared exactly, so a change of wording or number format breaks them.
 */
#include "market/plan_report.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "market_builder.hpp"

namespace kelvoran_trading::market {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

TEST(PlanReport, ShortHistoryWaitsWithTheLoadingReason) {
  MarketMap market;
  // M5 and M1 are left out of the map altogether, and the report must still list them with a count
  // of 0.
  market.emplace("M15", testing::bars_from_closes(std::vector<double>(12, 100.0), 15min));
  const StrategyPlan plan = evaluate("XAUUSD", market);
  const PlanReport built = report_from_plan("XAUUSD", plan, market);
  EXPECT_FALSE(built.history_complete);
  EXPECT_THAT(built.history, ElementsAre(std::pair<std::string, int>{"M15", 12}, std::pair<std::string, int>{"M5", 0},
                                         std::pair<std::string, int>{"M1", 0}));
  // The blocking reason covers all three timeframes, although the plan stopped at M15 and names
  // that one alone.
  EXPECT_EQ(built.blocking_reason, "Historique en cours de chargement : M15 12/30, M5 0/60, M1 0/3");
  const EngineReport& report = built.report;
  EXPECT_EQ(report.direction, "ATTENDRE");
  EXPECT_EQ(report.confidence, 0);
  EXPECT_FALSE(report.entry);
  EXPECT_FALSE(report.zone);
  EXPECT_EQ(report.ratio, 0.0);
  EXPECT_EQ(report.duration, "Scalping");
  EXPECT_THAT(report.details,
              ElementsAre("Historique M15 incomplet : 12/30 bougies valides",
                          "ATTENDRE: Historique en cours de chargement : M15 12/30, M5 0/60, M1 0/3"));
}

TEST(PlanReport, WaitingPlanDropsLevelsAndConcludesWithItsLastReason) {
  MarketMap market = testing::buy_market();
  StrategyPlan plan = internal::_waiting(67, {"BOS M15 BUY confirme", "declencheur M1 absent"});
  plan.entry = 1.0;  // a waiting plan's levels are never shown
  const PlanReport built = report_from_plan("XAUUSD", plan, market);
  EXPECT_TRUE(built.history_complete);
  EXPECT_EQ(built.blocking_reason, "declencheur M1 absent");
  EXPECT_EQ(built.report.confidence, 67);
  EXPECT_FALSE(built.report.entry);
  EXPECT_EQ(built.report.details.back(), "ATTENDRE: declencheur M1 absent");

  // Without a reason to quote, the same default text fills both the detail line and the
  // conclusion.
  const PlanReport bare = report_from_plan("XAUUSD", internal::_waiting(0, {}), market);
  EXPECT_THAT(bare.report.details,
              ElementsAre("confirmations insuffisantes", "ATTENDRE: confirmations insuffisantes"));
}

TEST(PlanReport, ExecutablePlanZoneRatioAndText) {
  StrategyPlan plan;
  plan.signal = Signal::SELL;
  plan.confidence = 100;
  plan.entry = 100.0;
  plan.invalidation = 105.0;
  plan.take_profits = {95.0, 89.0};
  plan.reasons = {"BOS M15 SELL confirme"};
  const PlanReport built = report_from_plan("Volatility 75 Index", plan, testing::buy_market());
  const EngineReport& report = built.report;
  EXPECT_EQ(report.direction, "SELL");
  EXPECT_EQ(report.zone, (std::pair{99.5, 100.5}));
  EXPECT_EQ(report.stop_loss, 105.0);
  // The reward is measured to the last target: (100 - 89) / (105 - 100) = 2.2, where the first
  // target would give 1.0.
  EXPECT_DOUBLE_EQ(report.ratio, 2.2);
  EXPECT_THAT(report.details, ElementsAre("BOS M15 SELL confirme", "Configuration BUY/SELL alignee et confirmee"));
  // Two targets were set, so the third prints as a placeholder and the layout keeps its three
  // target lines.
  EXPECT_EQ(report.format(),
            "Actif : Volatility 75 Index\n\nDirection : SELL\n\nConfiance : 100 %\n\n"
            "Entree ideale : 100.00000\n\nZone d'entree : 99.50000 - 100.50000\n\n"
            "Stop Loss : 105.00000\n\n"
            "Take Profit 1 : 95.00000\nTake Profit 2 : 89.00000\nTake Profit 3 : --\n\n"
            "Ratio Risque/Rendement : 1:2.2\n\nDuree estimee : Scalping\n\n"
            "Analyse detaillee :\n* BOS M15 SELL confirme\n* Configuration BUY/SELL alignee et confirmee");
}

}  // namespace
}  // namespace kelvoran_trading::market
