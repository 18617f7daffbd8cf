// A one-way event that background workers wait on between ticks: once set it stays set and wakes
// every waiter at once. The wait is a real-time timed wait (the pacing of a thread, not program
// time); what a tick does with time goes through `Clock`. Thread-safe.
#pragma once

#include <condition_variable>
#include <mutex>

namespace kelvoran_trading::platform {

class StopEvent {
 public:
  void set();
  bool is_set() const;
  // Waits up to `seconds` (none when not positive); true when the event is set.
  bool wait_for(double seconds) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool set_ = false;
};

}  // namespace kelvoran_trading::platform
