// Builds bar series and whole market maps for the market tests and benchmarks: bars from a list of
// closes (each opening at the previous close, with a fixed wick), and a 220-bar market on the six
// strategy timeframes that ends in a BUY plan.
#pragma once

#include <chrono>
#include <cmath>
#include <vector>

#include "market/domain.hpp"

namespace kelvoran_trading::market::testing {

using namespace std::chrono_literals;

// 2026-01-05 00:00:00 UTC, a Monday.
inline platform::UtcTime market_start() {
  return std::chrono::sys_days{std::chrono::year{2026} / std::chrono::January / 5};
}

inline Candle bar_at(platform::UtcTime time, double open, double high, double low, double close,
                     double volume = 1.0) {
  return Candle(time, open, high, low, close, volume);
}

// One bar per close, `step` apart from `start`; bar i opens at close i-1 (the first at its own close)
// and its wicks reach `wick` beyond the body.
inline std::vector<Candle> bars_from_closes(const std::vector<double>& closes, std::chrono::seconds step,
                                            double wick = 0.1, platform::UtcTime start = market_start()) {
  std::vector<Candle> bars;
  bars.reserve(closes.size());
  for (std::size_t i = 0; i < closes.size(); ++i) {
    const double open = i == 0 ? closes[0] : closes[i - 1];
    const double close = closes[i];
    bars.push_back(bar_at(start + step * static_cast<int>(i), open, std::max(open, close) + wick,
                          std::min(open, close) - wick, close));
  }
  return bars;
}

// Closes that alternate +up / -down from `first`.
inline std::vector<double> zigzag(std::size_t count, double first, double up, double down) {
  std::vector<double> closes(count);
  double price = first;
  for (std::size_t i = 0; i < count; ++i) {
    closes[i] = price;
    price += i % 2 == 0 ? up : -down;
  }
  return closes;
}

// M15 flat between 100.0 and 100.2, broken upwards by the last bar (close 101).
inline std::vector<Candle> m15_buy_break(std::size_t count = 220) {
  std::vector<double> closes = zigzag(count, 100.0, 0.2, 0.2);
  closes.back() = 101.0;
  return bars_from_closes(closes, 15min);
}

// M5 rising by +0.3/-0.2 steps: RSI about 60, last close above its EMA 50.
inline std::vector<Candle> m5_rising(std::size_t count = 220) {
  return bars_from_closes(zigzag(count, 100.0, 0.3, 0.2), 5min);
}

// M1 ending with a close above the previous bar's high.
inline std::vector<Candle> m1_trigger_up(std::size_t count = 220, double level = 110.0) {
  std::vector<double> closes = zigzag(count, level, 0.05, 0.05);
  closes.back() = closes[count - 2] + 0.5;
  return bars_from_closes(closes, 1min);
}

// Higher timeframes rising steadily: BULLISH swing trend.
inline std::vector<Candle> rising(std::size_t count, std::chrono::seconds step) {
  return bars_from_closes(zigzag(count, 100.0, 0.6, 0.1), step);
}

// The six strategy timeframes, 220 bars each, ending in a BUY with D1, H4 and H1 aligned.
inline MarketMap buy_market(std::size_t count = 220) {
  MarketMap market;
  market.emplace("D1", rising(count, 24h));
  market.emplace("H4", rising(count, 4h));
  market.emplace("H1", rising(count, 1h));
  market.emplace("M15", m15_buy_break(count));
  std::vector<Candle> m5 = m5_rising(count);
  const double last_m5_close = m5.back().close();
  market.emplace("M5", std::move(m5));
  market.emplace("M1", m1_trigger_up(count, last_m5_close));
  return market;
}

}  // namespace kelvoran_trading::market::testing
