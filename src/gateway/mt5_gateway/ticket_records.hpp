// The records behind the page's order ticket and its history of the day: the trading terms of one
// symbol, and one position as the day's deals tell it. Plain values, no locks, no JSON: the API
// turns them into its replies.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kelvoran_trading::gateway {

// What an order ticket needs to know about a symbol before the user sends anything.
struct TicketTerms {
  std::string symbol;  // resolved terminal name
  int digits = 0;
  double bid = 0.0;  // positive
  double ask = 0.0;  // positive
  double volume_min = 0.0;
  double volume_max = 0.0;   // the broker's maximum under the absolute ceiling of `normalize_volume`
  double volume_step = 0.0;  // positive
  // The broker's stops level in price: how near a stop or target may come to the price it
  // triggers on (0 when the broker sets none).
  double stops_distance = 0.0;

  bool operator==(const TicketTerms&) const = default;
};

// One position with a deal in the range read (since local midnight by default), grouped from its deals.
// Prices are the volume-weighted averages of its entry deals and of its exit deals; an entry older than the
// history read stays absent, never 0.
struct DayTrade {
  std::uint64_t position = 0;  // position identifier (else order, else deal ticket)
  std::string symbol;
  std::string side;        // the position's direction, "BUY" or "SELL"
  bool automatic = false;  // opened with the automatic magic number
  bool closed = false;     // it has exits and the terminal no longer holds it
  double volume = 0.0;     // entered volume, or the exited volume when the entry is not in the history
  std::optional<double> entry_price;
  std::optional<std::int64_t> entry_time;  // first entry, seconds since the epoch (UTC)
  std::optional<double> exit_price;
  std::optional<std::int64_t> exit_time;  // last exit, seconds since the epoch (UTC)
  double result = 0.0;      // profit + commission + swap + fee of every deal read, account currency
  std::string exit_reason;  // of a closed position, from its last exit deal (`exit_reason_of`)

  bool operator==(const DayTrade&) const = default;
};

}  // namespace kelvoran_trading::gateway
