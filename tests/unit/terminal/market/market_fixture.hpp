// Shared set-up for the simulated market tests: a fixed seed, an origin at midnight UTC, and helpers
// to collect ticks and aggregate them the way a terminal builds bars.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "terminal/simulator/market/simulated_market.hpp"

namespace kelvoran_trading::terminal::simulator::testing {

using namespace std::chrono_literals;

inline constexpr std::uint64_t SEED = 20260105;

// 2025-02-01 00:00 UTC (a Saturday), so that weekends and month ends fall inside the history.
inline platform::UtcTime test_origin() {
  return platform::UtcTime{std::chrono::sys_days{std::chrono::year{2025} / 2 / 1}};
}

inline platform::UtcTime at_second(std::int64_t second) {
  return platform::UtcTime{std::chrono::seconds{second}};
}

inline std::int64_t seconds_of(platform::UtcTime time) {
  return std::chrono::floor<std::chrono::seconds>(time).time_since_epoch().count();
}

inline std::vector<PriceTick> collect_ticks(SimulatedMarket& market, const std::string& symbol,
                                            platform::UtcTime from, platform::UtcTime to) {
  std::vector<PriceTick> ticks;
  market.for_each_tick(symbol, from, to, [&ticks](const PriceTick& tick) {
    ticks.push_back(tick);
    return true;
  });
  return ticks;
}

// A bar built from bid ticks; absent when no tick falls in [start, end).
inline std::optional<RateRow> bar_from_ticks(const std::vector<PriceTick>& ticks,
                                             std::int64_t start, std::int64_t end) {
  std::optional<RateRow> bar;
  for (const auto& tick : ticks) {
    const std::int64_t second = seconds_of(tick.time);
    if (second < start || second >= end) continue;
    if (!bar) {
      bar = RateRow{};
      bar->time = start;
      bar->open = bar->high = bar->low = tick.bid;
      bar->tick_volume = 0;
    }
    bar->high = std::max(*bar->high, tick.bid);
    bar->low = std::min(*bar->low, tick.bid);
    bar->close = tick.bid;
    *bar->tick_volume += 1;
  }
  return bar;
}

}  // namespace kelvoran_trading::terminal::simulator::testing
