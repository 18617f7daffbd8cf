// The value records produced by detection and management: confirmed pivots, excursion metrics and
// the management plan. Plain values; a plan is only a recommendation, nothing in it is executed here.
#pragma once

#include <string>

#include "management/invalidation_result.hpp"
#include "management/trade_scenario.hpp"
#include "platform/clock.hpp"

namespace kelvoran_trading::management {

struct ConfirmedPivot {
  int index = 0;                  // position among the closed candles it was found in
  platform::UtcTime timestamp{};  // time of that candle
  double price = 0.0;             // the candle's low or high
  std::string kind;               // "LOW" or "HIGH"

  bool operator==(const ConfirmedPivot&) const = default;
};

struct ExcursionMetrics {
  double mfe = 0.0;
  double mae = 0.0;
  double mfe_r = 0.0;
  double mae_r = 0.0;
  double current_r = 0.0;
  double current_price = 0.0;

  bool operator==(const ExcursionMetrics&) const = default;
};

struct TradeManagementPlan {
  TradeScenario scenario;  // with refreshed excursions
  InvalidationResult invalidation;
  std::string action;  // one of the ACTION_* texts
  std::string reason;
  double current_r = 0.0;
  double recommended_stop_loss = 0.0;
  double partial_close_fraction = 0.0;  // share of the volume, 0 to 1
  bool simulation_only = true;

  bool operator==(const TradeManagementPlan&) const = default;
};

}  // namespace kelvoran_trading::management
