// The page's order ticket: the terms of one symbol and the risk of an order before it is sent.
// Nothing here sends or changes anything; `place_order` does that, with the same stop rule.
#include "app/order_ticket.hpp"

#include <cmath>
#include <mutex>

#include <nlohmann/json.hpp>

#include "app/account_text.hpp"
#include "app/systematic_order.hpp"
#include "app/terminal_gateway.hpp"
#include "app/trading_api.hpp"
#include "gateway/mt5_gateway/mt5_gateway.hpp"
#include "platform/ascii.hpp"
#include "platform/errors.hpp"

namespace kelvoran_trading::app {
namespace {

constexpr const char* STOP_REQUIRED = "Un Hard Stop Loss est obligatoire avant l'ordre";

nlohmann::ordered_json optional_number(const std::optional<double>& value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json();
}

double account_number(const nlohmann::ordered_json& account, const char* key) {
  const auto found = account.find(key);
  return found != account.end() && found->is_number() ? found->get<double>() : 0.0;
}

}  // namespace

void to_json(nlohmann::ordered_json& json, const OrderTicketQuote& quote) {
  json = {{"ok", true},
          {"symbol", quote.terms.symbol},
          {"side", side_text(quote.side)},
          {"bid", quote.terms.bid},
          {"ask", quote.terms.ask},
          {"entry", quote.entry},
          {"digits", quote.terms.digits},
          {"volume_min", quote.terms.volume_min},
          {"volume_max", quote.terms.volume_max},
          {"volume_step", quote.terms.volume_step},
          {"volume", optional_number(quote.volume)},
          {"volume_message", quote.volume_message},
          {"risk_cash", optional_number(quote.risk_cash)},
          {"risk_percent", optional_number(quote.risk_percent)},
          {"risk_message", quote.risk_message},
          {"risk_limit_percent", quote.risk_limit_percent},
          {"currency", quote.currency}};
}

nlohmann::ordered_json TradingApi::order_ticket_quote(const std::string& symbol, const std::string& side,
                                                      double volume, double stop_loss) {
  std::lock_guard guard(lock_);
  if (!session_.gateway) return {{"ok", false}, {"message", "Compte deconnecte"}};
  gateway::MT5Gateway* mt5 = terminal_gateway(session_.gateway.get());
  if (!mt5) return {{"ok", false}, {"message", "Ticket d'ordre disponible sur MT5 uniquement"}};
  OrderTicketQuote quote;
  const std::optional<OrderSide> parsed_side = parse_side(side);
  if (!parsed_side) return {{"ok", false}, {"message", "Sens de l'ordre invalide: BUY ou SELL"}};
  quote.side = *parsed_side;
  try {
    quote.terms = mt5->ticket_terms(symbol);
  } catch (const platform::ValidationError& refusal) {
    return {{"ok", false}, {"message", refusal.what()}};
  }
  quote.entry = quote.side == OrderSide::buy ? quote.terms.ask : quote.terms.bid;
  // The limit the header shows, so the ticket can tell a manual order that risks more.
  quote.risk_limit_percent = _effective_auto_risk_percent_locked(quote.terms.symbol);

  try {
    quote.volume = mt5->normalize_volume(quote.terms.symbol, volume);
  } catch (const platform::ValidationError& refusal) {
    quote.volume_message = refusal.what();
  }

  const nlohmann::ordered_json account = session_.gateway->account_metadata();
  if (account.is_object()) quote.currency = loose_text(account.value("currency", nlohmann::ordered_json()));
  if (!std::isfinite(stop_loss) || stop_loss <= 0.0) {
    quote.risk_message = STOP_REQUIRED;
  } else if (!internal::valid_hard_stop(quote.side, quote.entry, stop_loss)) {
    quote.risk_message = quote.side == OrderSide::buy ? "Le stop d'un achat doit etre sous le prix d'entree"
                                             : "Le stop d'une vente doit etre au-dessus du prix d'entree";
  } else if (quote.volume) {
    try {
      quote.risk_cash = mt5->_one_lot_loss_cash(quote.terms.symbol, quote.entry, stop_loss) * *quote.volume;
      const double equity = account.is_object() ? account_number(account, "equity") : 0.0;
      if (equity > 0.0) quote.risk_percent = *quote.risk_cash / equity * 100.0;
    } catch (const platform::ValidationError& refusal) {
      quote.risk_message = refusal.what();
    }
  }
  return quote;
}

}  // namespace kelvoran_trading::app
