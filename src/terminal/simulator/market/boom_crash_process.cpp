// Boom and Crash: one tick a second; a spike with probability 1/N, otherwise a small move the other
// way whose size varies from tick to tick. Small moves and spikes share one size distribution
// (log-normal, median 1) scaled so that the expected spike per tick cancels the expected small
// moves: no net trend, and the median spike is (N - 1) times the median small move.
// A minute without a spike is drawn as a whole (its path is monotonic, so open and close are its
// extremes; the sum of 59 small moves is close to Gaussian) and its ticks split that sum in varying
// shares. A minute with a spike is walked tick by tick.
#include <algorithm>
#include <array>
#include <cmath>

#include "terminal/simulator/market/process_parts.hpp"

namespace kelvoran_trading::terminal::simulator {

namespace {

constexpr int TICKS = MAX_TICKS_PER_MINUTE;
constexpr int SIZE_LEVELS = 256;
constexpr double SIZE_SPREAD = 0.5;  // log-normal shape of the move sizes

class BoomCrash final : public PriceProcess {
 public:
  BoomCrash(const CatalogueEntry& entry, const CounterRandom& random)
      : random_(random),
        start_price_(entry.process.start_price),
        digits_(entry.spec.digits),
        direction_(entry.process.spike_direction),
        small_move_(entry.process.small_move),
        spike_move_(entry.process.small_move * (1.0 / entry.process.event_probability - 1.0)),
        spikes_(TICKS, entry.process.event_probability) {
    double sum = 0.0;
    double squares = 0.0;
    for (int level = 0; level < SIZE_LEVELS; ++level) {
      const double size = std::exp(SIZE_SPREAD * normal_quantile((level + 0.5) / SIZE_LEVELS));
      sizes_[static_cast<std::size_t>(level)] = size;
      sum += size;
      squares += size * size;
    }
    size_mean_ = sum / SIZE_LEVELS;
    size_deviation_ = std::sqrt(squares / SIZE_LEVELS - size_mean_ * size_mean_);
  }

  WalkState initial_state(std::int64_t origin_second) const override {
    return {std::log(start_price_), origin_second - 1};
  }

  MinuteOutcome simulate(const WalkState& before, const MinuteSlot& slot) const override {
    const int spikes = spikes_.draw(random_.uniform(slot.index, Draw::event_count));
    if (spikes > 0) {
      std::array<double, TICKS> levels{};
      walk_ticks(before, slot, spikes, levels.data());
      MinuteOutcome outcome;
      outcome.tick_count = TICKS;
      outcome.open = levels[0];
      outcome.close = levels[TICKS - 1];
      outcome.high = *std::max_element(levels.begin(), levels.end());
      outcome.low = *std::min_element(levels.begin(), levels.end());
      outcome.after = {outcome.close, slot.start + TICKS - 1};
      return outcome;
    }
    const double open =
        before.level - direction_ * small_move_ * size(random_.bits(slot.index, Draw::first_move));
    constexpr double rest = TICKS - 1;
    const double drift = std::max(
        rest * small_move_ * size_mean_ +
            std::sqrt(rest) * small_move_ * size_deviation_ *
                random_.gaussian(slot.index, Draw::bulk_move),
        rest * small_move_ * sizes_[0]);
    const double close = open - direction_ * drift;
    MinuteOutcome outcome;
    outcome.tick_count = TICKS;
    outcome.open = open;
    outcome.close = close;
    outcome.high = std::max(open, close);
    outcome.low = std::min(open, close);
    outcome.after = {close, slot.start + TICKS - 1};
    return outcome;
  }

  void expand(const WalkState& before, const MinuteSlot& slot, const MinuteOutcome& outcome,
              std::vector<TickLevel>& ticks) const override {
    ticks.clear();
    std::array<double, TICKS> levels{};
    const int spikes = spikes_.draw(random_.uniform(slot.index, Draw::event_count));
    if (spikes > 0) {
      walk_ticks(before, slot, spikes, levels.data());
    } else {
      split_drift(slot, outcome, levels.data());
    }
    for (int index = 0; index < TICKS; ++index) {
      ticks.push_back({slot.start + index, levels[static_cast<std::size_t>(index)]});
    }
  }

  double to_price(double level) const override { return round_to_digits(std::exp(level), digits_); }

 private:
  double size(std::uint64_t bits) const { return sizes_[static_cast<std::size_t>(bits >> 56)]; }

  void walk_ticks(const WalkState& before, const MinuteSlot& slot, int spikes,
                  double* levels) const {
    std::array<bool, TICKS> spike_at{};
    draw_event_positions(random_, slot.index, spikes, TICKS, spike_at);
    double level = before.level;
    for (int index = 0; index < TICKS; ++index) {
      const double move = size(random_.bits(slot.index, Draw::fine_moves + index));
      level += spike_at[static_cast<std::size_t>(index)] ? direction_ * spike_move_ * move
                                                         : -direction_ * small_move_ * move;
      levels[index] = level;
    }
  }

  // The path of a spike-free minute: monotonic from open to close in varying steps.
  void split_drift(const MinuteSlot& slot, const MinuteOutcome& outcome, double* levels) const {
    std::array<double, TICKS> shares{};
    double total = 0.0;
    for (int index = 1; index < TICKS; ++index) {
      total += size(random_.bits(slot.index, Draw::bridge_moves + index));
      shares[static_cast<std::size_t>(index)] = total;
    }
    levels[0] = outcome.open;
    for (int index = 1; index < TICKS - 1; ++index) {
      const double level = outcome.open + (outcome.close - outcome.open) *
                                              (shares[static_cast<std::size_t>(index)] / total);
      levels[index] = std::clamp(level, outcome.low, outcome.high);
    }
    levels[TICKS - 1] = outcome.close;
  }

  CounterRandom random_;
  double start_price_;
  int digits_;
  double direction_;
  double small_move_;
  double spike_move_;
  EventCount spikes_;
  std::array<double, SIZE_LEVELS> sizes_{};
  double size_mean_ = 1.0;
  double size_deviation_ = 0.0;
};

}  // namespace

std::unique_ptr<PriceProcess> make_boom_crash(const CatalogueEntry& entry,
                                              const CounterRandom& random) {
  return std::make_unique<BoomCrash>(entry, random);
}

}  // namespace kelvoran_trading::terminal::simulator
