/*
 * Runs a body on a thread and reports its end through a shared `Completion`, so that waiting can
 * time out before a join is tried. The thread holds its own reference to that state, which
 * therefore outlives a `WorkerThread` destroyed on its own thread.
 */
#include "platform/worker_thread.hpp"

#include <pthread.h>

#include <chrono>
#include <utility>

namespace kelvoran_trading::platform {

WorkerThread::~WorkerThread() {
  std::lock_guard guard(join_mutex_);
  if (!thread_.joinable()) return;
  // A thread cannot join itself, so the worker destroying this object detaches instead.
  if (is_current()) {
    thread_.detach();
  } else {
    thread_.join();
  }
}

void WorkerThread::start(std::string name, std::function<void()> body) {
  // Needs an object with no joinable thread: assigning over a joinable std::thread ends the
  // program.
  name_ = std::move(name);
  completion_ = std::make_shared<Completion>();
  thread_ = std::thread([completion = completion_, system_name = name_.substr(0, 15),
                         work = std::move(body)] {
    completion->thread_id.store(std::this_thread::get_id());
    pthread_setname_np(pthread_self(), system_name.c_str());
    // The flag is set even when the body throws, so that a waiter never waits for a dead thread.
    struct MarkFinished {
      Completion& completion;
      ~MarkFinished() {
        {
          std::lock_guard guard(completion.mutex);
          completion.finished = true;
        }
        completion.finished_changed.notify_all();
      }
    } mark{*completion};
    work();
  });
  completion_->thread_id.store(thread_.get_id());
  started_.store(true);
}

bool WorkerThread::is_current() const {
  const std::thread::id worker = completion_->thread_id.load();
  return worker != std::thread::id{} && std::this_thread::get_id() == worker;
}

bool WorkerThread::has_finished() const {
  std::lock_guard guard(completion_->mutex);
  return completion_->finished;
}

bool WorkerThread::wait_until_finished(double seconds) {
  if (!started()) return true;
  if (is_current()) return false;
  {
    std::unique_lock guard(completion_->mutex);
    // Zero, negative and NaN limits become a single check of the flag.
    const auto timeout = std::chrono::duration<double>(seconds > 0.0 ? seconds : 0.0);
    if (!completion_->finished_changed.wait_for(guard, timeout,
                                                [this] { return completion_->finished; })) {
      return false;
    }
  }
  std::lock_guard guard(join_mutex_);
  // The body has ended, so this join is short; a second caller finds the thread already joined.
  if (thread_.joinable()) thread_.join();
  return true;
}

}  // namespace kelvoran_trading::platform
