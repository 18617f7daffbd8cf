/*
 * Turns a seed, a symbol name and a (minute, draw) position into random numbers by hashing, with
 * no state that advances. The constructor folds seed and name into one key; bits() mixes that key
 * with the position, uniform() scales the bits and gaussian() puts the uniform through the inverse
 * normal. One draw number gives one value, so skipping a draw leaves the others as they were.
 * Changing a mixing constant or the counter layout changes the history a seed produces.
 */
#include "terminal/simulator/market/counter_random.hpp"

#include <cmath>

namespace kelvoran_trading::terminal::simulator {

namespace {

// Odd, so multiplying by it modulo 2^64 maps distinct counters to distinct values.
constexpr std::uint64_t GOLDEN_GAMMA = 0x9E3779B97F4A7C15ULL;

}  // namespace

std::uint64_t mix64(std::uint64_t value) {
  value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ULL;
  value = (value ^ (value >> 27)) * 0x94D049BB133111EBULL;
  return value ^ (value >> 31);
}

std::uint64_t name_hash(std::string_view name) {
  std::uint64_t hash = 0xCBF29CE484222325ULL;
  for (const char character : name) {
    // The cast stops bytes above 0x7F from sign-extending where char is signed, which would make
    // the hash differ between platforms.
    hash ^= static_cast<unsigned char>(character);
    hash *= 0x100000001B3ULL;
  }
  return hash;
}

CounterRandom::CounterRandom(std::uint64_t seed, std::string_view symbol)
    : key_(mix64(mix64(seed + GOLDEN_GAMMA) ^ mix64(name_hash(symbol)))) {}

std::uint64_t CounterRandom::bits(std::int64_t minute, int draw) const {
  // Minute 2, draw 5 gives 2 * 1024 + 5 = 2053. A draw outside 0 to 1023 would land on another
  // minute's numbers.
  const auto counter = static_cast<std::uint64_t>(minute) * Draw::per_minute +
                       static_cast<std::uint64_t>(draw);
  return mix64(key_ + (counter + 1) * GOLDEN_GAMMA);
}

double CounterRandom::uniform(std::int64_t minute, int draw) const {
  return uniform_from_bits(bits(minute, draw));
}

double CounterRandom::gaussian(std::int64_t minute, int draw) const {
  return normal_quantile(uniform(minute, draw));
}

double uniform_from_bits(std::uint64_t bits) {
  // Keeps the top 53 bits, a double's precision. The added half turns zero bits into 2^-54 instead
  // of 0, so a later std::log stays finite.
  return (static_cast<double>(bits >> 11) + 0.5) * 0x1.0p-53;
}

// Acklam's rational approximation of the inverse normal distribution.
double normal_quantile(double probability) {
  static constexpr double a[] = {-3.969683028665376e+01, 2.209460984245205e+02,
                                 -2.759285104469687e+02, 1.383577518672690e+02,
                                 -3.066479806614716e+01, 2.506628277459239e+00};
  static constexpr double b[] = {-5.447609879822406e+01, 1.615858368580409e+02,
                                 -1.556989798598866e+02, 6.680131188771972e+01,
                                 -1.328068155288572e+01};
  static constexpr double c[] = {-7.784894002430293e-03, -3.223964580411365e-01,
                                 -2.400758277161838e+00, -2.549732539343734e+00,
                                 4.374664141464968e+00,  2.938163982698783e+00};
  static constexpr double d[] = {7.784695709041462e-03, 3.224671290700398e-01,
                                 2.445134137142996e+00, 3.754408661907416e+00};
  constexpr double low_tail = 0.02425;
  if (probability < low_tail) {
    const double q = std::sqrt(-2.0 * std::log(probability));
    return (((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) /
           ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1.0);
  }
  // The upper tail mirrors the lower one: same coefficients on 1 - probability, with the sign
  // flipped.
  if (probability > 1.0 - low_tail) {
    const double q = std::sqrt(-2.0 * std::log(1.0 - probability));
    return -(((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) /
           ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1.0);
  }
  const double q = probability - 0.5;
  const double r = q * q;
  return (((((a[0] * r + a[1]) * r + a[2]) * r + a[3]) * r + a[4]) * r + a[5]) * q /
         (((((b[0] * r + b[1]) * r + b[2]) * r + b[3]) * r + b[4]) * r + 1.0);
}

}  // namespace kelvoran_trading::terminal::simulator
