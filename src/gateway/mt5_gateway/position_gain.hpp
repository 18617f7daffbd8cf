// Whether a position is in gain for a protective close. Both its profit and its profit with swap
// must be above zero: a close labelled as profit protection must never lock in a loss, and the
// close operation and the protection deciding to call it must agree, or the protection would ask
// for a close that is refused on every call.
//
// A pure function over a terminal record; no locks.
#pragma once

#include <cmath>

#include "terminal/terminal.hpp"

namespace kelvoran_trading::gateway {

inline bool in_gain(const terminal::Position& position) {
  if (!position.profit || !std::isfinite(*position.profit)) return false;
  const double profit = *position.profit;
  return profit > 0.0 && profit + position.swap.value_or(0.0) > 0.0;
}

}  // namespace kelvoran_trading::gateway
