/*
 * Keeps simulated time in atomics that readers load without the lock, while `sleep` and `advance`
 * share `move_locked` to shift wall and monotonic time together.
 */
#include "platform/manual_clock.hpp"

#include <chrono>
#include <cmath>

namespace kelvoran_trading::platform {

using namespace std::chrono;

namespace {
// Rounds to the nearest microsecond instead of truncating, so 0.0000015 s does not lose its
// fraction downwards.
microseconds to_micros(double seconds) {
  return microseconds{static_cast<long long>(std::llround(seconds * 1e6))};
}
}  // namespace

ManualClock::ManualClock() : ManualClock(sys_days{2026y / January / 5} + 12h) {}

ManualClock::ManualClock(UtcTime start) : utc_(start) {}

UtcTime ManualClock::utc_now() const { return utc_.load(); }

double ManualClock::monotonic() const { return monotonic_.load(); }

UtcTime ManualClock::local_midnight() const {
  const auto offset = to_micros(local_offset_.load());
  const auto local = utc_.load() + offset;
  // Floors in local time, then converts back: with a 7200 s offset, 23:00 UTC on the 5th is 01:00
  // on the 6th locally, giving 22:00 UTC on the 5th.
  return UtcTime{floor<days>(local)} - offset;
}

void ManualClock::sleep(double seconds) {
  std::lock_guard lock(mutex_);
  sleeps_.push_back(seconds);
  if (sleeps_.size() > KEPT_SLEEPS) sleeps_.pop_front();
  // Zero and negative pauses are recorded but do not move time.
  if (seconds > 0) move_locked(seconds);
}

void ManualClock::advance(double seconds) {
  std::lock_guard lock(mutex_);
  move_locked(seconds);
}

// The caller must hold `mutex_`: each load and store pair is not atomic as a whole, so concurrent
// moves could lose one.
void ManualClock::move_locked(double seconds) {
  utc_.store(utc_.load() + to_micros(seconds));
  monotonic_.store(monotonic_.load() + seconds);
}

void ManualClock::set_utc(UtcTime time) {
  std::lock_guard lock(mutex_);
  utc_.store(time);
}

void ManualClock::set_local_offset(double seconds) {
  std::lock_guard lock(mutex_);
  local_offset_.store(seconds);
}

std::vector<double> ManualClock::sleeps() const {
  std::lock_guard lock(mutex_);
  return {sleeps_.begin(), sleeps_.end()};
}

}  // namespace kelvoran_trading::platform
