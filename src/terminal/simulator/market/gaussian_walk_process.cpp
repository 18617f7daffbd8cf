// Log-normal walks (volatility, jump, currencies, metals, indices, crypto). A minute without a jump
// is drawn as a whole: open = last close plus one tick's move, close = open plus the sum of the
// other moves (Gaussian), high and low from the Brownian bridge; its ticks are a bridge bent to
// touch exactly that high and low. A minute with a jump, or with fewer than four ticks, is walked
// tick by tick.
#include <array>
#include <cmath>

#include "terminal/simulator/market/process_parts.hpp"

namespace kelvoran_trading::terminal::simulator {

namespace {

// Calendar seconds, closed weekends included. An annual volatility of 0.5 gives 0.25 / 31,536,000,
// about 7.9e-9 of variance per second.
constexpr double SECONDS_PER_YEAR = 365.0 * 86400.0;
// After a closed weekend the first move carries at most this much time's variance.
constexpr std::int64_t LONGEST_GAP_SECONDS = 4 * 3600;

using TickTimes = std::array<std::int64_t, MAX_TICKS_PER_MINUTE>;

// With count 0, first and last hold no tick time, so check count before using them.
struct TickSpan {
  int count = 0;
  std::int64_t first = 0;
  std::int64_t last = 0;
};

// simulate() and expand() must make the same choice between walking and bridging. Both take the
// event count from the same draw and the tick count from the same timing rule, so a change to
// either has to reach both paths. expand() also relies on being given the same `before` and slot
// that produced the outcome.
class GaussianWalk final : public PriceProcess {
 public:
  // The jump is measured in deviations of one tick's move. An interval of 2 gives 30 event trials
  // per minute; irregular ticks (interval 0) use 60 trials and a one-second deviation.
  GaussianWalk(const CatalogueEntry& entry, const CounterRandom& random)
      : random_(random),
        parameters_(entry.process),
        digits_(entry.spec.digits),
        weekdays_(entry.spec.hours == TradingHours::weekdays),
        variance_per_second_(entry.process.annual_volatility * entry.process.annual_volatility /
                             SECONDS_PER_YEAR),
        jump_(entry.process.jump_size *
              std::sqrt(variance_per_second_ * std::max(1, entry.process.tick_interval))),
        events_(MAX_TICKS_PER_MINUTE / std::max(1, entry.process.tick_interval),
                entry.process.event_probability) {}

  WalkState initial_state(std::int64_t origin_second) const override {
    const int interval = parameters_.tick_interval > 0 ? parameters_.tick_interval : 1;
    // The imaginary previous tick lies one interval before the origin, so the first real tick
    // carries an ordinary tick's variance instead of none.
    return {std::log(parameters_.start_price), origin_second - interval};
  }

  MinuteOutcome simulate(const WalkState& before, const MinuteSlot& slot) const override {
    MinuteOutcome outcome;
    outcome.after = before;
    // The state passes through unchanged, so last_tick stays at the last tick before the close and
    // the reopening move sees the whole gap. The closing limits fall on whole hours, so testing
    // the start is enough for a minute-aligned slot.
    if (weekdays_ && weekend_closed(slot.start)) return outcome;
    const int events = event_count(slot);
    const TickSpan span = tick_span(before, slot);
    // The bridge needs at least two interior points, one for the high and one for the low, hence
    // four ticks. An interval of 20 s gives three ticks and is walked.
    if (events > 0 || span.count < 4) {
      TickTimes times;
      const int count = tick_times(before, slot, times);
      std::array<double, MAX_TICKS_PER_MINUTE> levels;
      walk_ticks(before, slot, times, count, events, levels.data());
      return summarise(levels.data(), times, count);
    }
    const double open = before.level + std::sqrt(first_variance(before, span.first)) *
                                           random_.gaussian(slot.index, Draw::first_move);
    // Covers only the time between the first and last tick; the gap before the first tick is
    // already in open. With a 2 s interval that is 58 s over 29 steps.
    const double variance = variance_per_second_ * static_cast<double>(span.last - span.first);
    const double close = open + std::sqrt(variance) * random_.gaussian(slot.index, Draw::bulk_move);
    const double step_deviation = std::sqrt(variance / (span.count - 1));
    outcome.tick_count = span.count;
    outcome.open = open;
    outcome.close = close;
    outcome.high = bridge_high(open, close, variance, step_deviation,
                               random_.uniform(slot.index, Draw::high));
    outcome.low = bridge_low(open, close, variance, step_deviation,
                             random_.uniform(slot.index, Draw::low));
    // The next minute measures its first gap from this tick, so variance neither drops out nor
    // counts twice at the minute boundary.
    outcome.after = {close, span.last};
    return outcome;
  }

