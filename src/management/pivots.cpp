/*
 * Finds swing highs and lows by comparing a candle with its neighbours on both sides. The row
 * overload reduces its input to closed candles, then uses the same search. The two trend checks
 * run it with default widths, keep one kind of pivot and compare its last two prices.
 */
#include "management/pivots.hpp"

#include <cstring>

#include "management/market_reading.hpp"
#include "platform/errors.hpp"

namespace kelvoran_trading::management {

std::vector<ConfirmedPivot> find_confirmed_pivots(std::span<const market::Candle> candles, int left, int right) {
  if (left < 1 || right < 1)
    throw platform::ValidationError("Un pivot confirme exige au moins une bougie de chaque cote");
  std::vector<ConfirmedPivot> pivots;
  const int count = static_cast<int>(candles.size());
  // The first left and last right candles lack a full window and are never tested. With widths of
  // 2, five candles test only position 2, and four test none.
  for (int i = left; i <= count - right - 1; ++i) {
    const market::Candle& candle = candles[static_cast<std::size_t>(i)];
    bool low_at_or_below = true, low_strictly_below = false;
    bool high_at_or_above = true, high_strictly_above = false;
    // Every neighbour is compared (no early exit): on noisy prices, branches cost more than the work.
    for (int j = i - left; j <= i + right; ++j) {
      if (j == i) continue;
      const market::Candle& neighbour = candles[static_cast<std::size_t>(j)];
      // Ties are allowed as long as one neighbour is strictly beaten, so a flat window gives no
      // pivot. Lows 6, 5, 3, 3, 5, 6, 7 give two LOW pivots, at positions 2 and 3.
      low_at_or_below &= candle.low() <= neighbour.low();
      low_strictly_below |= candle.low() < neighbour.low();
      high_at_or_above &= candle.high() >= neighbour.high();
      high_strictly_above |= candle.high() > neighbour.high();
    }
    if (high_at_or_above && high_strictly_above) pivots.push_back({i, candle.utc_time(), candle.high(), "HIGH"});
    if (low_at_or_below && low_strictly_below) pivots.push_back({i, candle.utc_time(), candle.low(), "LOW"});
  }
  return pivots;
}

std::vector<ConfirmedPivot> find_confirmed_pivots(const nlohmann::json& rows, const platform::Clock& clock, int left,
                                                  int right) {
  // Checked before the rows are read, so a bad width is reported ahead of a bad candle. Positions
  // in the result count closed rows only.
  if (left < 1 || right < 1)
    throw platform::ValidationError("Un pivot confirme exige au moins une bougie de chaque cote");
  return find_confirmed_pivots(closed_candles(rows, clock), left, right);
}

std::vector<ConfirmedPivot> pivots_of_kind(const std::vector<ConfirmedPivot>& pivots, const char* kind) {
  std::vector<ConfirmedPivot> out;
  for (const auto& pivot : pivots)
    if (pivot.kind == kind) out.push_back(pivot);
  return out;
}

std::optional<ConfirmedPivot> confirmed_higher_low(std::span<const market::Candle> candles) {
  const auto lows = pivots_of_kind(find_confirmed_pivots(candles), "LOW");
  // Two equal pivot lows, such as a double bottom, are not a higher low.
  if (lows.size() >= 2 && lows.back().price > lows[lows.size() - 2].price) return lows.back();
  return std::nullopt;
}

std::optional<ConfirmedPivot> confirmed_lower_high(std::span<const market::Candle> candles) {
  const auto highs = pivots_of_kind(find_confirmed_pivots(candles), "HIGH");
  if (highs.size() >= 2 && highs.back().price < highs[highs.size() - 2].price) return highs.back();
  return std::nullopt;
}

}  // namespace kelvoran_trading::management
