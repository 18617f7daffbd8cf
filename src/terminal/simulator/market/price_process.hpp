// How one symbol's price moves, one minute at a time.
//
// History is a chain of minutes. `simulate` turns the state before a minute into that minute's bar
// (in "levels": the log price, or whole steps for the step index) and the state after it, cheaply:
// most minutes are drawn as a whole from the aggregated process (the sum of Gaussian moves is
// Gaussian; the high and low come from the Brownian bridge between open and close). `expand`
// regenerates the minute's ticks, and they always agree exactly with the bar: first tick = open,
// last = close, highest = high, lowest = low, count = tick volume. Minutes where the coarse form
// would not be faithful (a spike, a jump, very few ticks) are simulated tick by tick in both calls.
// Both calls depend only on (seed, symbol, minute, state before), never on when they are made,
// which is what lets a restart regenerate the same history. Immutable once built: thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "terminal/simulator/market/counter_random.hpp"
#include "terminal/simulator/market/symbol_catalogue.hpp"

namespace kelvoran_trading::terminal::simulator {

inline constexpr int MAX_TICKS_PER_MINUTE = 60;

struct WalkState {
  double level = 0.0;
  std::int64_t last_tick = 0;  // seconds since the epoch of the tick that set `level`
};

struct MinuteSlot {
  std::int64_t index = 0;  // minutes since the origin (the random generator's counter)
  std::int64_t start = 0;  // seconds since the epoch
};

struct MinuteOutcome {
  int tick_count = 0;  // 0 when the market is closed for the whole minute
  double open = 0.0;
  double high = 0.0;
  double low = 0.0;
  double close = 0.0;
  WalkState after;
};

struct TickLevel {
  std::int64_t second = 0;
  double level = 0.0;
};

class PriceProcess {
 public:
  virtual ~PriceProcess() = default;

  // The state just before the first minute of history.
  virtual WalkState initial_state(std::int64_t origin_second) const = 0;
  virtual MinuteOutcome simulate(const WalkState& before, const MinuteSlot& slot) const = 0;
  // Replaces `ticks` with the minute's ticks, in time order.
  virtual void expand(const WalkState& before, const MinuteSlot& slot,
                      const MinuteOutcome& outcome, std::vector<TickLevel>& ticks) const = 0;
  // The bid price shown for a level, rounded to the symbol's digits (monotonic in the level).
  virtual double to_price(double level) const = 0;
};

std::unique_ptr<PriceProcess> make_price_process(const CatalogueEntry& entry,
                                                 const CounterRandom& random);

// True while a weekday market is closed: from Friday 22:00 to Sunday 22:00 UTC.
bool weekend_closed(std::int64_t epoch_second);
// Rounds to `digits` decimals, giving the double nearest to the decimal price.
double round_to_digits(double price, int digits);

}  // namespace kelvoran_trading::terminal::simulator
