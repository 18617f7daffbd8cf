// A task run on a thread of its own whenever it is asked for: requests made while it runs are
// merged into one more run, so a burst of requests costs at most two runs. The thread starts at
// the first request, so an owner that never asks costs no thread. The destructor lets a run in
// progress finish, skips one only requested, and joins the thread.
//
// `request` may be called from any thread, also with the owner's own locks held: it only takes the
// task's internal lock, which the task itself never holds while it runs.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace kelvoran_trading::platform {

class BackgroundTask {
 public:
  BackgroundTask(std::string name, std::function<void()> task);
  BackgroundTask(const BackgroundTask&) = delete;
  BackgroundTask& operator=(const BackgroundTask&) = delete;
  ~BackgroundTask();

  void request();
  // Returns once nothing is requested or running (tests, and owners that want the work done now).
  void wait_until_idle();

 private:
  void run();

  std::string name_;
  std::function<void()> task_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool requested_ = false;
  bool running_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace kelvoran_trading::platform
