/*
 * Turns an open position and its market into one recommendation, without touching any state.
 * Excursions are refreshed first, since invalidation detection and the stop logic both work from
 * the refreshed scenario. An invalidation that asks to reduce or close wins and returns at once;
 * otherwise the protective stop is computed, then a profit-taking reduction is considered, and
 * holding is the fallback.
 */
#include "management/management_plan.hpp"

#include <algorithm>

#include "management/constants.hpp"
#include "management/excursions.hpp"
#include "management/pivots.hpp"
#include "platform/errors.hpp"

namespace kelvoran_trading::management {

namespace {

struct StopRecommendation {
  double stop_loss;
  std::string reason;
};

// Break-even, then structural trailing: each can only move the stop towards the price.
StopRecommendation protective_stop(const TradeScenario& scenario, const TypedMarket& market,
                                   const ManagementOptions& options, double hard_stop,
                                   const ExcursionMetrics& metrics) {
  // For a buy the stop sits below the price and may only rise; for a sell every comparison is
  // mirrored.
  const bool buy = scenario.is_buy();
  StopRecommendation out{hard_stop, "NORMAL_MANAGEMENT"};
  // With default options, a buy entered at 100 with its stop at 98 and current_r at 1.6 gets 100
  // here. A stop already past the entry is kept by max or min, yet the reason still becomes
  // BREAK_EVEN.
  if (options.use_break_even && metrics.current_r >= options.break_even_trigger_r) {
    out.stop_loss = buy ? std::max(out.stop_loss, scenario.entry_price()) : std::min(out.stop_loss, scenario.entry_price());
    out.reason = "BREAK_EVEN";
  }
  if (!options.use_structural_trailing || metrics.current_r < options.trailing_start_r) return out;
  // Cutting at the entry time keeps swings formed before the trade from becoming its stop.
  const auto candles = internal::_rows_since_entry(market.candles(scenario.structure_timeframe()), scenario);
  if (candles.empty()) return out;
  const auto pivot = buy ? confirmed_higher_low(candles) : confirmed_lower_high(candles);
  if (!pivot) return out;
  // The pivot must lie strictly between the stop so far and the current price. Continuing the buy
  // above with the price at 103.2, a higher low at 101.5 becomes the stop, while one at 99.5
  // leaves 100 and BREAK_EVEN.
  const bool tighter = buy ? pivot->price > out.stop_loss && pivot->price < metrics.current_price
                           : pivot->price < out.stop_loss && pivot->price > metrics.current_price;
  if (tighter) {
    out.stop_loss = pivot->price;
    out.reason = "STRUCTURAL_TRAILING";
  }
  return out;
}

}  // namespace

TradeManagementPlan manage_open_position(const TradeScenario& scenario, const ManagementMarket& market,
                                         const platform::Clock& clock, const ManagementOptions& options) {
  return manage_open_position(scenario, TypedMarket::parse(market, clock), clock, options);
}

TradeManagementPlan manage_open_position(const TradeScenario& scenario, const TypedMarket& market,
                                         const platform::Clock& clock, const ManagementOptions& options) {
  // Written as a negated range so that NaN, which fails both comparisons, is refused too.
  if (!(options.partial_close_percent >= 30.0 && options.partial_close_percent <= 50.0))
    throw platform::ValidationError("partial_close_percent doit etre compris entre 30 et 50");
  const double fraction = options.partial_close_percent / 100.0;
  const ExcursionMetrics metrics = calculate_excursions(scenario, market);
  const TradeScenario refreshed = with_excursions(scenario, metrics);
  // The options are passed by position, so their order must match the receiving struct; swapping
  // the two booleans would still compile.
  const InvalidationResult invalidation =
      detect_trade_invalidation(refreshed, market, clock,
                                {options.minimum_opposite_signals, options.close_on_structure_break,
                                 options.close_on_invalidation_level});
  const auto& current_stop = refreshed.current_stop_loss();
  // A current stop of zero counts as no stop, so the initial one is used.
  const double hard_stop = current_stop && *current_stop != 0.0 ? *current_stop : refreshed.initial_stop_loss();

  const std::string& recommended = invalidation.recommended_action();
  if (options.use_early_exit && (recommended == ACTION_REDUCE || recommended == ACTION_CLOSE)) {
    // A reduction becomes a full close from 0.5 R: at 0.6 the action is close with fraction 0.0,
    // at 0.2 it stays reduce with the configured fraction. The invalidation stored in the plan
    // keeps its own recommendation.
    const std::string action =
        recommended == ACTION_REDUCE && metrics.current_r >= 0.5 ? std::string(ACTION_CLOSE) : recommended;
    return TradeManagementPlan{refreshed, invalidation, action, invalidation.reason(), metrics.current_r, hard_stop,
                               action == ACTION_REDUCE ? fraction : 0.0, options.simulation_only};
  }

  const StopRecommendation stop = protective_stop(refreshed, market, options, hard_stop, metrics);
  // Nothing here sets partial_close_done, so the reduction is recommended again on later calls
  // until the caller's scenario carries the flag. The plan still includes the moved stop, though
  // its reason gives way to PARTIAL_CLOSE.
  if (options.use_partial_close && !refreshed.partial_close_done() &&
      metrics.current_r >= options.partial_close_trigger_r)
    return TradeManagementPlan{refreshed, invalidation, std::string(ACTION_REDUCE), "PARTIAL_CLOSE",
                               metrics.current_r, stop.stop_loss, fraction, options.simulation_only};
  return TradeManagementPlan{refreshed, invalidation, std::string(ACTION_HOLD), stop.reason, metrics.current_r,
                             stop.stop_loss, 0.0, options.simulation_only};
}

}  // namespace kelvoran_trading::management
