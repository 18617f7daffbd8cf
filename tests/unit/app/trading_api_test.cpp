/*
 * Checks the API's state before any connection, its integrations reply, and above all its
 * shutdown. State tests use WorkerStart::none and plant a gateway and flags directly through the
 * peer, so no thread interferes. Thread tests start the real workers on a RecordingApi and hook
 * into their passes with callbacks. Together they require that shutdown can be repeated, can
 * overlap with itself, can come from a worker's own thread, and leaves no gateway behind even when
 * closing it throws.
 */
#include "app/trading_api.hpp"
#include "gateway/mt4_gateway.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>

#include <nlohmann/json.hpp>

#include "support/manual_clock.hpp"
#include "unit/app/recording_api.hpp"
#include "support/temporary_folder.hpp"
#include "unit/app/trading_api_test_peer.hpp"

namespace kelvoran_trading::app {
namespace {

// The file bridge is the simplest concrete gateway; only its shutdown is observed here.
class CountingGateway : public gateway::MT4Gateway {
 public:
  // The counter is held by reference and belongs to the test, so it can still be read once the API
  // has destroyed the gateway; it must therefore outlive this object.
  explicit CountingGateway(int& shutdowns, bool fail = false)
      : MT4Gateway(std::make_shared<testing::ManualClock>()), shutdowns_(shutdowns), fail_(fail) {}
  void shutdown() override {
    // Counted before the throw, so a failing shutdown is recorded as an attempt too.
    ++shutdowns_;
    if (fail_) throw std::runtime_error("terminal ferme");
  }

