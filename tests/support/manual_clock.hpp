// A clock that tests move by hand. `sleep` advances it at once, so code that pauses runs at full
// speed and the pauses it took can be read back. Thread-safe: workers may read it while a test moves it.
#pragma once

#include <mutex>
#include <vector>

#include "platform/clock.hpp"

namespace kelvoran_trading::testing {

class ManualClock final : public platform::Clock {
 public:
  // Starts at 2026-01-05 12:00:00 UTC (a Monday), monotonic 1000 s, local time = UTC.
  ManualClock();
  explicit ManualClock(platform::UtcTime start);

  platform::UtcTime utc_now() const override;
  double monotonic() const override;
  platform::UtcTime local_midnight() const override;
  void sleep(double seconds) override;

  // Moves both the wall clock and the monotonic clock forward.
  void advance(double seconds);
  // Sets the wall clock only (the monotonic clock never goes back).
  void set_utc(platform::UtcTime time);
  // Local time = UTC + offset (for the local-midnight rule).
  void set_local_offset(double seconds);
  // Every pause taken through `sleep`, in order.
  std::vector<double> sleeps() const;

 private:
  mutable std::mutex mutex_;
  platform::UtcTime utc_;
  double monotonic_ = 1000.0;
  double local_offset_ = 0.0;
  std::vector<double> sleeps_;
};

}  // namespace kelvoran_trading::testing
