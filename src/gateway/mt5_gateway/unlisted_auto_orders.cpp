/*
 * Holds accepted orders until their position shows up in a listing or `REMEMBERED_SECONDS` have
 * passed. A ticket of 0 marks an order whose number is still unknown; `resolve_unnamed` asks the
 * finder for it, which lets `settle` match by number afterwards.
 */
#include "gateway/mt5_gateway/unlisted_auto_orders.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

namespace kelvoran_trading::gateway {
namespace {

bool lists(const std::vector<terminal::Position>& listed, const UnlistedAutoOrder& order,
           std::int64_t auto_magic) {
  return std::any_of(listed.begin(), listed.end(), [&](const terminal::Position& position) {
    if (order.ticket != 0) return position.ticket == order.ticket || position.identifier == order.ticket;
    // With no ticket, the match is a position with the automatic magic number on the same symbol
    // that was not there before the order.
    return position.magic == auto_magic && position.symbol == order.symbol &&
           !order.auto_tickets_before.contains(position.ticket);
  });
}

}  // namespace

void UnlistedAutoOrders::remember(UnlistedAutoOrder order) { orders_.push_back(std::move(order)); }

void UnlistedAutoOrders::settle(const std::vector<terminal::Position>& listed, std::string_view listed_symbol,
                                double now) {
  std::erase_if(orders_, [&](const UnlistedAutoOrder& order) {
    if (now - order.accepted_at > REMEMBERED_SECONDS) return true;
    // A listing limited to one symbol says nothing about orders on others; an empty
    // `listed_symbol` means it covers them all.
    const bool covered = listed_symbol.empty() || order.symbol == listed_symbol;
    return covered && lists(listed, order, auto_magic_);
  });
}

void UnlistedAutoOrders::resolve_unnamed(const PositionFinder& find) {
  for (auto order = orders_.begin(); order != orders_.end();) {
    const auto found = order->ticket == 0 ? find(*order) : std::nullopt;
    if (found) order->ticket = found->ticket;
    // An order found closed will not appear among open positions, so it is dropped here. `erase`
    // returns the next valid iterator.
    order = found && found->closed ? orders_.erase(order) : std::next(order);
  }
}

bool UnlistedAutoOrders::awaits_unnamed() const {
  return std::any_of(orders_.begin(), orders_.end(),
                     [](const UnlistedAutoOrder& order) { return order.ticket == 0; });
}

std::vector<UnlistedAutoOrder> UnlistedAutoOrders::on_symbol(std::string_view symbol) const {
  std::vector<UnlistedAutoOrder> found;
  for (const auto& order : orders_) {
    if (symbol.empty() || order.symbol == symbol) found.push_back(order);
  }
  return found;
}

}  // namespace kelvoran_trading::gateway