  void expand(const WalkState& before, const MinuteSlot& slot, const MinuteOutcome& outcome,
              std::vector<TickLevel>& ticks) const override {
    ticks.clear();
    if (outcome.tick_count == 0) return;
    TickTimes times;
    const int count = tick_times(before, slot, times);
    std::array<double, MAX_TICKS_PER_MINUTE> levels;
    const int events = event_count(slot);
    // Same test as in simulate(). If the two differed, the ticks would no longer match the bar.
    if (events > 0 || count < 4) {
      walk_ticks(before, slot, times, count, events, levels.data());
    } else {
      // Only this branch reads the outcome's prices; the walked branch rebuilds the levels from
      // `before` alone.
      bridge_ticks(slot, times, count, outcome, levels.data());
    }
    for (int index = 0; index < count; ++index) {
      ticks.push_back({times[static_cast<std::size_t>(index)], levels[static_cast<std::size_t>(index)]});
    }
  }

  double to_price(double level) const override { return round_to_digits(std::exp(level), digits_); }

 private:
  int event_count(const MinuteSlot& slot) const {
    // Leaving out this draw shifts nothing else, because draws are addressed by number.
    if (parameters_.event_probability <= 0.0) return 0;
    return events_.draw(random_.uniform(slot.index, Draw::event_count));
  }

  // Regular ticks from the minute's first second; irregular ones 1 to 5 s after the previous tick.
  int tick_times(const WalkState& before, const MinuteSlot& slot, TickTimes& times) const {
    int count = 0;
    visit_tick_times(before, slot, [&](std::int64_t time) {
      // Stays within the array: ticks are at least a second apart inside a 60 s window.
      times[static_cast<std::size_t>(count++)] = time;
    });
    return count;
  }

  // The count, first and last tick times without listing them (regular ticks need no loop).
  TickSpan tick_span(const WalkState& before, const MinuteSlot& slot) const {
    const int interval = parameters_.tick_interval;
    if (interval > 0) {
      // Rounds up to match the loop in visit_tick_times(). An interval of 7 gives 66 / 7 = 9
      // ticks, the last at second 56.
      const int count = (60 + interval - 1) / interval;
      return {count, slot.start, slot.start + static_cast<std::int64_t>(count - 1) * interval};
    }
    TickSpan span;
    visit_tick_times(before, slot, [&span](std::int64_t time) {
      if (span.count++ == 0) span.first = time;
      span.last = time;
    });
    return span;
  }

  template <typename Visitor>
  void visit_tick_times(const WalkState& before, const MinuteSlot& slot, Visitor&& visit) const {
    const int interval = parameters_.tick_interval;
    if (interval > 0) {
      for (std::int64_t second = 0; second < 60; second += interval) visit(slot.start + second);
      return;
    }
    std::int64_t time = before.last_tick;
    for (int gap_index = 0; gap_index < MAX_TICKS_PER_MINUTE; ++gap_index) {
      // Each draw serves two gaps, the upper 32 bits for even indices and the lower for odd ones.
      // Sixty gaps use 30 draws, within the range reserved for them.
      const std::uint64_t bits = random_.bits(slot.index, Draw::tick_gaps + gap_index / 2);
      const std::uint64_t half = gap_index % 2 == 0 ? bits >> 32 : bits & 0xFFFFFFFFULL;
      // Scales 32 bits to 0..4 without a modulo: a half of 2^31 gives 2, so a gap of 3 s.
      time += 1 + static_cast<std::int64_t>((half * 5) >> 32);
      // After a closed period the previous tick lies far back; this puts the first tick at the
      // slot's start instead of emitting times before it.
      if (time < slot.start) time = slot.start;
      if (time >= slot.start + 60) return;
      visit(time);
    }
  }

