/*
 * Supplies the shared steps from which a minute is built: how many events it has, which ticks
 * carry them, how far the price reaches, and how a path is bent to fit that reach. The extremes
 * are drawn first from open and close alone, and conform_path() later makes the ticks honour them.
 * It also selects the process for a catalogue entry and holds the weekend calendar and price
 * rounding.
 */
#include "terminal/simulator/market/process_parts.hpp"

#include <algorithm>
#include <cmath>

namespace kelvoran_trading::terminal::simulator {

namespace {

// Expected shortfall of a discretely watched maximum against the continuous one, in step
// deviations (Broadie, Glasserman and Kou).
constexpr double DISCRETE_CORRECTION = 0.5826;

}  // namespace

// Tabulates the cumulative binomial distribution, deriving each term from the one before. With 30
// trials at 0.1, the first mass is 0.9^30 = 0.0424 and the next 0.0424 * 30 * 0.1 / 0.9 = 0.1413,
// so the table starts 0.0424, 0.1837. Once events reaches trials the mass becomes zero and stays
// there.
EventCount::EventCount(int trials, double probability) {
  if (probability <= 0.0) {
    cumulative_.fill(1.0);
    return;
  }
  double mass = std::pow(1.0 - probability, trials);
  double total = 0.0;
  for (int events = 0; events < MAX_EVENTS; ++events) {
    total += mass;
    cumulative_[static_cast<std::size_t>(events)] = total;
    mass *= static_cast<double>(trials - events) / (events + 1) * probability / (1.0 - probability);
  }
}

// Inverts the table: the result is the first count whose cumulative value is not below uniform. In
// the table above, 0.10 gives 1 event.
int EventCount::draw(double uniform) const {
  int events = 0;
  while (events < MAX_EVENTS - 1 && uniform > cumulative_[static_cast<std::size_t>(events)]) {
    ++events;
  }
  if (events == MAX_EVENTS - 1 && uniform > cumulative_[MAX_EVENTS - 1]) {
    return MAX_EVENTS;
  }
  return events;
}

void draw_event_positions(const CounterRandom& random, std::int64_t minute, int count, int ticks,
                          std::array<bool, MAX_TICKS_PER_MINUTE>& flags) {
  flags.fill(false);
  int placed = 0;
  // Rejection of repeats; 64 draws place 8 events among 60 ticks with near certainty, and the
  // fallback below keeps the count exact regardless.
  for (int draw = 0; draw < 64 && placed < count; ++draw) {
    const std::uint64_t bits = random.bits(minute, Draw::event_positions + draw);
    // Scales the upper 32 bits to 0..ticks - 1: 0x80000000 with 30 ticks gives position 15.
    const auto position = static_cast<int>(((bits >> 32) * static_cast<std::uint64_t>(ticks)) >> 32);
    if (!flags[static_cast<std::size_t>(position)]) {
      flags[static_cast<std::size_t>(position)] = true;
      ++placed;
    }
  }
  // Fills the lowest free positions. If count exceeds ticks, every tick ends up flagged and the
  // surplus is dropped.
  for (int position = 0; position < ticks && placed < count; ++position) {
    if (!flags[static_cast<std::size_t>(position)]) {
      flags[static_cast<std::size_t>(position)] = true;
      ++placed;
    }
  }
}

double bridge_high(double open, double close, double variance, double step_deviation,
                   double uniform) {
  const double half_move = (close - open) / 2.0;
  // Solves exp(-2 (m - open)(m - close) / variance) = uniform for the maximum m. With open = close
  // = 0, variance 1 and uniform 0.5, the excursion is sqrt(0.3466) = 0.589.
  const double excursion = std::sqrt(half_move * half_move - variance * std::log(uniform) / 2.0);
  const double continuous = (open + close) / 2.0 + excursion;
  // The discrete correction can pull the result below an end of the bridge, so the higher end is
  // the floor.
  return std::max(std::max(open, close), continuous - DISCRETE_CORRECTION * step_deviation);
}

double bridge_low(double open, double close, double variance, double step_deviation,
                  double uniform) {
  const double half_move = (close - open) / 2.0;
  const double excursion = std::sqrt(half_move * half_move - variance * std::log(uniform) / 2.0);
  const double continuous = (open + close) / 2.0 - excursion;
  return std::min(std::min(open, close), continuous + DISCRETE_CORRECTION * step_deviation);
}

void conform_path(double* levels, int count, double high, double low) {
  const double open = levels[0];
  const double close = levels[count - 1];
  const double top_end = std::max(open, close);
  const double bottom_end = std::min(open, close);
  int highest = 1;
  int lowest = 1;
  for (int index = 2; index < count - 1; ++index) {
    if (levels[index] > levels[highest]) highest = index;
    if (levels[index] < levels[lowest]) lowest = index;
  }
  // Happens when the interior points are all equal. The high and the low need separate points, or
  // the second assignment at the end would overwrite the first.
  if (highest == lowest) {
    lowest = highest == 1 ? 2 : 1;
  }
  const double peak = levels[highest];
  const double trough = levels[lowest];
  // Only the part beyond the ends is scaled. With top_end 10, peak 14 and high 12 the scale is
  // 0.5, so 13 becomes 11.5. A peak not above top_end gets 0, which avoids dividing by zero.
  const double up_scale = peak > top_end ? (high - top_end) / (peak - top_end) : 0.0;
  const double down_scale = trough < bottom_end ? (bottom_end - low) / (bottom_end - trough) : 0.0;
  for (int index = 1; index < count - 1; ++index) {
    double level = levels[index];
    if (level > top_end) {
      level = top_end + (level - top_end) * up_scale;
    } else if (level < bottom_end) {
      level = bottom_end - (bottom_end - level) * down_scale;
    }
    levels[index] = std::clamp(level, low, high);
  }
  // Sets the extremes exactly, free of rounding from the scaling, and also lifts a point when the
  // path never left the range between its ends.
  if (high > top_end) levels[highest] = high;
  if (low < bottom_end) levels[lowest] = low;
}

std::unique_ptr<PriceProcess> make_price_process(const CatalogueEntry& entry,
                                                 const CounterRandom& random) {
  switch (entry.process.kind) {
    case ProcessKind::gaussian_walk:
      return make_gaussian_walk(entry, random);
    case ProcessKind::boom_crash:
      return make_boom_crash(entry, random);
    case ProcessKind::step:
      return make_step(entry, random);
  }
  return make_gaussian_walk(entry, random);
}

bool weekend_closed(std::int64_t epoch_second) {
  constexpr std::int64_t day = 86400;
  constexpr std::int64_t reopen = 22 * 3600;
  // Rounds down for times before the epoch too: second -1 belongs to day -1, at second 86399.
  const std::int64_t days = epoch_second >= 0 ? epoch_second / day : (epoch_second - day + 1) / day;
  const std::int64_t second_of_day = epoch_second - days * day;
  const std::int64_t weekday = ((days + 4) % 7 + 7) % 7;  // 0 = Sunday; the epoch was a Thursday
  if (weekday == 6) return true;
  if (weekday == 5) return second_of_day >= reopen;
  if (weekday == 0) return second_of_day < reopen;
  return false;
}

double round_to_digits(double price, int digits) {
  static constexpr double scales[] = {1.0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};
  // Digits outside 0 to 8 are clamped, which keeps the index inside the table.
  const double scale = scales[std::clamp(digits, 0, 8)];
  return std::nearbyint(price * scale) / scale;
}

}  // namespace kelvoran_trading::terminal::simulator
