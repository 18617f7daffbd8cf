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
      if (profit_at(current) + tolerance >= target_cash) {
        // The profit grows from the entry towards the current price: the lowest price of a BUY (the
        // highest of a SELL) that still books the target is the stop that gives back the least.
        double lower = is_buy ? entry : current;
        double upper = is_buy ? current : entry;
        for (int step = 0; step < kBisectionSteps; ++step) {
          const double middle = (lower + upper) / 2.0;
          const double profit = profit_at(middle);
          if (is_buy ? profit < target_cash : profit >= target_cash)
            lower = middle;
          else
            upper = middle;
        }
        return (lower + upper) / 2.0;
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
