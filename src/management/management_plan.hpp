// The recommendation for an open position, recomputed on every management cycle: refresh the
// excursions, detect invalidation, then hold, reduce or close, with the stop loss to recommend. The
// recommended stop is never further from the price than the stop in force. Pure: nothing is sent to
// the broker here; the gateway applies or journals the plan.
#pragma once

#include "management/invalidation_detection.hpp"
#include "management/management_records.hpp"
#include "management/market_reading.hpp"
#include "management/trade_scenario.hpp"
#include "management/typed_market.hpp"
#include "platform/clock.hpp"

namespace kelvoran_trading::management {

struct ManagementOptions {
  int minimum_opposite_signals = 2;
  bool close_on_structure_break = true;
  bool close_on_invalidation_level = true;
  double break_even_trigger_r = 1.0;
  double partial_close_trigger_r = 1.5;
  double partial_close_percent = 50.0;  // 30 to 50
  double trailing_start_r = 1.5;
  bool use_early_exit = true;
  bool use_break_even = true;
  bool use_partial_close = true;
  bool use_structural_trailing = true;
  bool simulation_only = true;  // copied into the plan for the executor

  bool operator==(const ManagementOptions&) const = default;
};

// Fails with platform::ValidationError "partial_close_percent doit etre compris entre 30 et 50", and
// with the detection and candle messages.
TradeManagementPlan manage_open_position(const TradeScenario& scenario, const TypedMarket& market,
                                         const platform::Clock& clock, const ManagementOptions& options = {});
// The loose form, parsed once.
TradeManagementPlan manage_open_position(const TradeScenario& scenario, const ManagementMarket& market,
                                         const platform::Clock& clock, const ManagementOptions& options = {});

template <typename Market>
TradeManagementPlan manageOpenPosition(const TradeScenario& scenario, const Market& market,
                                       const platform::Clock& clock, const ManagementOptions& options = {}) {
  return manage_open_position(scenario, market, clock, options);
}

}  // namespace kelvoran_trading::management
