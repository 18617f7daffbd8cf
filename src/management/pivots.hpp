// Confirmed swing pivots of closed candles: a candle whose low (high) is at or beyond every one of
// its `left` and `right` neighbours and strictly beyond at least one. Pure functions.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "management/management_records.hpp"
#include "market/domain.hpp"
#include "platform/clock.hpp"

namespace kelvoran_trading::management {

// Ordered by position; "HIGH" before "LOW" at the same position. Fails with platform::ValidationError
// "Un pivot confirme exige au moins une bougie de chaque cote" when `left` or `right` is below 1.
std::vector<ConfirmedPivot> find_confirmed_pivots(std::span<const market::Candle> candles, int left = 2, int right = 2);
// The same over candle rows, of which only the closed ones count.
std::vector<ConfirmedPivot> find_confirmed_pivots(const nlohmann::json& rows, const platform::Clock& clock,
                                                  int left = 2, int right = 2);

// The last pivot low when higher than the pivot low before it, else absent.
std::optional<ConfirmedPivot> confirmed_higher_low(std::span<const market::Candle> candles);
// The last pivot high when lower than the pivot high before it, else absent.
std::optional<ConfirmedPivot> confirmed_lower_high(std::span<const market::Candle> candles);

// The pivots of one kind, in order.
std::vector<ConfirmedPivot> pivots_of_kind(const std::vector<ConfirmedPivot>& pivots, const char* kind);

}  // namespace kelvoran_trading::management
