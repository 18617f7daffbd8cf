// The bridge's connection workers: a connection that never ends holds only its own thread.
#include "host/connection_workers.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace kelvoran_trading::host {
namespace {

TEST(ConnectionWorkersTest, AStuckConnectionDelaysNoOtherAndShutdownServesWhatWasQueued) {
  ConnectionWorkers workers(3, 16);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> second_served;
  workers.enqueue([released] { released.wait(); });
  workers.enqueue([&] { second_served.set_value(); });
  // Served while the first connection is still stuck.
  second_served.get_future().wait();

  // At the ceiling, further connections wait for a free thread instead of starting new ones.
  std::atomic<int> served{0};
  workers.enqueue([released] { released.wait(); });
  workers.enqueue([released] { released.wait(); });
  for (int index = 0; index < 5; ++index) workers.enqueue([&] { ++served; });
  EXPECT_LE(workers.started(), 3u);
  release.set_value();
  workers.shutdown();
  EXPECT_EQ(served.load(), 5);
}

TEST(ConnectionWorkersTest, AFullQueueHoldsTheAcceptLoopUntilAWorkerIsFree) {
  ConnectionWorkers workers(1, 1);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> stuck;
  workers.enqueue([&stuck, released] {
    stuck.set_value();
    released.wait();
  });
  stuck.get_future().wait();
  workers.enqueue([] {});  // queued: the only worker is taken
  std::atomic<bool> accepted{false};
  std::thread accept_loop([&] {
    workers.enqueue([] {});
    accepted = true;
  });
  EXPECT_FALSE(accepted.load());
  release.set_value();
  accept_loop.join();
  EXPECT_TRUE(accepted.load());
  workers.shutdown();
}

}  // namespace
}  // namespace kelvoran_trading::host