  // A 48-hour weekend counts as 4 hours, and the lower bound of one second keeps the variance from
  // becoming zero or negative when the gap is.
  double first_variance(const WalkState& before, std::int64_t first_tick) const {
    const std::int64_t gap = std::min(first_tick - before.last_tick, LONGEST_GAP_SECONDS);
    return variance_per_second_ * static_cast<double>(std::max<std::int64_t>(gap, 1));
  }

  void walk_ticks(const WalkState& before, const MinuteSlot& slot, const TickTimes& times,
                  int count, int events, double* levels) const {
    std::array<bool, MAX_TICKS_PER_MINUTE> jumps{};
    draw_event_positions(random_, slot.index, events, count, jumps);
    // Starts from the level before the minute, not from open: the first pass of the loop makes the
    // move that becomes open.
    double level = before.level;
    for (int index = 0; index < count; ++index) {
      const auto position = static_cast<std::size_t>(index);
      const double variance =
          index == 0 ? first_variance(before, times[0])
                     : variance_per_second_ * static_cast<double>(times[position] - times[position - 1]);
      const std::uint64_t bits = random_.bits(slot.index, Draw::fine_moves + index);
      level += std::sqrt(variance) * normal_quantile(uniform_from_bits(bits));
      if (jumps[position]) {
        // Borrows the bridge's draw numbers for the direction, which are free because a walked
        // minute builds no bridge.
        const bool up = (random_.bits(slot.index, Draw::bridge_moves + index) & 1U) != 0;
        level += up ? jump_ : -jump_;
      }
      levels[index] = level;
    }
  }

  // Builds a free random walk, pins both its ends to open and close, then has conform_path() bend
  // it to the bar's high and low.
  void bridge_ticks(const MinuteSlot& slot, const TickTimes& times, int count,
                    const MinuteOutcome& outcome, double* levels) const {
    std::array<double, MAX_TICKS_PER_MINUTE> walk{};
    std::array<double, MAX_TICKS_PER_MINUTE> elapsed{};
    for (int index = 1; index < count; ++index) {
      const auto position = static_cast<std::size_t>(index);
      const double variance =
          variance_per_second_ * static_cast<double>(times[position] - times[position - 1]);
      walk[position] = walk[position - 1] +
                       std::sqrt(variance) * random_.gaussian(slot.index, Draw::bridge_moves + index);
      elapsed[position] = elapsed[position - 1] + variance;
    }
    const auto last = static_cast<std::size_t>(count - 1);
    const double total = elapsed[last];
    for (int index = 0; index < count; ++index) {
      const auto position = static_cast<std::size_t>(index);
      // The share runs from 0 at the first tick to 1 at the last, so the correction removes the
      // walk's whole end drift. With share 0.5, walk 0.3 and a final walk of 0.4, the noise left
      // is 0.3 - 0.2 = 0.1.
      const double share = elapsed[position] / total;
      levels[index] = outcome.open + (outcome.close - outcome.open) * share +
                      (walk[position] - walk[last] * share);
    }
    // Rounding in the sum above could miss the ends by a last digit, and the ticks must equal the
    // bar exactly.
    levels[0] = outcome.open;
    levels[count - 1] = outcome.close;
    conform_path(levels, count, outcome.high, outcome.low);
  }

  // Needs count of at least 1, since the first level seeds all four prices.
  static MinuteOutcome summarise(const double* levels, const TickTimes& times, int count) {
    MinuteOutcome outcome;
    outcome.tick_count = count;
    outcome.open = levels[0];
    outcome.close = levels[count - 1];
    outcome.high = levels[0];
    outcome.low = levels[0];
    for (int index = 1; index < count; ++index) {
      outcome.high = std::max(outcome.high, levels[index]);
      outcome.low = std::min(outcome.low, levels[index]);
    }
    outcome.after = {outcome.close, times[static_cast<std::size_t>(count - 1)]};
    return outcome;
  }

  CounterRandom random_;
  ProcessParameters parameters_;
  int digits_;
  bool weekdays_;
  // Must stay declared before jump_, whose initialiser reads it; members are initialised in
  // declaration order.
  double variance_per_second_;
  double jump_;
  EventCount events_;
};

}  // namespace

std::unique_ptr<PriceProcess> make_gaussian_walk(const CatalogueEntry& entry,
                                                 const CounterRandom& random) {
  return std::make_unique<GaussianWalk>(entry, random);
}

}  // namespace kelvoran_trading::terminal::simulator
