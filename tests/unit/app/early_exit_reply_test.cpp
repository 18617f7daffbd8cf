// simulation_report: the early-exit results as the page shows them.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "unit/app/connected_api.hpp"

namespace kelvoran_trading::app::test {
namespace {

class SimulationReportTest : public ConnectedApiTest {
 protected:
  // The base fixture is built first, so its temporary folder already exists when the scenario
  // directory is pointed inside it.
  SimulationReportTest() : scenarios("KELVORAN_TRADE_DATA_DIR", (folder.path() / "trade").c_str()) {}
  testing::EnvironmentOverride scenarios;
};

TEST_F(SimulationReportTest, AnEmptyReportSaysSoAndOnlyTheMt5GatewayHasOne) {
  // Asked before any connection, when there is no MT5 gateway to report, so the reply carries a
  // refusal and no report object.
  EXPECT_EQ(api.simulation_report(),
            (nlohmann::ordered_json{{"ok", false}, {"message", "Rapport disponible sur MT5 uniquement"}}));
  connect("demo", {{"early_exit_simulation", true}});
  const nlohmann::ordered_json reply = api.simulation_report();
  // Stops the test here on a refusal, because the checks below read fields that only a successful
  // reply has.
  ASSERT_EQ(reply["ok"], true) << reply.dump();
  const nlohmann::ordered_json& report = reply["report"];
  EXPECT_EQ(report["enabled"], true);
  EXPECT_EQ(report["detected_exits"], 0);
  EXPECT_EQ(report["actual_loss"], 0.0);
  EXPECT_EQ(report["trades"], nlohmann::ordered_json::array());
  EXPECT_EQ(report["message"], "Aucun trade simule termine pour le moment.");
  // An ordered document keeps its insertion order, so this comparison fixes the order of the
  // fields as well as their presence.
  std::vector<std::string> keys;
  for (const auto& [key, value] : report.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"enabled", "detected_exits", "actual_loss", "simulated_loss",
                                            "saved_amount", "avoided_stops", "premature_exits", "impact",
                                            "actual_result", "simulated_result", "trades", "message"}));
}

}  // namespace
}  // namespace kelvoran_trading::app::test
