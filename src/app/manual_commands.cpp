// The user's own orders: place, close and modify, on whichever gateway is connected (the MT4 bridge
// answers with its own messages). Every order carries a hard stop, and no edit removes one. A close
// takes the whole position or a part of it; the gateway keeps the rest at least the broker's minimum.
#include <cmath>
#include <mutex>

#include <nlohmann/json.hpp>

#include "app/terminal_gateway.hpp"
#include "app/trading_api.hpp"
#include "platform/ascii.hpp"

namespace kelvoran_trading::app {

namespace {

nlohmann::ordered_json reply(const gateway::Outcome& outcome) {
  return {{"ok", outcome.accepted}, {"message", outcome.message}};
}

nlohmann::ordered_json refusal(std::string_view message) { return {{"ok", false}, {"message", message}}; }

bool usable_stop(double stop_loss) { return std::isfinite(stop_loss) && stop_loss > 0.0; }

}  // namespace

nlohmann::ordered_json TradingApi::place_order(const std::string& side, const std::string& symbol,
                                               double volume, double stop_loss, double take_profit) {
  std::lock_guard guard(lock_);
  if (!session_.gateway) return refusal("Compte deconnecte");
  // A stop that is not a number cannot protect anything: it counts as missing.
  if (!usable_stop(stop_loss)) return refusal("Un Hard Stop Loss est obligatoire avant l'ordre");
  const std::string upper_side = platform::ascii_upper(side);
  const gateway::OrderResult order =
      session_.gateway->place_market(upper_side, symbol, volume, stop_loss, take_profit);
  if (gateway::MT5Gateway* mt5 = terminal_gateway(session_.gateway.get()))
    _journal_entry_locked(*mt5, order, mt5->resolve_symbol(symbol), upper_side, {.origin = "ticket"});
  return {{"ok", order.accepted}, {"message", order.message}, {"ticket", gateway::ticket_json(order)}};
}

nlohmann::ordered_json TradingApi::close_position(std::int64_t ticket, std::optional<double> volume) {
  std::lock_guard guard(lock_);
  if (!session_.gateway) return refusal("Compte deconnecte");
  // The MT4 bridge closes whole positions only: a part asked of it would close everything.
  if (volume && !terminal_gateway(session_.gateway.get()))
    return refusal("Fermeture partielle disponible sur MT5 uniquement");
  return reply(session_.gateway->close_position(ticket, "manual", volume));
}

nlohmann::ordered_json TradingApi::modify_position(std::int64_t ticket, double stop_loss,
                                                   double take_profit) {
  std::lock_guard guard(lock_);
  if (!session_.gateway) return refusal("Compte deconnecte");
  if (!usable_stop(stop_loss)) {
    constexpr const char* kStopRequired = "Hard Stop Loss obligatoire: suppression du SL refusee";
    // Refused before the terminal is asked, yet still part of the position's story.
    if (gateway::MT5Gateway* mt5 = terminal_gateway(session_.gateway.get()); mt5 && ticket > 0)
      mt5->journal_event(management::journal::PositionModified{.position_id = ticket,
                                                               .old_stop_loss = std::nullopt,
                                                               .new_stop_loss = 0.0,
                                                               .old_take_profit = std::nullopt,
                                                               .new_take_profit = take_profit,
                                                               .ok = false,
                                                               .message = kStopRequired});
    return refusal(kStopRequired);
  }
  return reply(session_.gateway->modify_position(ticket, stop_loss, take_profit));
}

}  // namespace kelvoran_trading::app
