// Decides whether the market, seen through closed candles only, invalidates a trade's thesis: which
// opposite signals fire, how strongly, and whether to hold, reduce or close. Pure functions; the
// clock dates the result (and stands for a candle row without time).
#pragma once

#include <span>
#include <string>
#include <vector>

#include "management/invalidation_result.hpp"
#include "management/market_reading.hpp"
#include "management/typed_market.hpp"
#include "management/trade_scenario.hpp"
#include "market/domain.hpp"
#include "platform/clock.hpp"

namespace kelvoran_trading::management {

struct InvalidationOptions {
  int minimum_opposite_signals = 2;  // at least 1
  bool close_on_structure_break = true;
  bool close_on_invalidation_level = true;
};

// Fails with platform::ValidationError "minimum_opposite_signals doit etre positif", or with the
// candle validation messages. Without any candle: hold with "MARKET_DATA_UNAVAILABLE_HARD_SL_RETAINED".
InvalidationResult detect_trade_invalidation(const TradeScenario& scenario, const TypedMarket& market,
                                             const platform::Clock& clock,
                                             const InvalidationOptions& options = {});
// The loose form, parsed once.
InvalidationResult detect_trade_invalidation(const TradeScenario& scenario, const ManagementMarket& market,
                                             const platform::Clock& clock, const InvalidationOptions& options = {});

template <typename Market>
InvalidationResult detectTradeInvalidation(const TradeScenario& scenario, const Market& market,
                                           const platform::Clock& clock,
                                           const InvalidationOptions& options = {}) {
  return detect_trade_invalidation(scenario, market, clock, options);
}

// The steps of detection, for its tests.
namespace internal {

// An engulfing last candle against the trade.
bool _opposite_engulfing(const std::string& direction, std::span<const market::Candle> candles);
// Invalidated, "HIGH", "CLOSE", with the distinct signals (count at least 1).
InvalidationResult _strong_result(const std::string& reason, const std::vector<std::string>& signals,
                                  platform::UtcTime detected_at);

}  // namespace internal

}  // namespace kelvoran_trading::management
