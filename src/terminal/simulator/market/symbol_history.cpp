/*
 * Turns a seeded walk into the ticks and bars of one symbol, as seen at a given second. Public
 * reads first move the history forward with advance, which feeds finished minutes to the bar
 * windows. The unfinished minute is simulated apart by prepare_current_minute and laid over those
 * bars only when an answer is built, so the windows never hold part of a minute. Levels stay in
 * the walk's own units until price_of or the row builders convert them. Several small caches sit
 * in front, keyed by second, by push count or by bar sequence.
 */
#include "terminal/simulator/market/symbol_history.hpp"

#include <algorithm>

namespace kelvoran_trading::terminal::simulator {

namespace {

// Bounds the replay in state_before: reaching a past minute simulates at most 59 minutes after its
// checkpoint.
constexpr std::int64_t MINUTES_PER_CHECKPOINT = 60;

// Rounds toward minus infinity for a positive divisor, where plain division truncates: -1 / 60
// gives 0, but the second before the origin belongs to minute -1.
std::int64_t history_floor_division(std::int64_t value, std::int64_t divisor) {
  const std::int64_t quotient = value / divisor;
  return (value % divisor != 0 && value < 0) ? quotient - 1 : quotient;
}

}  // namespace

// The member order matters: process_ is built from random_, and state_ from process_. The entry is
// held by reference and must outlive this object. kept_tick_second_ starts one below seen_now_, so
// the first last_tick call computes its answer even when its time lies before the origin.
SymbolHistory::SymbolHistory(const CatalogueEntry& entry, std::uint64_t seed, std::int64_t origin_second)
    : entry_(entry),
      random_(seed, entry.spec.name),
      process_(make_price_process(entry, random_)),
      origin_(origin_second),
      seen_now_(origin_second - 1),
      kept_tick_second_(origin_second - 2),
      state_(process_->initial_state(origin_second)) {}

MinuteSlot SymbolHistory::slot(std::int64_t minute) const { return {minute, origin_ + minute * 60}; }

// The minute containing seen_now_ is left out: at origin + 59 nothing is generated, at origin + 60
// minute 0 is. On return state_ is the state before next_minute_, which the other methods rely on.
void SymbolHistory::advance(std::int64_t now_second) {
  seen_now_ = std::max(seen_now_, now_second);
  if (seen_now_ < origin_) return;
  const std::int64_t in_progress = history_floor_division(seen_now_ - origin_, 60);
  for (std::int64_t minute = next_minute_; minute < in_progress; ++minute) {
    // Stored before the minute is simulated, so entry k is the state that minute 60 k starts from.
    if (minute % MINUTES_PER_CHECKPOINT == 0 &&
        static_cast<std::int64_t>(checkpoints_.size()) == minute / MINUTES_PER_CHECKPOINT) {
      checkpoints_.push_back(state_);
    }
    // An outcome prepared while this minute was in progress came from the same state_, so it is
    // reused instead of simulated twice.
    const MinuteOutcome outcome =
        minute == current_minute_ ? current_outcome_ : process_->simulate(state_, slot(minute));
    // A minute without ticks adds nothing to the bars, yet its resulting state is still carried
    // forward.
    if (outcome.tick_count > 0) {
      bars_.add_minute(
          {slot(minute).start, outcome.open, outcome.high, outcome.low, outcome.close, outcome.tick_count});
    }
    state_ = outcome.after;
  }
  next_minute_ = std::max(next_minute_, in_progress);
}

// Call after advance, since it starts from state_. The minute number is the cache key, so repeated
// reads within one minute simulate and expand it once.
void SymbolHistory::prepare_current_minute() {
  if (current_minute_ == next_minute_) return;
  current_minute_ = next_minute_;
  current_outcome_ = process_->simulate(state_, slot(current_minute_));
  process_->expand(state_, slot(current_minute_), current_outcome_, current_ticks_);
}

// Builds a one-minute bar from the ticks already due; absent when none is. Needs
// prepare_current_minute first, and relies on ticks being in time order to stop at the first later
// one.
std::optional<LevelBar> SymbolHistory::current_partial(std::int64_t now_second) const {
  std::optional<LevelBar> partial;
  for (const TickLevel& tick : current_ticks_) {
    if (tick.second > now_second) break;
    if (!partial) {
      partial = LevelBar{slot(current_minute_).start, tick.level, tick.level, tick.level, tick.level, 0};
    }
    partial->high = std::max(partial->high, tick.level);
    partial->low = std::min(partial->low, tick.level);
    partial->close = tick.level;
    ++partial->tick_volume;
  }
  return partial;
}

std::optional<TickPrice> SymbolHistory::last_tick(std::int64_t now_second) {
  advance(now_second);
  // A function of the latest second seen: the books price every position at each of the broker's
  // views, many times within one simulated second.
  if (kept_tick_second_ != seen_now_) {
    kept_tick_ = compute_last_tick();
    kept_tick_second_ = seen_now_;
  }
  return kept_tick_;
}

// Searches the minute in progress from its end. If no tick there is due yet, the answer is the
// last tick of the finished minutes, carried in state_; a last_tick before the origin means no
// tick has happened.
std::optional<TickPrice> SymbolHistory::compute_last_tick() {
  if (seen_now_ < origin_) return std::nullopt;
  prepare_current_minute();
  for (auto tick = current_ticks_.rbegin(); tick != current_ticks_.rend(); ++tick) {
    if (tick->second <= seen_now_) return price_of(tick->second, tick->level);
  }
  if (state_.last_tick < origin_) return std::nullopt;
  return price_of(state_.last_tick, state_.level);
}

std::vector<RateRow> SymbolHistory::rates(std::size_t slot_index, int start, int count,
                                          std::int64_t now_second) {
  advance(now_second);
  if (start < 0 || count <= 0 || seen_now_ < origin_) return {};
  prepare_current_minute();
  // Answers depend on the forming bar, which can change with each second, so a new second empties
  // the list.
  if (kept_rates_second_ != seen_now_) {
    kept_rates_.clear();
    kept_rates_second_ = seen_now_;
  }
  for (const auto& kept : kept_rates_) {
    if (kept.slot == slot_index && kept.start == start && kept.count == count) return kept.rows;
  }
  const RatesLayout layout = layout_of(slot_index);
  std::vector<RateRow> rows = start >= 1 ? closed_rates(slot_index, start, count, layout)
                                         : compute_rates(slot_index, start, count, layout);
  if (kept_rates_.size() == KEPT_RATES_LIMIT) kept_rates_.erase(kept_rates_.begin());
  kept_rates_.push_back({slot_index, start, count, rows});
  return rows;
}

// With 500 bars in the ring, a partial in the last bar's period is merged into a copy of that bar
// and the total stays 500; one that opens a new period makes it 501. The ring itself is not
// touched.
SymbolHistory::RatesLayout SymbolHistory::layout_of(std::size_t slot_index) const {
  RatesLayout layout;
  const BarRing& ring = bars_.bars(slot_index);
  const auto kept = static_cast<std::int64_t>(ring.size());
  if (const auto partial = current_partial(seen_now_)) {
    layout.tail = *partial;
    layout.tail->time = period_start(slot_index, partial->time);
    if (kept > 0 && ring.back().time == layout.tail->time) {
      LevelBar merged = ring.back();
      merge_into(merged, *partial);
      layout.tail = merged;
      layout.tail_replaces_last = true;
    }
  }
  layout.total = kept + (layout.tail && !layout.tail_replaces_last ? 1 : 0);
  return layout;
}

// Without the forming bar, the rows are the ring's bars below its last, or its last once the minute
// in progress has opened the next period: none of them changes until the ring pushes a bar.
const std::vector<RateRow>& SymbolHistory::closed_rates(std::size_t slot_index, int start, int count,
                                                        const RatesLayout& layout) {
  // Both keys are needed. A new period opened by the minute in progress pushes nothing, yet moves
  // position 1 from the ring's last bar but one to its last.
  const std::uint64_t pushed = bars_.bars(slot_index).pushed();
  for (auto kept = kept_closed_rates_.begin(); kept != kept_closed_rates_.end(); ++kept) {
    const KeptRates& answer = kept->answer;
    if (answer.slot != slot_index || answer.start != start || answer.count != count) continue;
    if (kept->pushed == pushed && kept->total == layout.total) {
      // Moves the hit to the back, so the front entry, evicted when the list is full, is the least
      // recently used.
      std::rotate(kept, kept + 1, kept_closed_rates_.end());
      return kept_closed_rates_.back().answer.rows;
    }
    kept_closed_rates_.erase(kept);
    break;
  }
  if (kept_closed_rates_.size() == KEPT_CLOSED_RATES_LIMIT)
    kept_closed_rates_.erase(kept_closed_rates_.begin());
  kept_closed_rates_.push_back(
      {{slot_index, start, count, compute_rates(slot_index, start, count, layout)}, pushed, layout.total});
  return kept_closed_rates_.back().answer.rows;
}

std::vector<RateRow> SymbolHistory::compute_rates(std::size_t slot_index, int start, int count,
                                                  const RatesLayout& layout) {
  std::vector<RateRow> rows;
  const BarRing& ring = bars_.bars(slot_index);
  const auto kept = static_cast<std::int64_t>(ring.size());
  const std::int64_t total = layout.total;
  // Indexes count from the oldest bar. With total 501, start 1 and count 3, the rows are 497 to
  // 499. A start beyond the history makes newest negative and gives no rows.
  const std::int64_t newest = total - 1 - start;
  const std::int64_t oldest = std::max<std::int64_t>(0, total - start - count);
  if (newest < 0) return rows;
  rows.reserve(static_cast<std::size_t>(newest - oldest + 1));
  for (std::int64_t index = oldest; index <= newest; ++index) {
    // Tested before the ring's last bar, because a merged tail has that same index and must win.
    if (layout.tail && index == total - 1) {
      rows.push_back(to_row(*layout.tail));
    } else if (index == kept - 1) {
      rows.push_back(to_row(ring.back()));  // its period may still be running
    } else {
      rows.push_back(closed_row(slot_index, static_cast<std::size_t>(index)));
    }
  }
  return rows;
}

// For minute 135 it takes checkpoint 2, the state before minute 120, and replays minutes 120 to
// 134. The checkpoint exists because advance has already passed the minute.
WalkState SymbolHistory::state_before(std::int64_t minute) const {
  if (minute >= next_minute_) return state_;
  const std::int64_t checkpoint = minute / MINUTES_PER_CHECKPOINT;
  WalkState state = checkpoints_[static_cast<std::size_t>(checkpoint)];
  for (std::int64_t replayed = checkpoint * MINUTES_PER_CHECKPOINT; replayed < minute; ++replayed) {
    state = process_->simulate(state, slot(replayed)).after;
  }
  return state;
}

void SymbolHistory::for_each_tick(std::int64_t from_second, std::int64_t to_second,
                                  const std::function<bool(const TickPrice&)>& visitor) {
  advance(to_second);
  if (to_second < origin_ || to_second <= from_second) return;
  // The +1 reflects the exclusive start: from origin + 59, the first wanted second is in minute 1
  // and minute 0 is skipped. A start before the origin is clamped to minute 0.
  const std::int64_t first = std::max<std::int64_t>(0, history_floor_division(from_second + 1 - origin_, 60));
  const std::int64_t last = history_floor_division(to_second - origin_, 60);
  WalkState state = state_before(first);
  // A local buffer: the visitor may call back into this history.
  std::vector<TickLevel> ticks;
  for (std::int64_t minute = first; minute <= last; ++minute) {
    MinuteOutcome outcome;
    if (minute == next_minute_) {
      prepare_current_minute();
      outcome = current_outcome_;
      ticks = current_ticks_;
    } else {
      outcome = process_->simulate(state, slot(minute));
      process_->expand(state, slot(minute), outcome, ticks);
    }
    for (const TickLevel& tick : ticks) {
      if (tick.second <= from_second) continue;
      if (tick.second > to_second) return;
      if (!visitor(price_of(tick.second, tick.level))) return;
    }
    state = outcome.after;
  }
}

TickPrice SymbolHistory::price_of(std::int64_t second, double level) const {
  const SymbolSpec& spec = entry_.spec;
  const double bid = process_->to_price(level);
  const std::int64_t minute = history_floor_division(second - origin_, 60);
  const auto second_of_minute = static_cast<int>(second - origin_ - minute * 60);
  // The draw is keyed by minute and second, so a tick gets the same ask whether read live or
  // replayed.
  const std::uint64_t bits = random_.bits(minute, Draw::spreads + second_of_minute);
  const auto range = static_cast<std::uint64_t>(spec.spread_max - spec.spread_min + 1);
  // Scales the top 32 bits to 0 .. range - 1. With spreads 10 to 14 the range is 5, and a draw at
  // half scale gives 2, so 12 points.
  const auto spread = spec.spread_min + static_cast<int>(((bits >> 32) * range) >> 32);
  return {second, bid, round_to_digits(bid + spread * spec.point, spec.digits)};
}

// Only for bars below the ring's last, whose levels no longer change; the last one may still be
// merged into.
RateRow SymbolHistory::closed_row(std::size_t slot_index, std::size_t index) {
  const BarRing& ring = bars_.bars(slot_index);
  const LevelBar& bar = ring.at(index);
  auto& cache = closed_prices_[slot_index];
  if (cache.empty()) cache.resize(ring.capacity());
  // Numbers a bar by its push, which stays fixed as older bars drop out and its index shifts: 700
  // pushed, 500 held and index 0 give 200. A differing stored number means the entry is unfilled
  // or belongs to an older bar.
  const std::uint64_t sequence = ring.pushed() - ring.size() + index;
  ClosedPrices& prices = cache[sequence % cache.size()];
  if (prices.sequence != sequence) {
    prices = {sequence, process_->to_price(bar.open), process_->to_price(bar.high),
              process_->to_price(bar.low), process_->to_price(bar.close)};
  }
  return row_of(bar, prices.open, prices.high, prices.low, prices.close);
}

RateRow SymbolHistory::to_row(const LevelBar& bar) const {
  return row_of(bar, process_->to_price(bar.open), process_->to_price(bar.high), process_->to_price(bar.low),
                process_->to_price(bar.close));
}

RateRow SymbolHistory::row_of(const LevelBar& bar, double open, double high, double low, double close) const {
  RateRow row;
  row.time = bar.time;
  row.open = open;
  row.high = high;
  row.low = low;
  row.close = close;
  row.tick_volume = bar.tick_volume;
  // Bars do not record spreads, so each row carries the symbol's minimum.
  row.spread = entry_.spec.spread_min;
  row.real_volume = 0;
  return row;
}

// Counts capacity rather than size, as vectors keep their reserved room after being cleared.
std::size_t SymbolHistory::memory_bytes() const {
  std::size_t kept = kept_rates_.capacity() * sizeof(KeptRates);
  for (const auto& cache : closed_prices_) kept += cache.capacity() * sizeof(ClosedPrices);
  for (const auto& answer : kept_rates_) kept += answer.rows.capacity() * sizeof(RateRow);
  kept += kept_closed_rates_.capacity() * sizeof(KeptClosedRates);
  for (const auto& answer : kept_closed_rates_) kept += answer.answer.rows.capacity() * sizeof(RateRow);
  return sizeof(*this) + checkpoints_.capacity() * sizeof(WalkState) + bars_.memory_bytes() +
         current_ticks_.capacity() * sizeof(TickLevel) + kept;
}

}  // namespace kelvoran_trading::terminal::simulator
