/*
 * Builds a display report from a strategy plan and the bars of its market. Bar counts are checked
 * first, then the levels of a BUY or SELL plan are copied, and the zone and ratio are derived from
 * them. The texts come last, because the conclusion of a waiting plan quotes the blocking reason,
 * which itself depends on the history check.
 */
#include "market/plan_report.hpp"

#include <cmath>

namespace kelvoran_trading::market {

namespace {

constexpr double ZONE_FRACTION_OF_RISK = 0.1;

std::string join(const std::vector<std::string>& items, std::string_view separator) {
  std::string result;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) result += separator;
    result += items[i];
  }
  return result;
}

}  // namespace

PlanReport report_from_plan(std::string_view symbol, const StrategyPlan& plan, const MarketMap& market) {
  PlanReport result;
  std::vector<std::string> missing;
  for (const HistoryRequirement& requirement : HISTORY_REQUIREMENTS) {
    const int count = static_cast<int>(bars_of(market, requirement.timeframe).size());
    result.history.emplace_back(std::string(requirement.timeframe), count);
    if (count < requirement.minimum)
      missing.push_back(std::string(requirement.timeframe) + " " + std::to_string(count) + "/" +
                        std::to_string(requirement.minimum));
  }
  result.history_complete = missing.empty();

  EngineReport& report = result.report;
  report.symbol = std::string(symbol);
  const bool tradable = plan.signal == Signal::BUY || plan.signal == Signal::SELL;
  report.direction = tradable ? std::string(to_text(plan.signal)) : std::string("ATTENDRE");
  report.confidence = plan.confidence;
  if (tradable) {
    report.entry = plan.entry;
    report.stop_loss = plan.invalidation;
    report.take_profits = plan.take_profits;
  }

  const double risk =
      report.entry && report.stop_loss ? std::abs(*report.entry - *report.stop_loss) : 0.0;
  // Entry 100 and stop 98 give a risk of 2, a half width of 0.2 and a zone from 99.8 to 100.2; a
  // last target of 104 then gives a ratio of 2. Without an entry, or with a zero risk, zone and
  // ratio keep their defaults, which also avoids dividing by zero.
  if (report.entry && risk != 0.0) {
    const double half_width = risk * ZONE_FRACTION_OF_RISK;
    report.zone = std::pair{*report.entry - half_width, *report.entry + half_width};
  }
  if (report.entry && risk != 0.0 && !report.take_profits.empty())
    report.ratio = std::abs(report.take_profits.back() - *report.entry) / risk;

  // The fallback text keeps this list non-empty, which the back() below relies on.
  std::vector<std::string> reasons =
      plan.reasons.empty() ? std::vector<std::string>{"confirmations insuffisantes"} : plan.reasons;
  result.blocking_reason = result.history_complete
                               ? reasons.back()
                               : "Historique en cours de chargement : " + join(missing, ", ");
  std::string conclusion = tradable ? std::string("Configuration BUY/SELL alignee et confirmee")
                                    : "ATTENDRE: " + result.blocking_reason;
  // The list is moved from here on, so the blocking reason has to be taken from it before this
  // point.
  report.details = std::move(reasons);
  report.details.push_back(std::move(conclusion));
  report.duration = "Scalping";
  return result;
}

}  // namespace kelvoran_trading::market
