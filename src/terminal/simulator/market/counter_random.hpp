// Counter-based random numbers for the simulated market.
//
// Every draw is a pure function of (seed, symbol, minute since the origin, draw number), so any
// minute of history can be regenerated on its own, in any order, and always gives the same numbers.
// Draw numbers are split into ranges per use (see `Draw`) so that two uses never share a number.
// Stateless and immutable: safe to copy and to share.
#pragma once

#include <cstdint>
#include <string_view>

namespace kelvoran_trading::terminal::simulator {

// Ranges of draw numbers inside one minute.
namespace Draw {
inline constexpr int first_move = 0;
inline constexpr int bulk_move = 1;
inline constexpr int high = 2;
inline constexpr int low = 3;
inline constexpr int event_count = 4;
inline constexpr int tick_gaps = 8;         // up to 32 draws, two gaps each
inline constexpr int event_positions = 64;  // up to 64 draws
inline constexpr int fine_moves = 128;      // one per tick
inline constexpr int bridge_moves = 256;    // one per tick
inline constexpr int spreads = 512;         // one per second of the minute
inline constexpr int per_minute = 1024;
}  // namespace Draw

// The splitmix64 finaliser: a bijective 64-bit mix with full avalanche.
std::uint64_t mix64(std::uint64_t value);
// FNV-1a of a name: the symbol's part of the key.
std::uint64_t name_hash(std::string_view name);

class CounterRandom {
 public:
  CounterRandom(std::uint64_t seed, std::string_view symbol);

  std::uint64_t bits(std::int64_t minute, int draw) const;
  // Uniform in (0, 1), never 0 nor 1.
  double uniform(std::int64_t minute, int draw) const;
  // Standard normal.
  double gaussian(std::int64_t minute, int draw) const;

 private:
  std::uint64_t key_;
};

// Uniform in (0, 1) from 64 random bits.
double uniform_from_bits(std::uint64_t bits);
// The standard normal quantile of p in (0, 1) (relative error below 1.2e-9).
double normal_quantile(double probability);

}  // namespace kelvoran_trading::terminal::simulator
