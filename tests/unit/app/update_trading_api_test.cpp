// The page's update operations on `TradingApi`: they reach the updater without the API lock, so a
// worker holding it (or a slow download) never blocks them, and their refusals cross unchanged.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/trading_api.hpp"
#include "support/manual_clock.hpp"
#include "unit/app/trading_api_test_peer.hpp"
#include "unit/app/update_test_doubles.hpp"

namespace kelvoran_trading::app {
namespace {

TEST(UpdateTradingApiTest, UpdateOperationsAnswerWhileAnotherThreadHoldsTheLock) {
  auto clock = std::make_shared<testing::ManualClock>();
  auto fetcher = std::make_shared<testing::TableFetcher>();
  fetcher->answer("https://updates.example.test/updates/manifest.json", R"({"version": "3.7.25"})");
  TradingApi api(WorkerStart::none, DEFAULT_AUTO_INTERVAL,
                 {.clock = clock,
                  .updater = std::make_shared<const Updater>(
                      clock, fetcher, std::make_shared<testing::RecordingHandOff>(clock),
                      UpdaterSettings{"https://updates.example.test/", "3.7.25", {}})});
  TradingApiTestPeer peer(api);

  // Two promises order the threads: the calls below start only once the holder has the lock, and
  // it keeps it until both have returned. An operation that waited for the lock would never
  // return, and the test would hang.
  std::promise<void> locked;
  std::promise<void> release;
  std::thread holder([&] {
    std::lock_guard hold(peer.lock());
    locked.set_value();
    release.get_future().wait();
  });
  locked.get_future().wait();

  // The manifest names the current version and no address, so the check succeeds with nothing to
  // offer.
  const auto check = api.check_for_updates();
  // Refused for its origin before the empty digest matters.
  const auto refused = api.download_and_install_update("https://elsewhere.example/setup.exe", "");
  release.set_value();
  holder.join();

  EXPECT_EQ(check["ok"], true);
  EXPECT_EQ(check["available"], false);
  EXPECT_EQ(refused, (nlohmann::ordered_json{{"ok", false}, {"message", "Source de mise a jour non autorisee"}}));
}

TEST(UpdateTradingApiTest, TheProgramsUpdaterUsesTheBuildOrigin) {
  // No updater is passed, so the API builds its own from the build's constants.
  TradingApi api(WorkerStart::none);
  TradingApiTestPeer peer(api);
  ASSERT_TRUE(peer.updater());
  EXPECT_EQ(peer.updater()->trusted_origin(), UPDATE_TRUSTED_ORIGIN);
  // The http scheme is refused before any request, so this call on the program's own updater needs
  // no network.
  EXPECT_EQ(api.download_and_install_update("http://updates.kelvoran.invalid/setup.exe")["message"],
            "Source de mise a jour non autorisee");
}

}  // namespace
}  // namespace kelvoran_trading::app
