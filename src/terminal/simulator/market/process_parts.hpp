// Pieces shared by the price processes (internal to the simulated market): the per-minute event
// count, distinct event positions, the Brownian-bridge extremes and the factories of each kind.
// All pure functions or immutable values.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "terminal/simulator/market/price_process.hpp"

namespace kelvoran_trading::terminal::simulator {

// How many of `trials` ticks carry an event of probability `probability`, drawn from one uniform.
class EventCount {
 public:
  static constexpr int MAX_EVENTS = 8;  // larger counts are folded into this one
  EventCount(int trials, double probability);
  int draw(double uniform) const;

 private:
  std::array<double, MAX_EVENTS> cumulative_{};
};

// Marks `count` distinct positions among `ticks` (flags[position] = true).
void draw_event_positions(const CounterRandom& random, std::int64_t minute, int count, int ticks,
                          std::array<bool, MAX_TICKS_PER_MINUTE>& flags);

// The highest (lowest) level of a discretely watched Brownian bridge from `open` to `close` with
// total variance `variance`, drawn from one uniform; never inside [min(open, close), max(...)].
double bridge_high(double open, double close, double variance, double step_deviation,
                   double uniform);
double bridge_low(double open, double close, double variance, double step_deviation,
                  double uniform);

// Bends a path (levels[0] = open, levels[count - 1] = close, count >= 4) so that its highest
// interior point is exactly `high` when high > max(open, close), its lowest exactly `low` when
// low < min(open, close), and every point lies in [low, high]; order is kept.
void conform_path(double* levels, int count, double high, double low);

std::unique_ptr<PriceProcess> make_gaussian_walk(const CatalogueEntry& entry,
                                                 const CounterRandom& random);
std::unique_ptr<PriceProcess> make_boom_crash(const CatalogueEntry& entry,
                                              const CounterRandom& random);
std::unique_ptr<PriceProcess> make_step(const CatalogueEntry& entry, const CounterRandom& random);

}  // namespace kelvoran_trading::terminal::simulator
