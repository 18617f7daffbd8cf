// Doubles for the update operations: a fetcher that answers from a table and records what it was
// asked, and a hand-off that records the installer it was told to start and the moment the process
// would have ended, without starting or ending anything.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/updates.hpp"
#include "platform/clock.hpp"
#include "platform/https_client.hpp"

namespace kelvoran_trading::testing {

class TableFetcher final : public platform::HttpsFetcher {
 public:
  // A body for the address, or a failure with this message when `failure` is set.
  void answer(const std::string& url, std::string body) { bodies_[url] = std::move(body); }
  void fail(const std::string& url, std::string message) { failures_[url] = std::move(message); }

  std::string get(const platform::HttpsRequest& request) override {
    requests.push_back(request);
    if (const auto failure = failures_.find(request.url); failure != failures_.end())
      throw std::runtime_error(failure->second);
    if (const auto body = bodies_.find(request.url); body != bodies_.end()) return body->second;
    throw std::runtime_error("reponse HTTP 404");
  }

  std::vector<platform::HttpsRequest> requests;

 private:
  std::map<std::string, std::string> bodies_;
  std::map<std::string, std::string> failures_;
};

class RecordingHandOff final : public app::InstallerHandOff {
 public:
  explicit RecordingHandOff(std::shared_ptr<platform::Clock> clock) : clock_(std::move(clock)) {}

  void start_installer(const std::filesystem::path& installer) override {
    std::lock_guard lock(mutex_);
    if (launch_failure) throw std::runtime_error(*launch_failure);
    started.push_back(installer);
    started_at = clock_->monotonic();
  }

  void end_process() override {
    std::lock_guard lock(mutex_);
    ended_at = clock_->monotonic();
    ended_.notify_all();
  }

  // The monotonic time at which the process would have ended; waits for the exit thread.
  std::optional<double> wait_for_end() {
    std::unique_lock lock(mutex_);
    ended_.wait_for(lock, std::chrono::seconds(10), [this] { return ended_at.has_value(); });
    return ended_at;
  }

  std::optional<std::string> launch_failure;
  std::vector<std::filesystem::path> started;
  double started_at = 0.0;
  std::optional<double> ended_at;

 private:
  std::shared_ptr<platform::Clock> clock_;
  std::mutex mutex_;
  std::condition_variable ended_;
};

}  // namespace kelvoran_trading::testing
