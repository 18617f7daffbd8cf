// Bar builders for the rule-based engine and gate tests: zigzag series whose steps alternate, with
// every bar opening at the previous close and a wick of 0.5 on each side, so true ranges and
// extremes are easy to reckon by hand.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <vector>

#include "market/domain.hpp"

namespace kelvoran_trading::market::rules_test {

// start, then start + odd_step, + even_step, + odd_step... (count values in all).
inline std::vector<double> zigzag(std::size_t count, double start, double odd_step, double even_step) {
  std::vector<double> closes{start};
  for (std::size_t index = 1; index < count; ++index)
    closes.push_back(closes.back() + (index % 2 == 1 ? odd_step : even_step));
  return closes;
}

// One bar per close: open at the previous close, high and low 0.5 beyond the body, volume 100 and
// `last_volume` on the last bar.
inline std::vector<Candle> bars(const std::vector<double>& closes, double last_volume = 100.0) {
  using namespace std::chrono;
  const platform::UtcTime origin = sys_days(year{2026} / 1 / 5);
  std::vector<Candle> result;
  for (std::size_t index = 0; index < closes.size(); ++index) {
    const double open = index == 0 ? closes[0] : closes[index - 1];
    const double close = closes[index];
    result.emplace_back(origin + minutes(5 * index), open, std::max(open, close) + 0.5,
                        std::min(open, close) - 0.5, close, index + 1 == closes.size() ? last_volume : 100.0);
  }
  return result;
}

// A bar from its prices alone.
inline Candle bar(double open, double high, double low, double close) {
  return Candle(platform::UtcTime{}, open, high, low, close);
}

}  // namespace kelvoran_trading::market::rules_test
