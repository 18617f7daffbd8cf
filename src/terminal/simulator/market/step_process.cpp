// Step Index: one tick a second, exactly one step up or down with equal chance. Levels count whole
// steps, so prices never drift from the 0.1 grid. Every minute is walked tick by tick from one
// 64-bit draw (one bit per tick), which is as cheap as any coarse form.
#include <algorithm>
#include <array>
#include <cmath>

#include "terminal/simulator/market/process_parts.hpp"

namespace kelvoran_trading::terminal::simulator {

namespace {

constexpr int STEP_TICKS = MAX_TICKS_PER_MINUTE;

struct ByteSteps {
  double net = 0.0;
  double highest = 0.0;
  double lowest = 0.0;
};

// Net move and running extremes of `width` ticks whose directions are the bits of `value`.
ByteSteps steps_of(unsigned value, int width) {
  ByteSteps steps;
  steps.highest = -static_cast<double>(width);
  steps.lowest = static_cast<double>(width);
  for (int index = 0; index < width; ++index) {
    steps.net += ((value >> index) & 1U) != 0 ? 1.0 : -1.0;
    steps.highest = std::max(steps.highest, steps.net);
    steps.lowest = std::min(steps.lowest, steps.net);
  }
  return steps;
}

class StepWalk final : public PriceProcess {
 public:
  StepWalk(const CatalogueEntry& entry, const CounterRandom& random)
      : random_(random),
        start_steps_(std::round(entry.process.start_price / entry.process.step_size)),
        step_size_(entry.process.step_size),
        digits_(entry.spec.digits) {
    for (unsigned value = 0; value < bytes_.size(); ++value) bytes_[value] = steps_of(value, 8);
    for (unsigned value = 0; value < nibbles_.size(); ++value) nibbles_[value] = steps_of(value, 4);
  }

  WalkState initial_state(std::int64_t origin_second) const override {
    return {start_steps_, origin_second - 1};
  }

  MinuteOutcome simulate(const WalkState& before, const MinuteSlot& slot) const override {
    const std::uint64_t bits = random_.bits(slot.index, Draw::fine_moves);
    // Eight ticks at a time: each byte's net move and its highest and lowest running sum.
    double level = before.level;
    MinuteOutcome outcome;
    outcome.tick_count = STEP_TICKS;
    outcome.open = level + (((bits & 1U) != 0) ? 1.0 : -1.0);
    outcome.high = outcome.open;
    outcome.low = outcome.open;
    for (int shift = 0; shift < STEP_TICKS; shift += 8) {
      const int width = std::min(8, STEP_TICKS - shift);
      const auto byte = static_cast<std::size_t>((bits >> shift) & ((1U << width) - 1U));
      const ByteSteps& steps = width == 8 ? bytes_[byte] : nibbles_[byte];
      outcome.high = std::max(outcome.high, level + steps.highest);
      outcome.low = std::min(outcome.low, level + steps.lowest);
      level += steps.net;
    }
    outcome.close = level;
    outcome.after = {level, slot.start + STEP_TICKS - 1};
    return outcome;
  }

  void expand(const WalkState& before, const MinuteSlot& slot, const MinuteOutcome&,
              std::vector<TickLevel>& ticks) const override {
    ticks.clear();
    const std::uint64_t bits = random_.bits(slot.index, Draw::fine_moves);
    double level = before.level;
    for (int index = 0; index < STEP_TICKS; ++index) {
      level += ((bits >> index) & 1U) != 0 ? 1.0 : -1.0;
      ticks.push_back({slot.start + index, level});
    }
  }

  double to_price(double level) const override {
    return round_to_digits(level * step_size_, digits_);
  }

 private:
  CounterRandom random_;
  double start_steps_;
  double step_size_;
  int digits_;
  std::array<ByteSteps, 256> bytes_{};
  std::array<ByteSteps, 16> nibbles_{};
};

}  // namespace

std::unique_ptr<PriceProcess> make_step(const CatalogueEntry& entry, const CounterRandom& random) {
  return std::make_unique<StepWalk>(entry, random);
}

}  // namespace kelvoran_trading::terminal::simulator
