// The systematic scalping strategy: an M15 fresh break of structure fixes the side, M5 RSI 14 and
// EMA 50 confirm the momentum, an M1 close beyond the previous bar triggers; D1/H4/H1 trends only add
// a bonus reason. `evaluate` is the single signal source of the desktop API.
//
// Everything here is pure and keeps no state: callers may evaluate many symbols in a row from any
// thread. `evaluate` never fails on missing data; every shortage yields a waiting plan.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "market/domain.hpp"

namespace kelvoran_trading::market {

// Per-instrument parameters of the strategy.
struct StrategyProfile {
  double rsi_buy_min = 0.0;
  double rsi_buy_max = 0.0;
  double rsi_sell_min = 0.0;
  double rsi_sell_max = 0.0;
  double reward_risk = 0.0;
  int bos_lookback = 20;

  bool operator==(const StrategyProfile&) const = default;
};

// Profile key ("XAUUSD", "VOLATILITY75", "SYNTHETIC") -> profile.
extern const std::map<std::string, StrategyProfile, std::less<>> PROFILES;

// The lowest confidence at which a plan is executed or shown as premium; no waiting plan reaches it.
inline constexpr int EXECUTABLE_CONFIDENCE = 85;

// The result of `evaluate`. BUY/SELL plans have confidence 100, an entry, an invalidation different
// from the entry and two take profits (1R, then the profile's R). NO_TRADE plans have confidence 0,
// 34, 67 or 84 and no levels; their last reason names what blocks.
struct StrategyPlan {
  Signal signal = Signal::NO_TRADE;
  int confidence = 0;
  std::optional<double> entry;
  std::optional<double> invalidation;
  std::vector<double> take_profits;
  std::vector<std::string> reasons;

  bool operator==(const StrategyPlan&) const = default;
};

// Exponential moving average seeded with the mean of the first `period` values; one output per value
// from the period-th on. Empty when the period is not positive or longer than the series.
std::vector<double> ema(std::span<const double> values, int period);

// Wilder's relative strength index, one output per value after the first `period`; empty with at
// most `period` values. 100 whenever the average loss is exactly 0.
std::vector<double> rsi(std::span<const double> values, int period = 14);

// The steps of `evaluate`, for its tests.
namespace internal {

// The profile for a symbol: upper-cased, spaces and "/" removed, then "VOLATILITY75", else any of
// VOLATILITY/BOOM/CRASH/STEP/JUMP -> "SYNTHETIC", else "XAUUSD".
const StrategyProfile& _profile(std::string_view symbol);

// A break of the `lookback`-bar extreme by one of the last `freshness` bars, still held by the last
// close. `side` BUY tests highs; any other value tests lows.
bool _bos(std::span<const Candle> candles, Signal side, int lookback, int freshness = 3);

// A NO_TRADE plan with the score truncated and clamped to 0..84 and the given reasons.
StrategyPlan _waiting(int score, std::vector<std::string> reasons);

}  // namespace internal

// The plan for one instrument. Reads only "M15", "M5", "M1", "D1", "H4" and "H1".
StrategyPlan evaluate(std::string_view symbol, const MarketMap& market);

}  // namespace kelvoran_trading::market
