// The stop given to a position that has none, whoever opened it. A stop the width of the broker's
// minimum distance is closed by the spread of most markets within seconds, so the emergency stop is
// only a floor: the level that bounds the position's risk is preferred whenever it lies further from
// the price. A stop the broker would refuse, or one that would close the position at once, is never
// sent. Called under the API lock from the protection pass.
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "gateway/mt5_gateway/mt5_gateway.hpp"
#include "gateway/mt5_gateway/protection_state.hpp"
#include "platform/format.hpp"

namespace kelvoran_trading::gateway {

using namespace protection;

std::optional<double> ProfitProtection::bounded_risk_stop(const ProtectedPosition& state,
                                                          const terminal::SymbolInfo& info,
                                                          const ProfitProtectionOptions& options) {
  const auto clear_of_price = [&](double level) {
    return state.gain(level, state.current) >= state.minimum_distance;
  };
  // A stop removed at the terminal comes back where the program first put it.
  if (state.automatic && state.initial_risk > 0.0) {
    const double initial = state.toward_profit(state.entry, -state.initial_risk);
    if (clear_of_price(initial)) return initial;
  }
  const auto from_entry =
      manual_stop_for_cash_risk(*state.position, state.is_buy, info, options.manual_risk_percent);
  if (!from_entry) return std::nullopt;
  if (clear_of_price(*from_entry)) return from_entry;
  // The position already lost about that much: the same risk, counted from the price, bounds what it
  // may lose further without closing it at once.
  return state.toward_profit(state.current, -std::abs(state.entry - *from_entry));
}

std::optional<ProfitProtection::ProtectionStop> ProfitProtection::stop_for_position_without_stop(
    const ProtectedPosition& state, const terminal::SymbolInfo& info, const ProfitProtectionOptions& options,
    double now, std::vector<LogEntry>& messages) {
  const terminal::Position& position = *state.position;
  // Before any reading: the spike loop comes back ten times a second.
  if (stop_cooling_down(position.ticket, kStopCooldownSeconds, now)) return std::nullopt;

  const double emergency =
      state.toward_profit(state.current, -kEmergencyDistanceFactor * state.minimum_distance);
  std::optional<double> target;
  for (const std::optional<double> level :
       {std::optional(emergency), bounded_risk_stop(state, info, options)}) {
    if (!level) continue;
    const double price = normalized_protection_price(*level, state.tick_size, state.digits, state.is_buy);
    if (!state.reachable_stop(price)) continue;
    if (!target || state.gain(price, *target) > 0.0) target = price;  // the further from the price
  }
  if (!target) {
    note_once(position.ticket, ProtectionNote::unreachable_stop,
              position_line(LogKind::protection,
                            "Protection " + std::to_string(position.ticket) +
                                " non envoyee: aucun stop possible a la distance minimale du prix " +
                                platform::format_shortest(state.current) + " sur " + position.symbol,
                            position.ticket, PositionEvent::stop_refused, "Protection non envoyee"),
              messages);
    return std::nullopt;
  }
  ProtectionStop stop{*target, state.tick_size, kStopCooldownSeconds, StopLabel::emergency};
  if (state.managed_manual) {
    stop.label = StopLabel::manual_risk;
    // Only a stop on the losing side of the entry measures a risk.
    if (state.gain(stop.price, state.entry) > 0.0)
      remember_initial_risk(position.ticket, state.gain(stop.price, state.entry));
  }
  return stop;
}

}  // namespace kelvoran_trading::gateway
