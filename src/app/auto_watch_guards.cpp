// The watch list, its rotation and the facts of the exposure guards as the session reads them: each
// member hands the session's gateway, configuration and memory to the rule of watch_list.hpp,
// exposure_rules.hpp or auto_guards.hpp. Every member expects the API lock.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "app/auto_positions.hpp"
#include "app/exposure_rules.hpp"
#include "app/trading_api.hpp"
#include "app/watch_list.hpp"

namespace kelvoran_trading::app {

// Without a gateway the list is empty. Without a configuration only the focus symbol is set, and
// the other rules keep their defaults.
std::vector<std::string> TradingApi::_eligible_auto_symbols_locked() {
  if (!session_.gateway) return {};
  WatchListRules rules{.focus_symbol = memory_.watch_list.focus_symbol()};
  if (session_.config) {
    // A negative maximum becomes 0 before the cast; -1 cast directly to an unsigned size would be
    // a huge limit.
    rules.disable_boom_crash = session_.config->auto_disable_boom_crash;
    rules.max_watchlist =
        static_cast<std::size_t>(std::max<std::int64_t>(session_.config->max_auto_watchlist, 0));
  }
  return eligible_auto_symbols(session_.gateway->available_symbols(), rules);
}

// The eligible symbols are computed again at each call, so a changed configuration counts from the
// next rotation step.
NextAutoSymbol TradingApi::_next_auto_symbol_locked() {
  std::vector<std::string> eligible = _eligible_auto_symbols_locked();
  // Stays absent without a configuration, which the rule receives as no given limit rather than as
  // 0.
  std::optional<std::int64_t> per_symbol_limit;
  if (session_.config) per_symbol_limit = session_.config->max_auto_positions_per_symbol;
  // The gateway may be null here; the reader then throws when it is used, instead of reporting no
  // positions.
  GatewayAutoPositions positions(session_.gateway.get());
  return next_auto_symbol(memory_.watch_list, std::move(eligible), positions, per_symbol_limit);
}

// An empty string means no correlated position. The candidates are those already held by the watch
// list, not a fresh computation.
std::string TradingApi::_correlated_auto_position_locked(std::string_view symbol) {
  if (!session_.gateway) return "";
  GatewayAutoPositions positions(session_.gateway.get());
  return correlated_auto_position(symbol, memory_.watch_list.candidates(), positions);
}

// Without a configuration there is no cooldown length, so nothing is refused.
GuardVerdict TradingApi::_cooldown_guard_locked(const std::string& symbol, OrderSide side) {
  if (!session_.config) return std::nullopt;
  // The current time must come from the same wall clock that `_record_auto_order_locked` stores,
  // since the two are compared.
  return AutoGuards::cooldown(memory_.cooldowns.last_order(symbol), side, clock_->wall_seconds(),
                              session_.config->auto_cooldown_minutes);
}

// Supplies the side and time that `_cooldown_guard_locked` later reads for this symbol.
void TradingApi::_record_auto_order_locked(const std::string& symbol, OrderSide side) {
  memory_.cooldowns.record(symbol, side, clock_->wall_seconds());
}

// Refuses when the gateway or configuration is absent, where the cooldown guard above lets the
// order pass.
gateway::Outcome TradingApi::_risk_guard_locked() {
  if (!session_.gateway || !session_.config)
    return {false, "Compte deconnecte", gateway::RefusalReason::disconnected};
  // This copy shares ownership, so the settings read below stay alive even if the session's
  // configuration is replaced.
  const std::shared_ptr<const ActiveConfig> configuration = session_.config;
  // The daily loss is the effective one, capped on a real account; the other limits go to the
  // gateway as configured.
  return session_.gateway->risk_guard(_effective_daily_loss_percent_locked(),
                                      configuration->max_consecutive_losses,
                                      configuration->max_daily_auto_trades, configuration->daily_win_target,
                                      configuration->max_daily_auto_losses);
}

}  // namespace kelvoran_trading::app
