/*
 * Measures how far price has moved for and against a trade since entry, in price and in multiples
 * of the initial risk. The `TypedMarket` forms do the work; the `ManagementMarket` forms parse the
 * loose market first and hand over to them. Updating a scenario is a measurement followed by
 * `with_excursions`, which writes four of the six measures into a copy.
 */
#include "management/excursions.hpp"

#include <algorithm>

namespace kelvoran_trading::management {

ExcursionMetrics calculate_excursions(const TradeScenario& scenario, const TypedMarket& market) {
  const auto candles = internal::_rows_since_entry(market.candles(scenario.entry_timeframe()), scenario);
  if (candles.empty())
    return {scenario.mfe(), scenario.mae(), scenario.mfe_r(), scenario.mae_r(), 0.0, scenario.entry_price()};
  double highest = candles.front().high(), lowest = candles.front().low();
  for (const auto& candle : candles) {
    highest = std::max(highest, candle.high());
    lowest = std::min(lowest, candle.low());
  }
  const double entry = scenario.entry_price();
  // The floor at zero keeps a price that stayed on one side of the entry from giving a negative
  // excursion. A buy at 100 with a high of 106 and a low of 97 gives 6 favourable and 3 adverse; a
  // sell swaps them.
  const double favourable = std::max(0.0, scenario.is_buy() ? highest - entry : entry - lowest);
  const double adverse = std::max(0.0, scenario.is_buy() ? entry - lowest : highest - entry);
  const double mfe = std::max(scenario.mfe(), favourable);
  const double mae = std::max(scenario.mae(), adverse);
  // Divides both excursions below, so it must not be zero. The R values are derived again from the
  // larger of stored and measured: stored mfe 8, measured 6 and risk 4 give mfe 8 and mfe_r 2.
  const double risk = scenario.initial_risk();
  const double last_close = candles.back().close();
  return {mfe, mae, mfe / risk, mae / risk, scenario.r_at(last_close), last_close};
}

TradeScenario update_scenario_excursions(const TradeScenario& scenario, const TypedMarket& market) {
  return with_excursions(scenario, calculate_excursions(scenario, market));
}

TradeScenario with_excursions(const TradeScenario& scenario, const ExcursionMetrics& metrics) {
  return scenario.replace([&](TradeScenarioFields& fields) {
    fields.mfe = metrics.mfe;
    fields.mae = metrics.mae;
    fields.mfe_r = metrics.mfe_r;
    fields.mae_r = metrics.mae_r;
  });
}

ExcursionMetrics calculate_excursions(const TradeScenario& scenario, const ManagementMarket& market,
                                      const platform::Clock& clock) {
  return calculate_excursions(scenario, TypedMarket::parse(market, clock));
}

TradeScenario update_scenario_excursions(const TradeScenario& scenario, const ManagementMarket& market,
                                         const platform::Clock& clock) {
  return update_scenario_excursions(scenario, TypedMarket::parse(market, clock));
}

}  // namespace kelvoran_trading::management
