// The page's order ticket: the terms of one symbol and the risk of an order before it is sent.
// Nothing here sends or changes anything; `place_order` does that, with the same stop rule.
#include "app/order_ticket.hpp"

#include <cmath>
#include <mutex>

#include <nlohmann/json.hpp>

#include "app/account_text.hpp"
#include "app/optional_json.hpp"
#include "app/systematic_order.hpp"
#include "app/terminal_gateway.hpp"
#include "app/trading_api.hpp"
#include "gateway/mt5_gateway/mt5_gateway.hpp"
#include "platform/ascii.hpp"
#include "platform/errors.hpp"

namespace kelvoran_trading::app {
namespace {

constexpr const char* STOP_REQUIRED = "Un Hard Stop Loss est obligatoire avant l'ordre";

// Why an order with this stop cannot be sent, empty when it can.
std::string ticket_stop_refusal(OrderSide side, double entry, double stop_loss) {
  // NaN, infinity, zero and negative values all count as no stop given, so `valid_hard_stop` only
  // ever compares a positive finite price.
  if (!std::isfinite(stop_loss) || stop_loss <= 0.0) return STOP_REQUIRED;
  if (internal::valid_hard_stop(side, entry, stop_loss)) return "";
  return side == OrderSide::buy ? "Le stop d'un achat doit etre sous le prix d'entree"
                                : "Le stop d'une vente doit etre au-dessus du prix d'entree";
}

}  // namespace

void to_json(nlohmann::ordered_json& json, const OrderTicketQuote& quote) {
  // `ok` is true even when the volume or the risk is null; the two message fields then say why.
  json = {{"ok", true},
          {"symbol", quote.terms.symbol},
          {"side", side_text(quote.side)},
          {"bid", quote.terms.bid},
          {"ask", quote.terms.ask},
          {"spread", quote.spread},
          {"entry", quote.entry},
          {"digits", quote.terms.digits},
          {"stops_distance", quote.terms.stops_distance},
          {"volume_min", quote.terms.volume_min},
          {"volume_max", quote.terms.volume_max},
          {"volume_step", quote.terms.volume_step},
          {"sizing_percent", optional_json(quote.sizing_percent)},
          {"volume", optional_json(quote.volume)},
          {"volume_message", quote.volume_message},
          {"risk_cash", optional_json(quote.risk_cash)},
          {"risk_percent", optional_json(quote.risk_percent)},
          {"risk_message", quote.risk_message},
          {"risk_limit_percent", quote.risk_limit_percent},
          {"currency", quote.currency}};
}

nlohmann::ordered_json TradingApi::order_ticket_quote(const std::string& symbol, const std::string& side,
                                                      double volume, double stop_loss, double risk_percent) {
  // Held to the end, terminal calls included, so the gateway, the account and the risk limit all
  // belong to one session.
  std::lock_guard guard(lock_);
  if (!session_.gateway) return {{"ok", false}, {"message", "Compte deconnecte"}};
  gateway::MT5Gateway* mt5 = terminal_gateway(session_.gateway.get());
  if (!mt5) return {{"ok", false}, {"message", "Ticket d'ordre disponible sur MT5 uniquement"}};
  OrderTicketQuote quote;
  const std::optional<OrderSide> parsed_side = parse_side(side);
  if (!parsed_side) return {{"ok", false}, {"message", "Sens de l'ordre invalide: BUY ou SELL"}};
  quote.side = *parsed_side;
  try {
    // Only a `ValidationError` becomes a refusal; another exception leaves the method. From here
    // on the symbol is the one in the returned terms, not the argument.
    quote.terms = mt5->ticket_terms(symbol);
  } catch (const platform::ValidationError& refusal) {
    return {{"ok", false}, {"message", refusal.what()}};
  }
  // With bid 1.1000 and ask 1.1002, a BUY enters at 1.1002 and a SELL at 1.1000, and the spread is
  // 0.0002. The stop is judged against this side's price.
  quote.entry = quote.side == OrderSide::buy ? quote.terms.ask : quote.terms.bid;
  quote.spread = quote.terms.ask - quote.terms.bid;
  // The limit the header shows, so the ticket can tell a manual order that risks more.
  quote.risk_limit_percent = _effective_auto_risk_percent_locked(quote.terms.symbol);

  const nlohmann::ordered_json account = session_.gateway->account_metadata();
  quote.currency = account_currency(account);
  const std::string stop_refusal = ticket_stop_refusal(quote.side, quote.entry, stop_loss);
  // A zero, negative or non-finite `risk_percent` selects the typed volume and leaves
  // `sizing_percent` null.
  const bool sized_from_risk = std::isfinite(risk_percent) && risk_percent > 0.0;
  if (sized_from_risk) quote.sizing_percent = risk_percent;

  // A bad stop blocks sizing from risk only: a typed volume is still normalized and shown, without
  // a risk.
  if (sized_from_risk && !stop_refusal.empty()) {
    quote.volume_message = stop_refusal;  // no stop, no distance to size from
  } else {
    try {
      const double wanted = sized_from_risk
                                ? mt5->risk_volume(quote.terms.symbol, quote.entry, stop_loss, risk_percent)
                                : volume;
      // Typed or sized, the volume goes through the same normalization. A refusal from either call
      // leaves `volume` empty, so the risk step below is skipped too and `risk_message` stays
      // empty: the reason is in `volume_message`.
      quote.volume = mt5->normalize_volume(quote.terms.symbol, wanted);
    } catch (const platform::ValidationError& refusal) {
      quote.volume_message = refusal.what();
    }
  }

  if (!stop_refusal.empty()) {
    quote.risk_message = stop_refusal;
  } else if (quote.volume) {
    try {
      // The loss is worked out on the normalized volume, not the wanted one. If 1 percent asked
      // for 0.237 and the grid gave 0.23, the cash and percent shown would be those of 0.23.
      const StopRisk risk =
          _stop_risk_locked(*mt5, quote.terms.symbol, quote.entry, stop_loss, *quote.volume, account);
      quote.risk_cash = risk.cash;
      quote.risk_percent = risk.percent;
    } catch (const platform::ValidationError& refusal) {
      quote.risk_message = refusal.what();
    }
  }
  // The conversion to JSON happens here, through `to_json`.
  return quote;
}

}  // namespace kelvoran_trading::app
