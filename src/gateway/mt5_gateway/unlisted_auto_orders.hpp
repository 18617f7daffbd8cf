// Automatic orders the terminal accepted but does not list among its positions yet. A slow terminal
// (or the simulator's execution delay) can take a moment to show a new position; until it does,
// the position still counts against the limits and the aggregate risk, or a cycle right after an
// order could open one position too many. Each order is remembered until a listing shows its
// position, or for 300 seconds at most.
//
// Owned by `MT5Gateway`; touched only under the API lock like the rest of the gateway.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/terminal.hpp"

namespace kelvoran_trading::gateway {

struct UnlistedAutoOrder {
  std::uint64_t ticket = 0;  // the order number (the new position's ticket); 0 when unknown
  std::string symbol;        // resolved
  std::string side;          // "BUY" or "SELL"
  double volume = 0.0;
  double entry = 0.0;
  double stop_loss = 0.0;
  double take_profit = 0.0;     // 0 when none
  double accepted_at = 0.0;     // monotonic seconds
  platform::UtcTime sent_at{};  // for a look at the deal history
  // The automatic positions on the symbol before the send: without a ticket, the first new one
  // listed there is taken for this order.
  std::set<std::uint64_t> auto_tickets_before;
};

class UnlistedAutoOrders {
 public:
  static constexpr double REMEMBERED_SECONDS = 300.0;

  // `auto_magic` marks the automatic positions in a listing.
  explicit UnlistedAutoOrders(std::int64_t auto_magic) : auto_magic_(auto_magic) {}

  void remember(UnlistedAutoOrder order);
  // Forgets the orders the listing shows and those older than REMEMBERED_SECONDS. `listed_symbol`
  // is the symbol the listing was filtered on (resolved), or empty for a listing of every position;
  // a filtered listing says nothing about the orders of other symbols.
  void settle(const std::vector<terminal::Position>& listed, std::string_view listed_symbol, double now);
  // What the deal history tells of an order sent without a reply: the position it opened, and
  // whether that position is closed already.
  struct FoundPosition {
    std::uint64_t ticket = 0;
    bool closed = false;
  };
  using PositionFinder = std::function<std::optional<FoundPosition>(const UnlistedAutoOrder&)>;
  // Asks `find` about each order whose ticket is unknown, oldest first. An order whose position is
  // still open takes its ticket (a listing then settles it); one whose position closed before any
  // listing showed it is forgotten.
  void resolve_unnamed(const PositionFinder& find);
  bool awaits_unnamed() const;
  // The orders still unlisted on the symbol (resolved), or on every symbol for an empty one.
  std::vector<UnlistedAutoOrder> on_symbol(std::string_view symbol) const;
  bool empty() const { return orders_.empty(); }

 private:
  std::int64_t auto_magic_;
  std::vector<UnlistedAutoOrder> orders_;
};

}  // namespace kelvoran_trading::gateway
