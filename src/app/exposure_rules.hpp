// The exposure rules applied before an automatic or signal-driven order: no second position in a
// correlated market, a per-symbol cooldown after each automatic order, and a short anti-revenge
// delay before the opposite side of the same symbol.
//
// Correlation is decided on risk buckets, the labels of the exposures a symbol carries
// ("CURRENCY:usd", "SYNTHETIC:BOOM_CRASH", "ASSET:METALS", ... or "SYMBOL:{compact}" alone): two
// symbols are correlated when they share one.
//
// Lock: `AutoCooldowns` is a plain value inside the API's automatic-trading memory; the API lock
// guards it. The free functions are pure apart from the position reader they are given.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/auto_positions.hpp"
#include "app/order_side.hpp"

namespace kelvoran_trading::app {

// The longest wait before an automatic order may take the opposite side of the symbol's last one.
inline constexpr double ANTI_REVENGE_SECONDS = 5.0;

// The bucket labels of a symbol, read on its compact form; never empty.
std::set<std::string> risk_buckets(std::string_view symbol);

// The name of a symbol holding an open automatic position correlated with `symbol`, or empty.
// The watch list is walked first, in order: each entry other than the symbol itself that shares a
// bucket with it answers when it holds an automatic position or when its positions cannot be
// counted. Then the other symbols of the open automatic positions, so that exposure outside the
// watch list is seen too; when those cannot be read at all, the answer is `symbol` itself, since
// the exposure cannot be excluded.
std::string correlated_auto_position(std::string_view symbol, const std::vector<std::string>& watch_list,
                                     AutoPositionReader& positions);

// The last automatic order on a symbol.
struct LastAutoOrder {
  double wall_seconds = 0.0;        // wall-clock seconds since the epoch
  std::optional<OrderSide> side{};  // nothing when not known

  bool operator==(const LastAutoOrder&) const = default;
};

// The last automatic order of each symbol, keyed by the broker's symbol name.
class AutoCooldowns {
 public:
  // An accepted automatic order: it starts the symbol's cooldown and becomes its last side.
  void record(const std::string& symbol, OrderSide side, double wall_seconds);
  std::optional<LastAutoOrder> last_order(const std::string& symbol) const;
  bool empty() const { return orders_.empty(); }

  bool operator==(const AutoCooldowns&) const = default;

 private:
  std::map<std::string, LastAutoOrder> orders_;
};

// Why an automatic order on `side` must wait, or empty when it may go. The opposite of the last
// side waits the anti-revenge delay (ANTI_REVENGE_SECONDS, at most the cooldown); the same side, or
// an unknown last side, waits the whole cooldown of `cooldown_minutes`.
std::string directional_cooldown_reason(const std::optional<LastAutoOrder>& last, OrderSide side,
                                        double now_wall_seconds, std::int64_t cooldown_minutes);

}  // namespace kelvoran_trading::app
