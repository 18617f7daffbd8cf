// The bridge under load: while the real program trades automatically on its simulator, eight
// clients poll `live_metrics` and `snapshot` as fast as they can for 30 s. Nothing deadlocks, every
// call answers 200 with a reply, and `live_metrics` (whose lock wait is bounded, with a stale reply
// beyond it) answers within 250 ms at the 99th percentile. Real time by nature: label "load".
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <iostream>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "soak/bridge_traffic.hpp"
#include "support/temporary_folder.hpp"

namespace kelvoran_trading::soak {
namespace {

using nlohmann::ordered_json;
using testing::ChildProcess;
using testing::Interface;
using testing::read_interface;
using Clock = std::chrono::steady_clock;

constexpr int CLIENTS = 8;
constexpr auto LOAD_DURATION = std::chrono::seconds(30);
constexpr double LIVE_METRICS_P99_LIMIT_MS = 250.0;

TEST(BridgeLoadTest, EightClientsPollingWhileAutomaticTradingRunsNeverDeadlockAndLiveMetricsStaysFast) {
  const auto program = testing::program_under_test();
  if (!program) GTEST_SKIP() << "KELVORAN_TEST_PROGRAM is not set (ctest sets it)";
  testing::TemporaryFolder home;
  ChildProcess child(*program, {"--headless", "--port", "0"}, home.path());
  const auto running = read_interface(child);
  ASSERT_TRUE(running) << child.error_output();

  const auto failed_step = start_automatic_trading(*running);
  ASSERT_FALSE(failed_step) << *failed_step;
  httplib::Client setup("127.0.0.1", running->port);

  std::mutex mutex;
  std::vector<double> live_metrics_ms;
  std::vector<double> snapshot_ms;
  std::atomic<int> errors{0};
  std::atomic<int> stale{0};
  const auto end = Clock::now() + LOAD_DURATION;
  std::vector<std::thread> clients;
  for (int index = 0; index < CLIENTS; ++index) {
    clients.emplace_back([&] {
      httplib::Client client("127.0.0.1", running->port);
      client.set_read_timeout(30, 0);
      std::vector<double> own_live, own_snapshot;
      while (Clock::now() < end) {
        for (const char* operation : {"live_metrics", "snapshot"}) {
          const auto began = Clock::now();
          const auto reply = post(client, *running, operation, ordered_json::array());
          const double elapsed = std::chrono::duration<double, std::milli>(Clock::now() - began).count();
          if (!reply || reply->contains("error")) {
            ++errors;
            continue;
          }
          if (reply->value("stale", false)) ++stale;
          (std::string(operation) == "live_metrics" ? own_live : own_snapshot).push_back(elapsed);
        }
      }
      std::lock_guard lock(mutex);
      live_metrics_ms.insert(live_metrics_ms.end(), own_live.begin(), own_live.end());
      snapshot_ms.insert(snapshot_ms.end(), own_snapshot.begin(), own_snapshot.end());
    });
  }
  for (std::thread& client : clients) client.join();

  const double p50 = percentile(live_metrics_ms, 0.50);
  const double p99 = percentile(live_metrics_ms, 0.99);
  std::cout << "live_metrics: " << live_metrics_ms.size() << " calls, p50 " << p50 << " ms, p99 " << p99
            << " ms, stale " << stale.load() << "; snapshot: " << snapshot_ms.size() << " calls, p50 "
            << percentile(snapshot_ms, 0.50) << " ms, p99 " << percentile(snapshot_ms, 0.99) << " ms\n";
  EXPECT_EQ(errors.load(), 0);
  EXPECT_FALSE(live_metrics_ms.empty());
  EXPECT_LE(p99, LIVE_METRICS_P99_LIMIT_MS);

  // Still serving, and it stops cleanly: no worker or request was left holding the lock.
  const auto after = post(setup, *running, "live_metrics", ordered_json::array());
  ASSERT_TRUE(after);
  EXPECT_TRUE(after->value("connected", false)) << after->dump();
  child.send_signal(SIGTERM);
  EXPECT_EQ(child.wait_for_exit(), 0) << child.error_output();
}

}  // namespace
}  // namespace kelvoran_trading::soak
