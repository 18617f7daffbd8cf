// A clock moved by hand: by tests, and by the backtest, which replays the live pipeline on the
// simulator at full speed. `sleep` advances it at once, so code that pauses runs without waiting and
// the pauses it took can be read back. Only the last `KEPT_SLEEPS` pauses are kept, so a backtest
// that sleeps millions of times holds a bounded record. Thread-safe: workers may read it while its
// owner moves it; a read takes no lock (each reading is one atomic value), moves are serialised.
#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/clock.hpp"

namespace kelvoran_trading::platform {

class ManualClock final : public Clock {
 public:
  static constexpr std::size_t KEPT_SLEEPS = 4096;

  // Starts at 2026-01-05 12:00:00 UTC (a Monday), monotonic 1000 s, local time = UTC.
  ManualClock();
  explicit ManualClock(UtcTime start);

  UtcTime utc_now() const override;
  double monotonic() const override;
  UtcTime local_midnight() const override;
  void sleep(double seconds) override;

  // Moves both the wall clock and the monotonic clock forward.
  void advance(double seconds);
  // Sets the wall clock only (the monotonic clock never goes back).
  void set_utc(UtcTime time);
  // Local time = UTC + offset (for the local-midnight rule).
  void set_local_offset(double seconds);
  // The last `KEPT_SLEEPS` pauses taken through `sleep`, oldest first.
  std::vector<double> sleeps() const;

 private:
  void move_locked(double seconds);

  mutable std::mutex mutex_;  // serialises the moves and guards `sleeps_`
  std::atomic<UtcTime> utc_;
  std::atomic<double> monotonic_ = 1000.0;
  std::atomic<double> local_offset_ = 0.0;
  std::deque<double> sleeps_;
};

}  // namespace kelvoran_trading::platform
