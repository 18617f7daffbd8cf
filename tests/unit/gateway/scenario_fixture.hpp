// Set-up of the scenario lifecycle tests: the gateway of GatewayTest with its scenario store in a
// temporary folder (KELVORAN_TRADE_DATA_DIR), and readers of what the store holds.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "gateway_fixture.hpp"
#include "management/scenario_store.hpp"
#include "support/temporary_folder.hpp"

namespace kelvoran_trading::gateway::test {

class ScenarioTest : public GatewayTest {
 protected:
  testing::TemporaryFolder folder;
  testing::EnvironmentOverride data_folder{"KELVORAN_TRADE_DATA_DIR", folder.path().c_str()};

  management::TradeScenarioStore& store() { return gateway._scenario_repository(); }

  // A store of its own on the same folder, so that reading never opens the gateway's store.
  management::TradeScenarioStore reader() { return management::TradeScenarioStore(folder.path(), clock); }

  std::vector<std::string> events() {
    std::vector<std::string> names;
    for (const auto& row : reader().journal_events()) names.push_back((*row)["event"].get<std::string>());
    return names;
  }
  std::vector<nlohmann::ordered_json> rows(const std::string& event) {
    std::vector<nlohmann::ordered_json> found;
    for (const auto& row : reader().journal_events(event)) found.push_back(*row);
    return found;
  }
  std::optional<management::TradeScenario> stored(std::int64_t ticket) { return reader().get(ticket); }

  // A row of live position management that simulated an early exit of the position.
  void simulate_early_exit(std::int64_t ticket, const std::string& action, double live_profit,
                           const std::string& reason = "MOMENTUM_LOSS") {
    store().append_journal("EARLY_EXIT_SIMULATION", {{"position_id", ticket},
                                                     {"symbol", "EURUSD"},
                                                     {"action", action},
                                                     {"reason", reason},
                                                     {"current_r", -0.4},
                                                     {"simulated_profit", live_profit},
                                                     {"hard_stop", 98.0},
                                                     {"recommended_stop_loss", 98.0}});
  }
};

}  // namespace kelvoran_trading::gateway::test
