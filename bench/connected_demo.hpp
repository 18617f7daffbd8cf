// The API connected once through the page's demo form on the built-in simulator, for the API
// benchmarks. The simulator runs on a manual clock that the loops do not move, so every iteration
// reads the same books. Files go to a temporary APPDATA / LOCALAPPDATA.
#pragma once

#include <memory>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "app/trading_api.hpp"
#include "support/manual_clock.hpp"
#include "support/temporary_folder.hpp"

namespace kelvoran_trading::bench {

struct ConnectedDemo {
  testing::TemporaryFolder folder;
  testing::EnvironmentOverride roaming{"APPDATA", folder.path().c_str()};
  testing::EnvironmentOverride local{"LOCALAPPDATA", folder.path().c_str()};
  std::unique_ptr<app::TradingApi> api;

  ConnectedDemo() {
    api = std::make_unique<app::TradingApi>(
        app::WorkerStart::none, 2.0,
        app::TradingApiServices{.clock = std::make_shared<testing::ManualClock>()});
    const nlohmann::ordered_json reply = api->connect({{"platform", "MT5"},
                                                       {"server", "Kelvoran-Demo"},
                                                       {"login", 1001},
                                                       {"password", "demo"},
                                                       {"account_mode", "demo"}});
    if (!reply.value("connected", false)) throw std::runtime_error(reply.dump());
  }
};

}  // namespace kelvoran_trading::bench
