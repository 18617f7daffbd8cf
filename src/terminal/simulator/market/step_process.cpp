// Step Index: one tick a second, exactly one step up or down with equal chance. Levels count whole
// steps, so prices never drift from the 0.1 grid. Every minute is walked tick by tick from one
// 64-bit draw (one bit per tick), which is as cheap as any coarse form.
#include <algorithm>
#include <cmath>

#include "terminal/simulator/market/process_parts.hpp"

namespace kelvoran_trading::terminal::simulator {

namespace {

constexpr int TICKS = MAX_TICKS_PER_MINUTE;

class StepWalk final : public PriceProcess {
 public:
  StepWalk(const CatalogueEntry& entry, const CounterRandom& random)
      : random_(random),
        start_steps_(std::round(entry.process.start_price / entry.process.step_size)),
        step_size_(entry.process.step_size),
        digits_(entry.spec.digits) {}

  WalkState initial_state(std::int64_t origin_second) const override {
    return {start_steps_, origin_second - 1};
  }

  MinuteOutcome simulate(const WalkState& before, const MinuteSlot& slot) const override {
    const std::uint64_t bits = random_.bits(slot.index, Draw::fine_moves);
    double level = before.level;
    MinuteOutcome outcome;
    outcome.tick_count = TICKS;
    for (int index = 0; index < TICKS; ++index) {
      level += ((bits >> index) & 1U) != 0 ? 1.0 : -1.0;
      if (index == 0) {
        outcome.open = outcome.high = outcome.low = level;
      }
      outcome.high = std::max(outcome.high, level);
      outcome.low = std::min(outcome.low, level);
    }
    outcome.close = level;
    outcome.after = {level, slot.start + TICKS - 1};
    return outcome;
  }

  void expand(const WalkState& before, const MinuteSlot& slot, const MinuteOutcome&,
              std::vector<TickLevel>& ticks) const override {
    ticks.clear();
    const std::uint64_t bits = random_.bits(slot.index, Draw::fine_moves);
    double level = before.level;
    for (int index = 0; index < TICKS; ++index) {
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
};

}  // namespace

std::unique_ptr<PriceProcess> make_step(const CatalogueEntry& entry, const CounterRandom& random) {
  return std::make_unique<StepWalk>(entry, random);
}

}  // namespace kelvoran_trading::terminal::simulator
