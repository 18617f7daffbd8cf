// The reply of `order_ticket_quote`: what the page's order ticket shows before anything is sent.
// The symbol's prices and volume grid, the requested volume put on that grid, and the cash lost if
// the stop is hit with that volume. A part that cannot be had (a volume off the broker's limits, a
// stop on the wrong side of the entry) carries its French reason instead of a value, so the ticket
// shows why; the quote itself still stands. Sized from risk, the volume is the program's own sizing
// of that risk at the stop, on the grid; the page never computes one. A typed record, turned into
// JSON only by `to_json`.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "app/order_side.hpp"
#include "gateway/mt5_gateway/ticket_records.hpp"

namespace kelvoran_trading::app {

struct OrderTicketQuote {
  gateway::TicketTerms terms;
  OrderSide side = OrderSide::buy;
  double entry = 0.0;                    // the price the order would fill at: ask for a BUY, bid for a SELL
  double spread = 0.0;                   // ask - bid
  std::optional<double> sizing_percent;  // the risk the volume was sized for; absent: the volume typed
  std::optional<double> volume;          // the requested (or sized) volume on the broker's grid
  std::string volume_message;            // why there is no volume
  std::optional<double> risk_cash;       // loss at the stop with that volume, account currency
  std::optional<double> risk_percent;    // the same in percent of equity
  std::string risk_message;              // why there is no risk
  double risk_limit_percent = 0.0;       // the effective risk per position of the header, for this symbol
  std::string currency;                  // the account's, empty when the terminal gives none
};

// {"ok": true, "symbol", "side", "bid", "ask", "spread", "entry", "digits", "stops_distance", "volume_min",
//  "volume_max", "volume_step", "sizing_percent", "volume", "volume_message", "risk_cash", "risk_percent",
//  "risk_message", "risk_limit_percent", "currency"}; absent values are null.
void to_json(nlohmann::ordered_json& json, const OrderTicketQuote& quote);

}  // namespace kelvoran_trading::app
