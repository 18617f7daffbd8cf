// What one protection pass knows of a position, and one stop it may send: shared by the pass
// (profit_protection.cpp), the stop of a position that has none (unprotected_stop.cpp) and the price
// conversions. Private to the gateway's protection files; values only, no lock of their own (the
// pass runs under the API lock).
#pragma once

#include <algorithm>
#include <optional>
#include <string>

#include "gateway/mt5_gateway/profit_protection.hpp"

namespace kelvoran_trading::gateway::protection {

constexpr double kStopCooldownSeconds = 5.0;
constexpr double kCashStopCooldownSeconds = 1.0;
constexpr double kCloseRetrySeconds = 1.0;
constexpr double kEmergencyDistanceFactor = 1.25;
constexpr double kMinimumDistancePoints = 10.0;
// Share of a tick forgiven when a normalised stop is compared with a distance.
constexpr double kTickTolerance = 0.01;
// The equity share a stop may risk on a position that has none.
constexpr double kLowestRiskPercent = 0.1;
constexpr double kHighestRiskPercent = 20.0;

enum class StopLabel { emergency, manual_risk, trailing, rapid_lock, break_even, cash_lock };

}  // namespace kelvoran_trading::gateway::protection

namespace kelvoran_trading::gateway {

struct ProfitProtection::ProtectedPosition {
  const terminal::Position* position = nullptr;
  bool is_buy = true;
  bool automatic = false;
  bool managed_manual = false;
  int digits = 0;
  double entry = 0.0;
  double current = 0.0;  // the price a stop triggers on: bid for a BUY, ask for a SELL
  double tick_size = 0.0;
  double minimum_distance = 0.0;
  double spread = 0.0;
  double movement = 0.0;
  std::optional<double> profit;  // the terminal's floating profit; unknown when it gave none
  bool in_profit = false;        // `in_gain`: the test of the protective closes
  double initial_risk = 0.0;
  double favorable_movement = 0.0;
  double retracement = 0.0;
  double favorable = 0.0;
  std::optional<double> cash_peak;  // with a known profit only

  // How far `to` lies in the position's favour from `from` (negative: against it).
  double gain(double from, double to) const { return is_buy ? to - from : from - to; }
  double toward_profit(double price, double distance) const {
    return is_buy ? price + distance : price - distance;
  }
  double more_favourable(double left, double right) const {
    return is_buy ? std::max(left, right) : std::min(left, right);
  }
  double less_favourable(double left, double right) const {
    return is_buy ? std::min(left, right) : std::max(left, right);
  }
  // The price kept at least the minimum distance on the protective side of the current price.
  double within_reach(double price) const {
    return less_favourable(price, toward_profit(current, -minimum_distance));
  }
  // A stop the broker accepts: above 0 and at least the minimum distance on the protective side of
  // the price, a hundredth of a tick forgiven. Written so that a price that is not a number fails.
  bool reachable_stop(double price) const {
    return price > 0.0 && gain(price, current) >= minimum_distance - protection::kTickTolerance * tick_size;
  }
};

struct ProfitProtection::ProtectionStop {
  double price = 0.0;
  double minimum_improvement = 0.0;
  double cooldown = protection::kStopCooldownSeconds;
  protection::StopLabel label = protection::StopLabel::emergency;  // worded only when the stop is placed
};

}  // namespace kelvoran_trading::gateway
