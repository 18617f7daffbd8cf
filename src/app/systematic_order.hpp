// The rules a systematic order shares between signal execution and the automatic cycle: which plan
// may be executed, the reward-to-risk ratio its levels are prepared with, what counts as a hard
// stop, the refusal of the aggregate risk budget, and the order a signal prepares. Pure functions
// and plain values, no lock.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/order_side.hpp"
#include "gateway/records.hpp"
#include "market/domain.hpp"
#include "market/systematic_strategy.hpp"

namespace kelvoran_trading::app {

// A signal that passed execution's authentication: the same executable decision as the analysis
// the user saw, on the same closed M1 bar.
struct ConfirmedSignal {
  std::string symbol;  // resolved
  market::StrategyPlan plan;
  std::shared_ptr<const market::MarketMap> market;
};

// A confirmed signal's order as it would be sent: the levels on the broker's grid and the volume
// sized for the effective risk per position, every guard passed. Execution sends exactly this; its
// dry run shows it.
struct PreparedSignalOrder {
  ConfirmedSignal signal;
  gateway::TradePreparation preparation;
  OrderSide side = OrderSide::buy;
  double volume = 0.0;
  double risk_percent = 0.0;  // the effective risk per position the volume was sized for
};

// The cash an order loses if its stop is hit, and that loss in percent of equity (absent when the
// terminal gives no positive equity).
struct StopRisk {
  double cash = 0.0;
  std::optional<double> percent;
};

// Confidence from which a plan may be executed.
inline constexpr int EXECUTABLE_CONFIDENCE = 85;
// Ratio used when the plan's entry and invalidation coincide.
inline constexpr double DEFAULT_REWARD_RISK = 2.0;

// BUY or SELL, confidence of at least 85, entry and invalidation present and not zero, and at least
// two take-profit levels.
bool is_executable_plan(const market::StrategyPlan& plan);

// The side an executable plan trades.
OrderSide plan_side(const market::StrategyPlan& plan);

// Distance from the entry to the second target over the initial risk; 2.0 without risk. Needs an
// executable plan.
double reward_risk_ratio(const market::StrategyPlan& plan);

namespace internal {
// Both prices finite, positive and distinct; a BUY's stop below the entry, a SELL's above it.
bool valid_hard_stop(OrderSide side, double entry, double stop_loss);
}  // namespace internal

// "budget de risque global {current}% + {prospective}% depasserait {cap}%" when the sum is strictly
// above the cap; nothing otherwise.
std::optional<std::string> aggregate_risk_refusal(double current_percent, double prospective_percent,
                                                  double cap_percent);

}  // namespace kelvoran_trading::app
