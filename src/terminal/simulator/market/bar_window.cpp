/*
 * Builds bars of nine timeframes from a stream of minute bars. `add_minute` offers each minute to
 * every ring: before the stored end of the newest period it is merged into that bar, otherwise it
 * opens a new one bounded by `period_start` and `next_period_start`. The slot number selects ring,
 * period end and calendar rule alike, so the constants below must follow the order of
 * ALL_TIMEFRAMES. Arrival order is not checked here.
 */
#include "terminal/simulator/market/bar_window.hpp"

#include <algorithm>
#include <chrono>

#include "terminal/terminal.hpp"

namespace kelvoran_trading::terminal::simulator {

namespace {

constexpr std::int64_t DAY = 86400;
constexpr std::array<std::int64_t, 7> FIXED_PERIODS = {60, 300, 900, 1800, 3600, 14400, DAY};
constexpr std::size_t WEEK_SLOT = 7;
constexpr std::size_t MONTH_SLOT = 8;

std::int64_t floor_division(std::int64_t value, std::int64_t divisor) {
  const std::int64_t quotient = value / divisor;
  // C++ division truncates toward zero: -1 / 60 is 0, yet second -1 belongs to the period starting
  // at -60, so the quotient becomes -1.
  return (value % divisor != 0 && value < 0) ? quotient - 1 : quotient;
}

}  // namespace

void merge_into(LevelBar& bar, const LevelBar& later) {
  bar.high = std::max(bar.high, later.high);
  bar.low = std::min(bar.low, later.low);
  bar.close = later.close;
  bar.tick_volume += later.tick_volume;
}

std::optional<std::size_t> timeframe_slot(int timeframe) {
  for (std::size_t slot = 0; slot < ALL_TIMEFRAMES.size(); ++slot) {
    if (ALL_TIMEFRAMES[slot] == timeframe) return slot;
  }
  return std::nullopt;
}

std::int64_t period_start(std::size_t slot, std::int64_t second) {
  if (slot < FIXED_PERIODS.size()) {
    const std::int64_t period = FIXED_PERIODS[slot];
    return floor_division(second, period) * period;
  }
  const std::int64_t days = floor_division(second, DAY);
  if (slot == WEEK_SLOT) {
    // Day 0 was a Thursday, hence the 4. Adding 7 handles days before 1970: day -5 gives -1, then
    // 6, a Saturday.
    const std::int64_t weekday = ((days + 4) % 7 + 7) % 7;  // 0 = Sunday
    return (days - weekday) * DAY;
  }
  const std::chrono::year_month_day date{std::chrono::sys_days{std::chrono::days{days}}};
  const std::chrono::sys_days first{date.year() / date.month() / 1};
  return static_cast<std::int64_t>(first.time_since_epoch().count()) * DAY;
}

std::int64_t next_period_start(std::size_t slot, std::int64_t start) {
  if (slot < FIXED_PERIODS.size()) return start + FIXED_PERIODS[slot];
  if (slot == WEEK_SLOT) return start + 7 * DAY;
  const std::chrono::year_month_day date{
      std::chrono::sys_days{std::chrono::days{floor_division(start, DAY)}}};
  // Month arithmetic carries into the next year after December.
  const std::chrono::sys_days next{(date.year() / date.month() / 1) + std::chrono::months{1}};
  return static_cast<std::int64_t>(next.time_since_epoch().count()) * DAY;
}

BarRing::BarRing(std::size_t capacity) : bars_(capacity) {}

// Every place asked for lies below twice the capacity: one subtraction, not a division, wraps it
// (a minute's bar reaches the back of all nine rings).
std::size_t BarRing::wrapped(std::size_t place) const {
  return place < bars_.size() ? place : place - bars_.size();
}

void BarRing::push(const LevelBar& bar) {
  ++pushed_;
  if (size_ < bars_.size()) {
    bars_[wrapped(first_ + size_)] = bar;
    ++size_;
    return;
  }
  // When full, the oldest bar is overwritten and `first_` moves on, making the new bar the back.
  bars_[first_] = bar;
  first_ = wrapped(first_ + 1);
}

const LevelBar& BarRing::at(std::size_t index) const { return bars_[wrapped(first_ + index)]; }

LevelBar& BarRing::back() { return bars_[wrapped(first_ + size_ - 1)]; }

const LevelBar& BarRing::back() const { return bars_[wrapped(first_ + size_ - 1)]; }

TimeframeBars::TimeframeBars() { period_ends_.fill(0); }

void TimeframeBars::add_minute(const LevelBar& minute) {
  for (std::size_t slot = 0; slot < TIMEFRAME_COUNT; ++slot) {
    BarRing& ring = rings_[slot];
    // `empty()` comes first because `back()` needs at least one bar.
    if (!ring.empty() && minute.time < period_ends_[slot]) {
      merge_into(ring.back(), minute);
      continue;
    }
    LevelBar bar = minute;
    // An hourly bar whose first minute is 10:07 still starts at 10:00.
    bar.time = period_start(slot, minute.time);
    period_ends_[slot] = next_period_start(slot, bar.time);
    ring.push(bar);
  }
}

std::size_t TimeframeBars::memory_bytes() const {
  return sizeof(*this) + TIMEFRAME_COUNT * (KEPT_CLOSED_BARS + 1) * sizeof(LevelBar);
}

}  // namespace kelvoran_trading::terminal::simulator
