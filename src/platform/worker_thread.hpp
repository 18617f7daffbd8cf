// A named background thread that can be waited for with a time limit.
//
// std::thread::join cannot give up, yet the program must never hang on a worker stuck in a terminal
// call; `wait_until_finished` waits at most the given real time. A worker that has not finished is
// joined by the destructor (never from its own thread, where it is detached instead), so the owner
// of the objects the worker uses must outlive it or deliberately keep them alive.
// One owner thread starts and destroys it; `wait_until_finished`, `is_current` and `has_finished` may
// be called from any thread, also from two at once (a window closing while the page asks to stop).
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace kelvoran_trading::platform {

class WorkerThread {
 public:
  WorkerThread() = default;
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;
  ~WorkerThread();

  // Starts `body` on a new thread whose system name is `name` cut to the 15 characters allowed.
  void start(std::string name, std::function<void()> body);
  bool started() const { return started_.load(); }
  const std::string& name() const { return name_; }
  // True on the worker's own thread.
  bool is_current() const;
  bool has_finished() const;
  // Waits up to `seconds` of real time for the body to return, then joins it; true when it ended
  // (or was never started). Never waits when called on the worker's own thread.
  bool wait_until_finished(double seconds);

 private:
  struct Completion {
    std::mutex mutex;
    std::condition_variable finished_changed;
    bool finished = false;
    // Written by the worker itself before its body runs and by `start`, so that a body that asks
    // `is_current` at once already sees its own id.
    std::atomic<std::thread::id> thread_id{};
  };

  std::string name_;
  std::shared_ptr<Completion> completion_ = std::make_shared<Completion>();
  std::atomic<bool> started_{false};
  std::mutex join_mutex_;
  std::thread thread_;
};

}  // namespace kelvoran_trading::platform
