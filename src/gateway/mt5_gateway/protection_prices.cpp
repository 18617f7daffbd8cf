// The price conversions of the profit protection: a stop on the broker's tick grid, the stop price
// that still books a cash profit, and the stop that risks a share of the equity. Called under the
// API lock like every gateway operation; only the last two read the terminal.
#include <algorithm>
#include <cmath>
#include <exception>
#include <optional>
#include <stdexcept>

#include "gateway/mt5_gateway/mt5_gateway.hpp"
#include "gateway/mt5_gateway/protection_state.hpp"
#include "platform/format.hpp"

namespace kelvoran_trading::gateway {
namespace {

// Slack on the tick grid, so that a price already on it is not moved a whole tick by binary noise.
constexpr double kGridSlack = 1e-9;
constexpr int kBisectionSteps = 48;
// How far from the straight-line estimate the bisection's first probes go, as a share of its
// interval: 2^-40, wide enough for a profit that is not quite linear in the price, narrow enough to
// leave only the last eight or so steps to the terminal.
constexpr double kProbeReach = 0x1.0p-40;
// Enough to settle the estimate of a profit converted at the closing price.
constexpr int kSecantRounds = 4;

// Where the search runs, with two prices whose profits are known (the entry's taken as nothing).
struct BisectionSpan {
  double lower = 0.0;
  double upper = 0.0;
  double target = 0.0;
  double near_price = 0.0;  // the current price
  double near_profit = 0.0;
  double far_price = 0.0;  // the entry
  double far_profit = 0.0;
};
constexpr double kMinimumProfitTolerance = 0.01;
constexpr double kRelativeProfitTolerance = 1e-6;

bool price_finite_positive(double value) { return std::isfinite(value) && value > 0.0; }

// The first of the values that is above 0, else 0.
double first_positive(std::optional<double> first, std::optional<double> second,
                      std::optional<double> third = std::nullopt) {
  for (const auto& value : {first, second, third})
    if (value && *value > 0.0) return *value;
  return 0.0;
}

// The bisection of [lower, upper] towards the price where the profit stops moving the search up,
// with the result of its plain form: the same midpoints and the same answer. The profit rises
// monotonically with the price, so a midpoint at or below a price known to move up moves up too,
// and one at or above a price known to move down moves down: only midpoints between the two ask
// the terminal. A few secant steps from the straight-line estimate, then two probes around it,
// leave only the last steps in between, so a terminal link answers a dozen calls instead of 48.
template <typename ProfitAt, typename MovesUp>
double bracketed_bisection(const BisectionSpan& span, const ProfitAt& profit_at, const MovesUp& moves_up) {
  double lower = span.lower;
  double upper = span.upper;
  double known_up = -INFINITY;   // the highest price seen moving up
  double known_down = INFINITY;  // the lowest price seen moving down
  const auto ask = [&](double price) {
    const double profit = profit_at(price);
    if (moves_up(profit))
      known_up = std::max(known_up, price);
    else
      known_down = std::min(known_down, price);
    return profit;
  };
  const auto inside = [&](double price) { return std::isfinite(price) && price > lower && price < upper; };
  const double reach = (upper - lower) * kProbeReach;
  double guess = span.near_price + (span.near_price - span.far_price) * (span.target - span.near_profit) /
                                       (span.near_profit - span.far_profit);
  double near_price = span.near_price;
  double near_profit = span.near_profit;
  for (int round = 0; round < kSecantRounds && inside(guess); ++round) {
    const double profit = ask(guess);
    const double next = guess + (near_price - guess) * (span.target - profit) / (near_profit - profit);
    near_price = guess;
    near_profit = profit;
    const bool settled = !(std::abs(next - guess) > reach);
    guess = next;
    if (settled) break;
  }
  if (inside(guess)) {
    ask(guess - reach);
    ask(guess + reach);
  }
  for (int step = 0; step < kBisectionSteps; ++step) {
    const double middle = (lower + upper) / 2.0;
    const bool up = middle <= known_up || (middle < known_down && moves_up(ask(middle)));
    if (up)
      lower = middle;
    else
      upper = middle;
  }
  return (lower + upper) / 2.0;
}

}  // namespace

double ProfitProtection::normalized_protection_price(double value, double tick_size, int digits,
                                                     bool is_buy) {
  // Without a usable tick size the last decimal of the symbol is the grid.
  const double grid = price_finite_positive(tick_size) ? tick_size : std::pow(10.0, -std::max(digits, 0));
  const double steps = value / grid;
  const double whole = is_buy ? std::floor(steps + kGridSlack) : std::ceil(steps - kGridSlack);
  return platform::round_half_even(whole * grid, std::max(digits, 0));
}

std::optional<double> ProfitProtection::price_for_cash_profit(const terminal::Position& position, bool is_buy,
                                                              double target_cash, double current,
                                                              const terminal::SymbolInfo& info) {
  const double entry = position.price_open.value_or(NAN);
  const double volume = position.volume.value_or(0.0);
  if (!price_finite_positive(target_cash) || !std::isfinite(entry) || !std::isfinite(current) ||
      !(volume > 0.0))
    return std::nullopt;
  if (is_buy ? current <= entry : current >= entry) return std::nullopt;

  if (gateway_._terminal->supports_order_calc_profit()) {
    try {
      const int order_type = is_buy ? terminal::ORDER_TYPE_BUY : terminal::ORDER_TYPE_SELL;
      const auto profit_at = [&](double price) {
        const auto profit =
            gateway_._terminal->order_calc_profit(order_type, position.symbol, volume, entry, price);
        if (!profit || !std::isfinite(*profit)) throw std::runtime_error("Profit MT5 indisponible");
        return *profit;
      };
      const double tolerance = std::max(kMinimumProfitTolerance, target_cash * kRelativeProfitTolerance);
      const double profit_at_current = profit_at(current);
      if (profit_at_current + tolerance >= target_cash) {
        // The profit grows from the entry towards the current price: the lowest price of a BUY (the
        // highest of a SELL) that still books the target is the stop that gives back the least.
        // Below that price (a BUY's profit short of the target, a SELL's reaching it) the search
        // moves up, above it down.
        const auto moves_up = [&](double profit) {
          return is_buy ? profit < target_cash : profit >= target_cash;
        };
        const BisectionSpan span{.lower = is_buy ? entry : current,
                                 .upper = is_buy ? current : entry,
                                 .target = target_cash,
                                 .near_price = current,
                                 .near_profit = profit_at_current,
                                 .far_price = entry,
                                 .far_profit = 0.0};
        return bracketed_bisection(span, profit_at, moves_up);
      }
    } catch (const std::exception&) {
      // The terminal's calculation is the better source, not a required one: the estimate remains.
    }
  }

  const double tick_size = first_positive(info.trade_tick_size, info.point);
  const double tick_value = first_positive(info.trade_tick_value_profit, info.trade_tick_value);
  if (!(tick_size > 0.0) || !(tick_value > 0.0)) return std::nullopt;
  const double distance = target_cash * tick_size / (tick_value * volume);
  const double price = is_buy ? entry + distance : entry - distance;
  if (!std::isfinite(price) || (is_buy ? price > current : price < current)) return std::nullopt;
  return price;
}

std::optional<double> ProfitProtection::manual_stop_for_cash_risk(const terminal::Position& position,
                                                                  bool is_buy,
                                                                  const terminal::SymbolInfo& info,
                                                                  double risk_percent) {
  try {
    const auto account = gateway_._terminal->account_info();
    if (!account) return std::nullopt;
    const double equity = account->equity.value_or(0.0);
    const double entry = position.price_open.value_or(0.0);
    const double volume = position.volume.value_or(0.0);
    const double tick_size = first_positive(info.trade_tick_size, info.point);
    const double tick_value =
        first_positive(info.trade_tick_value_loss, info.trade_tick_value, info.trade_tick_value_profit);
    if (!price_finite_positive(equity) || !price_finite_positive(entry) || !price_finite_positive(volume) ||
        !price_finite_positive(tick_size) || !price_finite_positive(tick_value) ||
        !std::isfinite(risk_percent) || risk_percent < protection::kLowestRiskPercent ||
        risk_percent > protection::kHighestRiskPercent)
      return std::nullopt;
    const double risk_cash = equity * risk_percent / 100.0;
    const double distance = risk_cash * tick_size / (tick_value * volume);
    if (!price_finite_positive(distance)) return std::nullopt;
    const double stop = is_buy ? entry - distance : entry + distance;
    // A BUY risking more than its whole price has no stop to give.
    if (!price_finite_positive(stop)) return std::nullopt;
    return stop;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace kelvoran_trading::gateway
