// The initial risk of a position: the price distance from its entry to its first stop, which every
// R multiple of the protection and of management is measured in. Remembered per ticket by the
// protection, whose forgetting rule keeps it for an order not listed yet. Called under the API lock.
#include <algorithm>
#include <cmath>
#include <exception>
#include <map>
#include <optional>

#include "gateway/mt5_gateway/mt5_gateway.hpp"
#include "gateway/mt5_gateway/profit_protection.hpp"

namespace kelvoran_trading::gateway {

void ProfitProtection::remember_initial_risk(std::uint64_t ticket, double risk) {
  if (risk > 0.0) tickets_[ticket].initial_risk = risk;
}

std::map<std::uint64_t, double> ProfitProtection::initial_risks() const {
  std::map<std::uint64_t, double> risks;
  for (const auto& [ticket, memory] : tickets_)
    if (memory.initial_risk) risks.emplace(ticket, *memory.initial_risk);
  return risks;
}

double ProfitProtection::initial_risk_for_position(const terminal::Position& position) {
  if (const auto known = tickets_.find(position.ticket);
      known != tickets_.end() && known->second.initial_risk.value_or(0.0) > 0.0)
    return *known->second.initial_risk;
  const bool buy = position.type == terminal::POSITION_TYPE_BUY;
  const double entry = position.price_open.value_or(0.0);
  // Only a stop on the losing side of a known entry measures a risk.
  const auto risk_of = [&](std::optional<double> stop) -> std::optional<double> {
    const double level = stop.value_or(0.0);
    if (!(entry > 0.0) || !(level > 0.0) || (buy ? level >= entry : level <= entry)) return std::nullopt;
    return std::abs(entry - level);
  };
  const auto remember = [&](double risk) {
    remember_initial_risk(position.ticket, risk);
    return risk;
  };

  // The first order's stop is the initial one, even after the position's own stop has moved.
  terminal::Terminal& terminal = *gateway_._terminal;
  if (terminal.supports_history_orders()) {
    try {
      if (auto orders = terminal.history_orders_get(MT5Gateway::_history_identifier(position))) {
        std::stable_sort(orders->begin(), orders->end(), [](const auto& left, const auto& right) {
          return left.time_setup_msc.value_or(0) < right.time_setup_msc.value_or(0);
        });
        for (const auto& order : *orders)
          if (const auto risk = risk_of(order.sl)) return remember(*risk);
      }
    } catch (const std::exception&) {
      // The history is a better source, not a required one: the position's own stop remains.
    }
  }
  if (const auto risk = risk_of(position.sl)) return remember(*risk);
  return 0.0;
}

}  // namespace kelvoran_trading::gateway
