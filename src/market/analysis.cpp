/*
 * Reads the latest bars of one timeframe and reduces them to structure flags, a signed score and
 * matching reasons. The swing trend comes first because it decides whether a close beyond the
 * prior range counts as a continuation or a reversal. Gaps and sweeps are judged without the
 * trend, and the score then adds up the flags already set.
 */
#include "market/analysis.hpp"

#include <algorithm>
#include <string>

#include "platform/errors.hpp"

namespace kelvoran_trading::market {

namespace {

// The deepest look back is the ten bars of the two default swing windows, so this minimum also
// keeps every subspan and index below in range.
constexpr std::size_t MINIMUM_BARS = 12;
constexpr std::size_t PRIOR_BARS = 5;

// The two values may come from different bars of the block.
struct Extremes {
  double highest;
  double lowest;
};

// Highest high and lowest low of a non-empty block, comparing the way max()/min() over the block
// would (the first value wins against NaN).
Extremes extremes_of(std::span<const Candle> block) {
  Extremes result{block.front().high(), block.front().low()};
  for (const Candle& bar : block.subspan(1)) {
    if (result.highest < bar.high()) result.highest = bar.high();
    if (bar.low() < result.lowest) result.lowest = bar.low();
  }
  return result;
}

}  // namespace

bool is_supported_timeframe(std::string_view timeframe_code) {
  return std::find(SUPPORTED_TIMEFRAMES.begin(), SUPPORTED_TIMEFRAMES.end(), timeframe_code) !=
         SUPPORTED_TIMEFRAMES.end();
}

// Both sides must move strictly the same way. Highs going from 10 to 12 with lows from 8 to 9 give
// BULLISH; if the lows stay at 8, the result is RANGE.
Trend internal::_swing_trend(std::span<const Candle> candles, int window) {
  if (window <= 0) return Trend::RANGE;
  const auto width = static_cast<std::size_t>(window);
  // Also keeps the unsigned subtraction below from wrapping around.
  if (candles.size() < 2 * width) return Trend::RANGE;
  const Extremes current = extremes_of(candles.last(width));
  const Extremes previous = extremes_of(candles.subspan(candles.size() - 2 * width, width));
  const bool higher_high = current.highest > previous.highest;
  const bool higher_low = current.lowest > previous.lowest;
  const bool lower_high = current.highest < previous.highest;
  const bool lower_low = current.lowest < previous.lowest;
  if (higher_high && higher_low) return Trend::BULLISH;
  if (lower_high && lower_low) return Trend::BEARISH;
  return Trend::RANGE;
}

MarketAnalysis analyze_timeframe(std::string_view timeframe_code, std::span<const Candle> candles) {
  if (!is_supported_timeframe(timeframe_code))
    throw platform::ValidationError("Timeframe non supporte: " + std::string(timeframe_code));
  if (candles.size() < MINIMUM_BARS)
    throw platform::ValidationError("12 bougies minimum sont requises");

  MarketAnalysis result;
  result.timeframe = std::string(timeframe_code);
  result.trend = internal::_swing_trend(candles);
  const Candle& last = candles.back();
  // The last bar is left out, as it is the one measured against this range: with 12 bars the block
  // covers indexes 6 to 10 and the last bar is 11.
  const Extremes prior = extremes_of(candles.subspan(candles.size() - 1 - PRIOR_BARS, PRIOR_BARS));
  // Breaks go by the close and are strict, so a close exactly on the prior high or low breaks
  // nothing.
  const bool bullish_break = last.close() > prior.highest;
  const bool bearish_break = last.close() < prior.lowest;
  const bool bullish = result.trend == Trend::BULLISH;
  const bool bearish = result.trend == Trend::BEARISH;
  result.last_price = last.close();
  // Both flags need a trend, so a range gives neither, however far the close travels.
  result.bos = (bullish && bullish_break) || (bearish && bearish_break);
  result.choch = (bullish && bearish_break) || (bearish && bullish_break);
  // The gap is measured across the middle bar of the last three: a high of 1.10 two bars before a
  // last low of 1.12 leaves 1.10 to 1.12 untouched by the outer bars.
  const Candle& third_from_end = candles[candles.size() - 3];
  result.bullish_fvg = third_from_end.high() < last.low();
  result.bearish_fvg = third_from_end.low() > last.high();
  // A sweep passes the level and closes back inside: with a prior high of 100, a high of 101 and a
  // close of 99.5 count, while a close of 100.5 is a break instead.
  result.liquidity_sweep_high = last.high() > prior.highest && last.close() < prior.highest;
  result.liquidity_sweep_low = last.low() < prior.lowest && last.close() > prior.lowest;

  // Positive is bullish. A bullish trend with a BOS and a bullish gap scores 2 + 2 + 1 = 5.
  int score = 0;
  auto& reasons = result.reasons;
  if (bullish) {
    score += 2;
    reasons.emplace_back("structure haussiere");
  } else if (bearish) {
    score -= 2;
    reasons.emplace_back("structure baissiere");
  } else {
    reasons.emplace_back("structure en range");
  }
  if (result.bos) {
    // A BOS implies a trend, so not bullish means bearish here.
    score += bullish ? 2 : -2;
    reasons.emplace_back("BOS confirme");
  }
  if (result.choch) {
    // Cancels the trend's own points: a bullish structure broken downwards stands at 2 - 2 = 0
    // before gaps and sweeps.
    score += bullish ? -2 : 2;
    reasons.emplace_back("CHoCH detecte");
  }
  if (result.bullish_fvg) {
    score += 1;
    reasons.emplace_back("FVG haussiere");
  }
  if (result.bearish_fvg) {
    score -= 1;
    reasons.emplace_back("FVG baissiere");
  }
  if (result.liquidity_sweep_low) {
    score += 1;
    reasons.emplace_back("prise de liquidite basse");
  }
  if (result.liquidity_sweep_high) {
    score -= 1;
    reasons.emplace_back("prise de liquidite haute");
  }
  result.score = score;
  return result;
}

}  // namespace kelvoran_trading::market
