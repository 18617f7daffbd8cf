/*
 * Reads the system clock for timestamps, the steady clock for intervals and the C library's time
 * zone rules for the start of the local day. The epoch conversions pass through microsecond
 * counts, and one shared instance serves the process.
 */
#include "platform/clock.hpp"

#include <cmath>
#include <ctime>
#include <thread>

namespace kelvoran_trading::platform {

double Clock::wall_seconds() const { return to_epoch_seconds(utc_now()); }

UtcTime SystemClock::utc_now() const {
  return std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
}

double SystemClock::monotonic() const {
  const auto since_origin = std::chrono::steady_clock::now().time_since_epoch();
  return std::chrono::duration<double>(since_origin).count();
}

UtcTime SystemClock::local_midnight() const {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  local.tm_hour = 0;
  local.tm_min = 0;
  local.tm_sec = 0;
  // With -1, mktime itself decides whether daylight saving applies at midnight; keeping the
  // current flag could shift the result by an hour on a changeover day.
  local.tm_isdst = -1;
  const std::time_t midnight = std::mktime(&local);
  return std::chrono::time_point_cast<std::chrono::microseconds>(
      std::chrono::system_clock::from_time_t(midnight));
}

void SystemClock::sleep(double seconds) {
  if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

std::shared_ptr<Clock> system_clock() {
  static const auto clock = std::make_shared<SystemClock>();
  return clock;
}

double to_epoch_seconds(UtcTime time) {
  return static_cast<double>(time.time_since_epoch().count()) / 1e6;
}

// Rounds to the nearest microsecond, since truncation would lose one whenever the product lands
// just below a whole number.
UtcTime from_epoch_seconds(double seconds) {
  return UtcTime{std::chrono::microseconds{static_cast<long long>(std::llround(seconds * 1e6))}};
}

}  // namespace kelvoran_trading::platform
