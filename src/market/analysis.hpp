// Structure reading of one timeframe: swing trend, break of structure in the trend's direction (BOS),
// change of character against it (CHoCH), fair-value gaps and liquidity sweeps, summed into a signed
// score with French reasons. Pure functions over bars the caller owns; safe from any thread.
#pragma once

#include <array>
#include <span>
#include <string_view>

#include "market/domain.hpp"

namespace kelvoran_trading::market {

// The strategy timeframes, longest first; collection runs in this order.
inline constexpr std::array<std::string_view, 6> SUPPORTED_TIMEFRAMES = {
    timeframe::D1, timeframe::H4, timeframe::H1, timeframe::M15, timeframe::M5, timeframe::M1};

bool is_supported_timeframe(std::string_view timeframe_code);

// Fails with platform::ValidationError "Timeframe non supporte: {code}" for a code outside
// SUPPORTED_TIMEFRAMES, then "12 bougies minimum sont requises" below 12 bars. Reads only the last
// ten bars.
MarketAnalysis analyze_timeframe(std::string_view timeframe_code, std::span<const Candle> candles);

// A step of the analysis, shared with the strategy.
namespace internal {

// Compares the highs and lows of the last `window` bars with the `window` before them: higher high
// and higher low is BULLISH, lower high and lower low BEARISH, anything else (or fewer than two
// windows of bars) RANGE.
Trend _swing_trend(std::span<const Candle> candles, int window = 5);

}  // namespace internal

}  // namespace kelvoran_trading::market
