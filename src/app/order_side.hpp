// The side of an order or a position inside the program. The text "BUY" or "SELL" exists only at
// the edges: the page's arguments and replies, and the gateway's calls, which take text; each edge
// converts here. Pure functions, no lock.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/ascii.hpp"

namespace kelvoran_trading::app {

enum class OrderSide { buy, sell };

inline std::string_view side_text(OrderSide side) { return side == OrderSide::buy ? "BUY" : "SELL"; }

// "BUY" or "SELL" in any case and with surrounding blanks; nothing for any other text.
inline std::optional<OrderSide> parse_side(std::string_view text) {
  const std::string side = platform::ascii_upper(platform::trim_ascii(text));
  if (side == "BUY") return OrderSide::buy;
  if (side == "SELL") return OrderSide::sell;
  return std::nullopt;
}

}  // namespace kelvoran_trading::app
