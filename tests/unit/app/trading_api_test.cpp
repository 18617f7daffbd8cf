#include "app/trading_api.hpp"
#include "gateway/mt4_gateway.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>

#include "support/manual_clock.hpp"
#include "unit/app/recording_api.hpp"
#include "support/temporary_folder.hpp"

namespace kelvoran_trading::app {
namespace {

// The file bridge is the simplest concrete gateway; only its shutdown is observed here.
class CountingGateway : public gateway::MT4Gateway {
 public:
  explicit CountingGateway(int& shutdowns, bool fail = false)
      : MT4Gateway(std::make_shared<testing::ManualClock>()), shutdowns_(shutdowns), fail_(fail) {}
  void shutdown() override {
    ++shutdowns_;
    if (fail_) throw std::runtime_error("terminal ferme");
  }

 private:
  int& shutdowns_;
  bool fail_;
};

TEST(Integrations, CloudOnlyWhenBothVariablesHoldAValue) {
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
  TradingApi api(WorkerStart::none, 2.0, std::make_shared<testing::ManualClock>());
  for (const auto& entry : cases) {
    testing::EnvironmentOverride url("KELVORAN_CLOUD_API_URL", entry.url);
    testing::EnvironmentOverride token("KELVORAN_CLOUD_TOKEN", entry.token);
    EXPECT_EQ(api.integrations(), (nlohmann::ordered_json{{"cloud", entry.cloud}}))
        << (entry.url ? entry.url : "-") << " / " << (entry.token ? entry.token : "-");
  }
}

TEST(InitialState, MatchesAFreshApplication) {
  TradingApi api(WorkerStart::none, 2.0, std::make_shared<testing::ManualClock>());
  EXPECT_EQ(api.gateway, nullptr);
  EXPECT_EQ(api.config, nullptr);
  EXPECT_FALSE(api.connected);
  EXPECT_FALSE(api.auto_trade);
  EXPECT_TRUE(api.auto_protect);
  EXPECT_FALSE(api._real_auto_account_identity.has_value());
  EXPECT_EQ(api._real_auto_risk_percent, 0.25);
  EXPECT_FALSE(api._protect_manual_positions);
  EXPECT_TRUE(api.cooldown.empty() && api._last_auto_side.empty() && api._auto_candidates.empty());
  EXPECT_EQ(api._auto_cursor, 0U);
  EXPECT_EQ(api._management_next_due, 0.0);
  EXPECT_TRUE(api._auto_focus_symbol.empty() && api._pending_auto_scenarios.empty());
  EXPECT_TRUE(api.workers_finished());
}

TEST(Shutdown, StopsTradingClearsTheAuthorizationAndDropsTheGatewayOnce) {
  TradingApi api(WorkerStart::none, 2.0, std::make_shared<testing::ManualClock>());
  int shutdowns = 0;
  api.gateway = std::make_unique<CountingGateway>(shutdowns);
  api.connected = true;
  api.auto_trade = true;
  api._real_auto_account_identity = AccountIdentity{"MT5", "1234", "broker-live", "broker", "real"};
  api._real_auto_risk_percent = 0.8;
  api._protect_manual_positions = true;
  api._set_auto_status("MONITORING", "surveillance");

  api.shutdown();
  api.shutdown();

  EXPECT_EQ(shutdowns, 1);
  EXPECT_EQ(api.gateway, nullptr);
  EXPECT_FALSE(api.connected);
  EXPECT_FALSE(api.auto_trade);
  EXPECT_FALSE(api._real_auto_account_identity.has_value());
  EXPECT_EQ(api._real_auto_risk_percent, 0.25);
  EXPECT_FALSE(api._protect_manual_positions);
  // The status record stays as it was.
  EXPECT_EQ(api._auto_status_data.state, "MONITORING");
}

TEST(Shutdown, AFailingGatewayIsStillDroppedAndDisconnected) {
  TradingApi api(WorkerStart::none, 2.0, std::make_shared<testing::ManualClock>());
  int shutdowns = 0;
  api.gateway = std::make_unique<CountingGateway>(shutdowns, true);
  api.connected = true;
  EXPECT_THROW(api.shutdown(), std::runtime_error);
  EXPECT_EQ(api.gateway, nullptr);
  EXPECT_FALSE(api.connected);
  EXPECT_NO_THROW(api.shutdown());
  EXPECT_EQ(shutdowns, 1);
}

// The two tests below run the real worker threads: the first tick comes after the worker's
// half-second wait, and the test waits for it through a promise, not a pause.
TEST(Shutdown, EndsBothRunningWorkers) {
  RecordingApi api(WorkerStart::start, 2.0, std::make_shared<testing::ManualClock>());
  EXPECT_FALSE(api.workers_finished());
  api.shutdown();
  EXPECT_TRUE(api.workers_finished());
  api.shutdown();
}

TEST(Shutdown, FromTwoThreadsAtOnce) {
  RecordingApi api(WorkerStart::start, 2.0, std::make_shared<testing::ManualClock>());
  std::thread other([&api] { api.shutdown(); });
  api.shutdown();
  other.join();
  EXPECT_TRUE(api.workers_finished());
}

TEST(Shutdown, FromTheWorkersOwnThreadDoesNotWaitForItself) {
  RecordingApi api(WorkerStart::start, 2.0, std::make_shared<testing::ManualClock>());
  std::promise<void> returned;
  bool called = false;
  api.on_protection = [&] {
    if (called) return;
    called = true;
    api.shutdown();
    returned.set_value();
  };
  auto done = returned.get_future();
  ASSERT_EQ(done.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  api.shutdown();
  EXPECT_TRUE(api.workers_finished());
}

}  // namespace
}  // namespace kelvoran_trading::app
