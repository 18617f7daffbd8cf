// Counter-based draws for the seeded fault schedules (the faulty terminal, the cutting proxy): a
// draw depends on (seed, index) alone, so that a schedule replays exactly. Header-only.
#pragma once

#include <cstdint>

namespace kelvoran_trading::testing {

// SplitMix64's mixing step.
inline std::uint64_t split_mix(std::uint64_t value) {
  value += 0x9E3779B97F4A7C15ULL;
  value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ULL;
  value = (value ^ (value >> 27)) * 0x94D049BB133111EBULL;
  return value ^ (value >> 31);
}

// The top 53 bits of `bits` as a number in [0, 1).
inline double unit_draw(std::uint64_t bits) { return static_cast<double>(bits >> 11) * 0x1.0p-53; }

}  // namespace kelvoran_trading::testing
