// Favourable and adverse excursions since entry, measured on the closed candles of the scenario's
// entry timeframe. Stored excursions never decrease. Pure functions.
#pragma once

#include "management/management_records.hpp"
#include "management/market_reading.hpp"
#include "management/trade_scenario.hpp"
#include "management/typed_market.hpp"
#include "platform/clock.hpp"

namespace kelvoran_trading::management {

// Without candles since entry: the stored excursions, a current R of 0 at the entry price.
ExcursionMetrics calculate_excursions(const TradeScenario& scenario, const TypedMarket& market);
// A copy with `mfe`, `mae`, `mfe_r` and `mae_r` from `calculate_excursions`.
TradeScenario update_scenario_excursions(const TradeScenario& scenario, const TypedMarket& market);
// A copy carrying these excursions. Measuring the copy again gives the same metrics (stored
// excursions only grow), so a caller needing both measures once.
TradeScenario with_excursions(const TradeScenario& scenario, const ExcursionMetrics& metrics);

// The loose form, parsed once.
ExcursionMetrics calculate_excursions(const TradeScenario& scenario, const ManagementMarket& market,
                                      const platform::Clock& clock);
TradeScenario update_scenario_excursions(const TradeScenario& scenario, const ManagementMarket& market,
                                         const platform::Clock& clock);

}  // namespace kelvoran_trading::management
