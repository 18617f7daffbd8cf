// The connection form's pre-filled demo account on the built-in simulated terminal, through the
// page's operations, with the API's own choice of gateway.
#include <gtest/gtest.h>

#include <memory>

#include <nlohmann/json.hpp>

#include "app/trading_api.hpp"
#include "support/manual_clock.hpp"
#include "support/temporary_folder.hpp"

namespace kelvoran_trading::app {
namespace {

TEST(SimulatorConnection, TheDemoFormConnectsAndTheSnapshotShowsTheAccountAndItsChart) {
  testing::TemporaryFolder folder;
  testing::EnvironmentOverride roaming("APPDATA", folder.path().c_str());
  testing::EnvironmentOverride local("LOCALAPPDATA", folder.path().c_str());
  TradingApi api(WorkerStart::none, 2.0, {.clock = std::make_shared<testing::ManualClock>()});

  const nlohmann::ordered_json reply = api.connect({{"platform", "MT5"},
                                                    {"server", "Kelvoran-Demo"},
                                                    {"login", 1001},
                                                    {"password", "demo"},
                                                    {"account_mode", "demo"}});
  ASSERT_EQ(reply["connected"], true) << reply.dump();
  EXPECT_FALSE(reply["symbols"].empty());
  EXPECT_EQ(reply["auto_status"]["account_mode"], "demo");

  const nlohmann::ordered_json view = api.snapshot();
  EXPECT_EQ(view["balance"], 10000.0);
  EXPECT_EQ(view["candles"].size(), 120U);
  EXPECT_FALSE(view["symbol"].get<std::string>().empty());
  EXPECT_EQ(api.live_metrics()["balance"], 10000.0);

  // The saved account reconnects at the next start.
  api.disconnect(SavedAccount::keep);
  EXPECT_EQ(api.bootstrap()["connected"], true);
}

}  // namespace
}  // namespace kelvoran_trading::app
