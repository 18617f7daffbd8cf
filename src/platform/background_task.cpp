/*
 * Runs a callable on one lazily started worker thread. Three flags guarded by one mutex hold the
 * state, and one condition variable announces their changes to both the worker and the idle
 * waiters, hence notify_all throughout.
 */
#include "platform/background_task.hpp"

#include <pthread.h>

#include <utility>

namespace kelvoran_trading::platform {

BackgroundTask::BackgroundTask(std::string name, std::function<void()> task)
    : name_(std::move(name)), task_(std::move(task)) {}

BackgroundTask::~BackgroundTask() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void BackgroundTask::request() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    requested_ = true;
    if (!thread_.joinable()) {
      // The new thread blocks on the mutex until request releases it, then finds requested_
      // already set. Linux limits a thread name to 15 characters plus the terminator.
      thread_ = std::thread([this] { run(); });
      ::pthread_setname_np(thread_.native_handle(), name_.substr(0, 15).c_str());
    }
  }
  changed_.notify_all();
}

void BackgroundTask::wait_until_idle() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return stopping_ || (!requested_ && !running_); });
}

void BackgroundTask::run() {
  std::unique_lock lock(mutex_);
  while (true) {
    changed_.wait(lock, [this] { return requested_ || stopping_; });
    if (stopping_) break;
    // Cleared before the task starts, so a request arriving during the run sets it again and is
    // not lost.
    requested_ = false;
    running_ = true;
    lock.unlock();
    task_();  // the task reports its own failures; nothing may escape a thread
    lock.lock();
    running_ = false;
    changed_.notify_all();
  }
  running_ = false;
  changed_.notify_all();
}

}  // namespace kelvoran_trading::platform
