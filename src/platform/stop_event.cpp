/*
 * Holds one flag under a mutex and a condition variable that wakes waiters when it is set.
 */
#include "platform/stop_event.hpp"

#include <chrono>

namespace kelvoran_trading::platform {

void StopEvent::set() {
  {
    std::lock_guard guard(mutex_);
    set_ = true;
  }
  changed_.notify_all();
}

bool StopEvent::is_set() const {
  std::lock_guard guard(mutex_);
  return set_;
}

bool StopEvent::wait_for(double seconds) const {
  std::unique_lock guard(mutex_);
  // Written as a negation so that NaN also returns at once.
  if (!(seconds > 0.0)) return set_;
  const auto timeout = std::chrono::duration<double>(seconds);
  return changed_.wait_for(guard, timeout, [this] { return set_; });
}

}  // namespace kelvoran_trading::platform
