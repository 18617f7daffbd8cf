/*
 * Decides whether a strategy plan may become an order, and derives the side and the reward ratio
 * that order uses. is_executable_plan has to come first, because the side and ratio functions take
 * its checks as given. The stop and risk-budget checks work on plain numbers and need no plan.
 */
#include "app/systematic_order.hpp"

#include <cmath>

#include "platform/ascii.hpp"
#include "platform/format.hpp"

namespace kelvoran_trading::app {

namespace {

bool present_and_not_zero(const std::optional<double>& price) { return price && *price != 0.0; }

}  // namespace

bool is_executable_plan(const market::StrategyPlan& plan) {
  return (plan.signal == market::Signal::BUY || plan.signal == market::Signal::SELL) &&
         plan.confidence >= EXECUTABLE_CONFIDENCE && present_and_not_zero(plan.entry) &&
         present_and_not_zero(plan.invalidation) && plan.take_profits.size() >= 2;
}

OrderSide plan_side(const market::StrategyPlan& plan) {
  // Anything but BUY becomes a sell, so a plan without a trade signal must be turned away
  // beforehand.
  return plan.signal == market::Signal::BUY ? OrderSide::buy : OrderSide::sell;
}

double reward_risk_ratio(const market::StrategyPlan& plan) {
  const double risk = std::abs(*plan.entry - *plan.invalidation);
  if (risk == 0.0) return DEFAULT_REWARD_RISK;
  // Entry 100, invalidation 98 and second target 105 give 5 / 2 = 2.5.
  return std::abs(plan.take_profits[1] - *plan.entry) / risk;
}

bool internal::valid_hard_stop(OrderSide side, double entry, double stop_loss) {
  const auto usable = [](double price) { return std::isfinite(price) && price > 0.0; };
  if (!usable(entry) || !usable(stop_loss) || entry == stop_loss) return false;
  return side == OrderSide::buy ? stop_loss < entry : stop_loss > entry;
}

std::optional<std::string> aggregate_risk_refusal(double current_percent, double prospective_percent,
                                                  double cap_percent) {
  // Written so that a sum that is not a number refuses too.
  if (current_percent + prospective_percent <= cap_percent) return std::nullopt;
  // The comparison uses unrounded values, so the rounded figures shown can appear to add up to
  // exactly the cap.
  return "budget de risque global " + platform::format_fixed(current_percent, 1) + "% + " +
         platform::format_fixed(prospective_percent, 1) + "% depasserait " +
         platform::format_general(cap_percent) + "%";
}

}  // namespace kelvoran_trading::app