 private:
  int& shutdowns_;
  bool fail_;
};

TEST(Integrations, CloudOnlyWhenBothVariablesHoldAValue) {
  // An empty token counts as absent: the fourth row has both variables given but still expects
  // false.
  const struct {
    const char* url;
    const char* token;
    bool cloud;
  } cases[] = {
      {nullptr, nullptr, false},
      {"https://cloud.example", nullptr, false},
      {nullptr, "secret", false},
      {"https://cloud.example", "", false},
      {"https://cloud.example", "secret", true},
  };
  // One API serves all the rows, so the answer has to follow the environment at each call and
  // cannot be fixed at construction.
  TradingApi api(WorkerStart::none, 2.0, {.clock = std::make_shared<testing::ManualClock>()});
  for (const auto& entry : cases) {
    testing::EnvironmentOverride url("KELVORAN_CLOUD_API_URL", entry.url);
    testing::EnvironmentOverride token("KELVORAN_CLOUD_TOKEN", entry.token);
    EXPECT_EQ(api.integrations(), (nlohmann::ordered_json{{"cloud", entry.cloud}}))
        << (entry.url ? entry.url : "-") << " / " << (entry.token ? entry.token : "-");
  }
}

TEST(InitialState, MatchesAFreshApplication) {
  TradingApi api(WorkerStart::none, 2.0, {.clock = std::make_shared<testing::ManualClock>()});
  TradingApiTestPeer peer(api);
  EXPECT_EQ(peer.gateway(), nullptr);
  EXPECT_EQ(peer.config(), nullptr);
  EXPECT_FALSE(peer.connected());
  EXPECT_FALSE(peer.auto_trade());
  EXPECT_TRUE(peer.auto_mode().auto_protect);
  EXPECT_FALSE(peer.real_authorization().account_identity.has_value());
  EXPECT_EQ(peer.real_authorization().risk_percent, 0.25);
  EXPECT_FALSE(peer.real_authorization().protect_manual_positions);
  EXPECT_TRUE(peer.memory().cooldowns.empty());
  EXPECT_EQ(peer.memory().watch_list, AutoWatchList{});
  EXPECT_EQ(peer.memory().management_next_due, 0.0);
  EXPECT_TRUE(peer.memory().pending_auto_scenarios.empty());
  // With WorkerStart::none no worker runs, and that already counts as finished.
  EXPECT_TRUE(api.workers_finished());
}

TEST(Shutdown, StopsTradingClearsTheAuthorizationAndDropsTheGatewayOnce) {
  TradingApi api(WorkerStart::none, 2.0, {.clock = std::make_shared<testing::ManualClock>()});
  TradingApiTestPeer peer(api);
  int shutdowns = 0;
  peer.gateway() = std::make_unique<CountingGateway>(shutdowns);
  peer.connected() = true;
  peer.auto_trade() = true;
  peer.real_authorization().account_identity =
      AccountIdentity{"MT5", "1234", "broker-live", "broker", AccountMode::real};
  // These values differ from the initial 0.25 and false, so the checks after shutdown prove a
  // reset and not an untouched default.
  peer.real_authorization().risk_percent = 0.8;
  peer.real_authorization().protect_manual_positions = true;
  peer._set_auto_status(AutoState::monitoring, "surveillance");

  api.shutdown();
  // The second call finds no gateway left, so the count below must stay at 1.
  api.shutdown();

  EXPECT_EQ(shutdowns, 1);
  EXPECT_EQ(peer.gateway(), nullptr);
  EXPECT_FALSE(peer.connected());
  EXPECT_FALSE(peer.auto_trade());
  EXPECT_FALSE(peer.real_authorization().account_identity.has_value());
  EXPECT_EQ(peer.real_authorization().risk_percent, 0.25);
  EXPECT_FALSE(peer.real_authorization().protect_manual_positions);
  // The status record stays as it was.
  EXPECT_EQ(peer.status().state, AutoState::monitoring);
}

TEST(Shutdown, AFailingGatewayIsStillDroppedAndDisconnected) {
  TradingApi api(WorkerStart::none, 2.0, {.clock = std::make_shared<testing::ManualClock>()});
  TradingApiTestPeer peer(api);
  int shutdowns = 0;
  peer.gateway() = std::make_unique<CountingGateway>(shutdowns, true);
  peer.connected() = true;
  // The error is passed on to the caller, but the gateway is dropped and the connection flag
  // cleared all the same.
  EXPECT_THROW(api.shutdown(), std::runtime_error);
  EXPECT_EQ(peer.gateway(), nullptr);
  EXPECT_FALSE(peer.connected());
  // Nothing is left to close, so the failure cannot repeat: the counter stays at the one attempt
  // that threw.
  EXPECT_NO_THROW(api.shutdown());
  EXPECT_EQ(shutdowns, 1);
}

// The two tests below run the real worker threads: the first tick comes after the worker's
// half-second wait, and the test waits for it through a promise, not a pause.
TEST(Shutdown, EndsBothRunningWorkers) {
  RecordingApi api(WorkerStart::start, 2.0, {.clock = std::make_shared<testing::ManualClock>()});
  EXPECT_FALSE(api.workers_finished());
  api.shutdown();
  EXPECT_TRUE(api.workers_finished());
  // A further call after the workers have ended must simply return.
  api.shutdown();
}

TEST(Shutdown, FromTwoThreadsAtOnce) {
  RecordingApi api(WorkerStart::start, 2.0, {.clock = std::make_shared<testing::ManualClock>()});
  // Either thread may get in first; the test requires both calls to return and the workers to be
  // finished afterwards.
  std::thread other([&api] { api.shutdown(); });
  api.shutdown();
  other.join();
  EXPECT_TRUE(api.workers_finished());
}

TEST(Shutdown, TheDestructorAloneEndsWorkersThatAreRunningTheirPasses) {
  // Declared outside the block so that the promise outlives the API, whose worker thread fulfils
  // it.
  std::promise<void> ticked;
  auto done = ticked.get_future();
  {
    RecordingApi api(WorkerStart::start, 2.0, {.clock = std::make_shared<testing::ManualClock>()});
    bool called = false;
    api.on_spike = [&] {
      // A promise accepts one value and a second set_value would throw, so later passes return
      // early.
      if (called) return;
      called = true;
      ticked.set_value();
    };
    // Thirty seconds is only an upper bound; the wait ends as soon as the first pass fulfils the
    // promise.
    ASSERT_EQ(done.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    // No shutdown: the scheduler ends its workers before the passes they call are gone.
  }
}

TEST(Shutdown, FromTheWorkersOwnThreadDoesNotWaitForItself) {
  RecordingApi api(WorkerStart::start, 2.0, {.clock = std::make_shared<testing::ManualClock>()});
  std::promise<void> returned;
  bool called = false;
  api.on_protection = [&] {
    if (called) return;
    called = true;
    // This callback runs on a worker's thread, so a shutdown that joined every worker would wait
    // for itself forever. The promise is fulfilled only after the call returns, which is what the
    // test waits for.
    api.shutdown();
    returned.set_value();
  };
  auto done = returned.get_future();
  ASSERT_EQ(done.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  // Called from outside the workers, this one can wait for them all, including the thread that
  // made the first call; only then is workers_finished checked.
  api.shutdown();
  EXPECT_TRUE(api.workers_finished());
}

}  // namespace
}  // namespace kelvoran_trading::app
