// What an accepted send does to the fake's books: a plain deal opens a position, a deal with
// `position` closes all or part of it, a stop/target request changes the position. No validation:
// tests that want a refusal queue it.
#include <algorithm>
#include <cmath>

#include "support/fake_terminal.hpp"

namespace kelvoran_trading::testing {

using terminal::Deal;
using terminal::HistoryOrder;
using terminal::Position;
using terminal::SendResult;
using terminal::TradeRequest;

namespace {

// Turns a request already let through by `order_send` into changes of `positions_`, `orders_` and
// `deals_`, with a result to match. `execute` picks the path by action, and a deal naming a
// position goes on through `close_volume`. These methods take no lock themselves: `order_send`
// calls `execute` while holding the mutex. Orders, deals and positions are tied together by
// `position_id`, which the history lookups match on.
SendResult done(std::uint64_t order, std::uint64_t deal, const TradeRequest& request) {
  SendResult result;
  result.retcode = terminal::TRADE_RETCODE_DONE;
  result.comment = "Request executed";
  result.order = order;
  result.deal = deal;
  result.volume = request.volume;
  result.price = request.price;
  return result;
}

SendResult refused(int code, const char* comment) {
  SendResult result;
  result.retcode = code;
  result.comment = comment;
  result.order = 0;
  result.deal = 0;
  return result;
}

}  // namespace

// An action other than these two is refused with no change to the books and no ticket used.
std::optional<SendResult> FakeTerminal::execute(const TradeRequest& request) {
  if (request.action == terminal::TRADE_ACTION_SLTP) {
    return execute_stops(request);
  }
  if (request.action == terminal::TRADE_ACTION_DEAL) {
    return execute_deal(request);
  }
  return refused(terminal::TRADE_RETCODE_INVALID, "Invalid request");
}

// A request without a position matches nothing, so it gets the same refusal as an unknown ticket.
std::optional<SendResult> FakeTerminal::execute_stops(const TradeRequest& request) {
  const auto found = std::find_if(positions_.begin(), positions_.end(), [&](const Position& position) {
    return request.position && position.ticket == *request.position;
  });
  if (found == positions_.end()) {
    return refused(terminal::TRADE_RETCODE_POSITION_CLOSED, "Position doesn't exist");
  }
  // Both levels are overwritten, and a missing one becomes 0.0. A request with only sl 1.10 on a
  // position whose tp is 1.20 therefore leaves sl 1.10 and tp 0.0.
  found->sl = request.sl.value_or(0.0);
  found->tp = request.tp.value_or(0.0);
  return done(0, 0, request);
}

std::optional<SendResult> FakeTerminal::execute_deal(const TradeRequest& request) {
  // Both tickets are drawn before the position lookup, so a refused close uses up two as well. On
  // a new fake the first deal gets order 100000 and deal 100001, the next 100002 and 100003.
  const std::uint64_t order_ticket = next_ticket_++;
  const std::uint64_t deal_ticket = next_ticket_++;
  const double volume = request.volume.value_or(0.0);
  const std::int64_t now = now_milliseconds();
  const int order_type = request.type.value_or(terminal::ORDER_TYPE_BUY);

  HistoryOrder order;
  order.ticket = order_ticket;
  order.symbol = request.symbol;
  order.type = order_type;
  order.state = terminal::ORDER_STATE_FILLED;
  order.magic = request.magic;
  order.volume_initial = volume;
  order.price_open = request.price;
  order.sl = request.sl.value_or(0.0);
  order.tp = request.tp.value_or(0.0);
  // Whole seconds come from integer division: 1700000000123 ms is stored as 1700000000 here and in
  // full in the msc fields.
  order.time_setup = now / 1000;
  order.time_setup_msc = now;
  order.time_done_msc = now;
  order.comment = request.comment;

  if (request.position) {
    const auto found = std::find_if(positions_.begin(), positions_.end(), [&](const Position& p) {
      return p.ticket == *request.position;
    });
    // This returns before the order is stored, so a refused close leaves no trace in the history.
    if (found == positions_.end()) {
      return refused(terminal::TRADE_RETCODE_POSITION_CLOSED, "Position doesn't exist");
    }
    // `close_volume` derives the deal's `position_id` by the same fallback; the two must agree or
    // a lookup by position would find only one of them.
    order.position_id = found->identifier.value_or(found->ticket);
    orders_.push_back(order);
    close_volume(*found, volume, request, order_ticket, deal_ticket);
    // `close_volume` rounds the rest to 8 decimals, so a real remainder is at least 1e-8 and stays
    // above this limit. Erasing comes last because `found` is passed by reference above.
    if (found->volume.value_or(0.0) <= 1e-9) {
      positions_.erase(found);
    }
    return done(order_ticket, deal_ticket, request);
  }

  // A new position takes its order's ticket as both ticket and identifier, so order, opening deal
  // and position share one id.
  order.position_id = order_ticket;
  orders_.push_back(order);
  Position position;
  position.ticket = order_ticket;
  position.identifier = order_ticket;
  position.symbol = request.symbol;
  // Any type other than a plain buy opens a sell position; a missing type was already turned into
  // a buy.
  position.type =
      order_type == terminal::ORDER_TYPE_BUY ? terminal::POSITION_TYPE_BUY : terminal::POSITION_TYPE_SELL;
  position.magic = request.magic;
  position.volume = volume;
  position.price_open = request.price;
  position.price_current = request.price;
  position.sl = request.sl.value_or(0.0);
  position.tp = request.tp.value_or(0.0);
  position.profit = 0.0;
  position.swap = 0.0;
  position.time = now / 1000;
  position.time_msc = now;
  position.time_update = now / 1000;
  position.comment = request.comment;
  positions_.push_back(position);

  Deal deal;
  deal.ticket = deal_ticket;
  deal.order = order_ticket;
  deal.position_id = order_ticket;
  deal.symbol = request.symbol;
  deal.type = order_type == terminal::ORDER_TYPE_BUY ? terminal::DEAL_TYPE_BUY : terminal::DEAL_TYPE_SELL;
  deal.entry = terminal::DEAL_ENTRY_IN;
  deal.magic = request.magic;
  deal.volume = volume;
  deal.price = request.price;
  deal.profit = 0.0;
  deal.commission = 0.0;
  deal.swap = 0.0;
  deal.fee = 0.0;
  deal.time = now / 1000;
  deal.time_msc = now;
  deal.comment = request.comment;
  deal.reason = terminal::DEAL_REASON_EXPERT;  // every send comes from the program
  deals_.push_back(deal);
  return done(order_ticket, deal_ticket, request);
}

// Books the closing deal, then shrinks the position in place; removing an emptied one is left to
// `execute_deal`. Closing 0.10 of 0.30 with a profit of 60 gives a fraction of 1/3: the deal gets
// 20, and the position keeps 0.20 and 40.
void FakeTerminal::close_volume(Position& position, double volume, const TradeRequest& request,
                                std::uint64_t order_ticket, std::uint64_t deal_ticket) {
  const double open_volume = position.volume.value_or(0.0);
  // Asking for more than is open closes what is there: 0.50 on a position of 0.30 closes 0.30.
  const double closed = std::min(volume, open_volume);
  // With nothing open, the fraction of 1.0 avoids a division by zero and moves the whole profit to
  // the deal.
  const double fraction = open_volume > 0.0 ? closed / open_volume : 1.0;
  const double profit = position.profit.value_or(0.0) * fraction;
  const std::int64_t now = now_milliseconds();

  Deal deal;
  deal.ticket = deal_ticket;
  deal.order = order_ticket;
  deal.position_id = position.identifier.value_or(position.ticket);
  deal.symbol = position.symbol;
  // The deal's side is the opposite of the position's; the type in the request is not consulted.
  deal.type = position.type == terminal::POSITION_TYPE_BUY ? terminal::DEAL_TYPE_SELL
                                                           : terminal::DEAL_TYPE_BUY;
  deal.entry = terminal::DEAL_ENTRY_OUT;
  deal.magic = request.magic ? request.magic : position.magic;
  deal.volume = closed;
  deal.price = request.price ? request.price : position.price_current;
  deal.profit = profit;
  deal.commission = 0.0;
  deal.swap = 0.0;
  deal.fee = 0.0;
  deal.time = now / 1000;
  deal.time_msc = now;
  deal.comment = request.comment;
  deal.reason = terminal::DEAL_REASON_EXPERT;
  deals_.push_back(deal);

  // Rounding removes binary residue: 0.3 - 0.1 gives 0.19999999999999998, stored as 0.2.
  position.volume = std::round((open_volume - closed) * 1e8) / 1e8;
  // An absent profit stays absent on the position, while the deal records 0.
  if (position.profit) {
    position.profit = *position.profit - profit;
  }
}

}  // namespace kelvoran_trading::testing
