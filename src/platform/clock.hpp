// The one source of time for the whole program.
//
// Every timestamp, pause, cooldown, cache age and retry delay goes through a `Clock`, so that tests
// drive time with `ManualClock` (tests/support) and never wait, and so that a replay can run the
// pipeline at full speed. Implementations are thread-safe; callers own the clock through a
// shared pointer that outlives every user.
#pragma once

#include <chrono>
#include <memory>

namespace kelvoran_trading::platform {

// An instant in UTC with microsecond resolution (the finest the program writes).
using UtcTime = std::chrono::sys_time<std::chrono::microseconds>;

class Clock {
 public:
  virtual ~Clock() = default;

  // Wall-clock time in UTC.
  virtual UtcTime utc_now() const = 0;
  // Seconds on a monotonic clock with an arbitrary origin; for caches, pacing and due times.
  virtual double monotonic() const = 0;
  // Local midnight at the start of today, as a UTC instant (the daily risk day starts there).
  virtual UtcTime local_midnight() const = 0;
  // Pauses the caller. The manual clock returns at once after advancing itself.
  virtual void sleep(double seconds) = 0;

  // Wall-clock time as seconds since the epoch.
  double wall_seconds() const;
};

class SystemClock final : public Clock {
 public:
  UtcTime utc_now() const override;
  double monotonic() const override;
  UtcTime local_midnight() const override;
  void sleep(double seconds) override;
};

// The process-wide system clock.
std::shared_ptr<Clock> system_clock();

// Seconds since the epoch of a UTC instant, and back (rounded to the microsecond).
double to_epoch_seconds(UtcTime time);
UtcTime from_epoch_seconds(double seconds);

}  // namespace kelvoran_trading::platform
