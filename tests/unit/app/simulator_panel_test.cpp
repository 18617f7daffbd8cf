// The "Simulateur" panel's operations: reachable only while the connected terminal is the built-in
// simulator, its actions read from the page's arguments, their effect seen through the page's
// other operations.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include <nlohmann/json.hpp>

#include "app/simulator_panel.hpp"
#include "app/trading_api.hpp"
#include "platform/errors.hpp"
#include "support/manual_clock.hpp"
#include "support/temporary_folder.hpp"
#include "unit/app/connected_api.hpp"

namespace kelvoran_trading::app {
namespace {

using nlohmann::ordered_json;

// Fixture for the panel tests: it logs the demo form in to the built-in simulator before each
// test. The manual clock is shared with the API, and the member order below matters for both setup
// and teardown.
class SimulatorPanelTest : public ::testing::Test {
 protected:
  // The ASSERT is fatal, so when the login fails the test body is skipped and the reply is
  // printed, rather than every later expectation failing for lack of a connection.
  void SetUp() override {
    const ordered_json reply = api.connect({{"platform", "MT5"},
                                            {"server", "Kelvoran-Demo"},
                                            {"login", 1001},
                                            {"password", "demo"},
                                            {"account_mode", "demo"}});
    ASSERT_EQ(reply["connected"], true) << reply.dump();
  }

  // Looks a ticket up in a fresh live reading, so a call after a close sees the new state. The
  // item is returned as a copy because the reading is local. An unknown ticket gives JSON null,
  // which callers test with is_null().
  ordered_json position(std::uint64_t ticket) {
    const ordered_json live = api.live_metrics();
    for (const auto& item : live["positions"]) {
      if (item["ticket"] == ticket) return item;
    }
    return nullptr;
  }

  // Members are built in this order and destroyed in reverse. The folder comes first because both
  // overrides take its path, and the API comes last so that it starts with the variables already
  // redirected and is gone before the folder and the overrides are.
  testing::TemporaryFolder folder;
  testing::EnvironmentOverride roaming{"APPDATA", folder.path().c_str()};
  testing::EnvironmentOverride local{"LOCALAPPDATA", folder.path().c_str()};
  std::shared_ptr<testing::ManualClock> clock = std::make_shared<testing::ManualClock>();
  TradingApi api{WorkerStart::none, 2.0, {.clock = clock}};
};

// Runs straight after the login, so the values are those of an untouched simulator.
TEST_F(SimulatorPanelTest, TheStateShowsTheSeedTheSettingsAndTheSwitches) {
  const ordered_json state = api.simulator_state();
  ASSERT_EQ(state["ok"], true) << state.dump();
  EXPECT_FALSE(state["seed"].get<std::string>().empty());
  // Skips the ten characters of a YYYY-MM-DD date and compares the rest, so the day is free but
  // the origin has to be midnight UTC. A text shorter than ten characters would make substr throw.
  EXPECT_EQ(state["origin"].get<std::string>().substr(10), "T00:00:00Z");
  EXPECT_EQ(state["servers"], ordered_json::array({"Kelvoran-Demo", "Kelvoran-Contest"}));
  EXPECT_EQ(state["settings"]["starting_balance"], 10000.0);
  EXPECT_EQ(state["settings"]["execution_delay_ms"], 0);
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  // An ordered_json object compares its keys in order too, so trade_allowed has to come first.
  EXPECT_EQ(state["terminal"], (ordered_json{{"trade_allowed", true}, {"tradeapi_disabled", false}}));
  EXPECT_EQ(state["account"]["login"], 1001);
  EXPECT_EQ(state["account"]["trade_expert"], true);
}

TEST_F(SimulatorPanelTest, SwitchingAlgoTradingOffShowsInTheStateAndTheLog) {
  const ordered_json reply = api.simulator_control("terminal_trade_allowed", {{"value", false}});
  EXPECT_EQ(reply["ok"], true);
  EXPECT_EQ(reply["message"], "Algo Trading desactive dans le terminal");
  EXPECT_EQ(reply["state"]["terminal"]["trade_allowed"], false);
  // Asks again instead of relying on the reply, which shows that the switch was stored and not
  // merely echoed.
  EXPECT_EQ(api.simulator_state()["terminal"]["trade_allowed"], false);
  const ordered_json logs = api.snapshot()["logs"];
  // Searches the dumped log as one text, so the entry may stand anywhere in it. The panel's
  // message is logged behind the prefix "Simulateur: ".
  EXPECT_NE(logs.dump().find("Simulateur: Algo Trading desactive dans le terminal"), std::string::npos)
      << logs.dump();
  // The value is the text "false" here and a JSON boolean above; both have to switch the setting
  // off.
  EXPECT_EQ(
      api.simulator_control("account_trade_expert", {{"value", "false"}})["state"]["account"]["trade_expert"],
      false);
}

// The terminal's own user trades while Algo Trading is off; the position shows in the live view.
TEST_F(SimulatorPanelTest, AManualPositionOpensWithAStopAndCloses) {
  api.simulator_control("terminal_trade_allowed", {{"value", false}});
  // The close of the last M1 candle serves as the current price from which the stop is derived.
  const double bid = api.snapshot("Step Index", "M1")["candles"].back()["close"].get<double>();
  // Half the price lies well below the market, where a buy's stop belongs. Rounding gives a whole
  // number that can be compared exactly later: a close of 8001 gives 4000.5, then 4001.
  const double stop = std::round(bid * 0.5);
  // The symbol and side are in lower case and the volume is text. The message checked below shows
  // them read as "Step Index", "BUY" and 0.5.
  const ordered_json opened = api.simulator_control(
      "open_position",
      {{"symbol", "step index"}, {"side", "buy"}, {"volume", "0.5"}, {"sl", stop}, {"tp", ""}});
  ASSERT_EQ(opened["ok"], true) << opened.dump();
  const auto ticket = opened["ticket"].get<std::uint64_t>();
  EXPECT_EQ(opened["message"],
            "Position manuelle ouverte: BUY Step Index 0.5 lot - ticket " + std::to_string(ticket));
  const ordered_json shown = position(ticket);
  ASSERT_FALSE(shown.is_null());
  EXPECT_EQ(shown["stop_loss"], stop);
  EXPECT_EQ(shown["symbol"], "Step Index");

  // Closing 0.2 of 0.5 lot leaves 0.3 open under the same ticket. The next call names no volume
  // and closes that remainder, after which the ticket is no longer listed.
  const ordered_json partial = api.simulator_control("close_position", {{"ticket", ticket}, {"volume", 0.2}});
  EXPECT_EQ(partial["message"], "Fermeture manuelle #" + std::to_string(ticket) + " executee: 0.2 lot");
  EXPECT_EQ(api.simulator_control("close_position", {{"ticket", ticket}})["ok"], true);
  EXPECT_TRUE(position(ticket).is_null());
  EXPECT_EQ(api.simulator_control("close_position", {{"ticket", ticket}})["message"],
            "Fermeture manuelle refusee: code 10036 - Position doesn't exist");
  // A sell's stop has to sit above the price, so a level far below it is refused, although a low
  // stop was accepted for the buy.
  EXPECT_EQ(api.simulator_control(
                "open_position",
                {{"symbol", "Step Index"}, {"side", "SELL"}, {"volume", 0.5}, {"sl", 1.0}})["message"],
            "Ordre manuel refuse: code 10016 - Invalid stops");
}

TEST_F(SimulatorPanelTest, ArgumentsThatCannotBeReadAreRefusedWithTheirReason) {
  struct Case {
    const char* action;
    ordered_json arguments;
    const char* message;
  };
  // Each row has one thing wrong and whatever else it holds is readable, so the message shows
  // which check refused it. Ticket 0 falls below the minimum of 1, for instance, while 2.5 is in
  // range but not whole.
  const Case cases[] = {
      {"reset_everything", ordered_json::object(), "Action du simulateur inconnue: reset_everything"},
      {"tradeapi_disabled", ordered_json::array({true}), "Parametres du simulateur invalides"},
      {"tradeapi_disabled", ordered_json::object(), "Valeur invalide pour value"},
      {"open_position", {{"side", "BUY"}, {"volume", 1}}, "Actif manquant"},
      {"open_position",
       {{"symbol", "EURUSD"}, {"side", "LONG"}, {"volume", 1}},
       "Sens invalide: BUY ou SELL"},
      {"open_position",
       {{"symbol", "EURUSD"}, {"side", "SELL"}, {"volume", "un"}},
       "Valeur invalide pour volume"},
      {"open_position",
       {{"symbol", "EURUSD"}, {"side", "SELL"}, {"volume", 1}, {"sl", -2}},
       "sl doit etre compris entre 0 et 1e+12"},
      {"close_position", {{"ticket", 0}}, "ticket doit etre compris entre 1 et 1e+18"},
      {"close_position", {{"ticket", 2.5}}, "ticket doit etre un nombre entier"},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.message);
    const ordered_json reply = api.simulator_control(item.action, item.arguments);
    // Compares the whole reply, so a refusal carries only these two fields and no state.
    EXPECT_EQ(reply, (ordered_json{{"ok", false}, {"message", item.message}}));
  }
}

TEST_F(SimulatorPanelTest, WithoutAConnectionThePanelIsRefused) {
  // Keeping the saved account shows that the panel depends on a live connection, not on stored
  // details.
  api.disconnect(SavedAccount::keep);
  const ordered_json refused = {{"ok", false}, {"message", "Simulateur non connecte"}};
  EXPECT_EQ(api.simulator_state(), refused);
  EXPECT_EQ(api.simulator_control("terminal_trade_allowed", {{"value", false}}), refused);
}

// Another terminal hands out no control interface, whatever its account looks like.
class OtherTerminalPanelTest : public test::ConnectedApiTest {};

TEST_F(OtherTerminalPanelTest, AnotherTerminalHasNoSimulatorPanel) {
  connect();
  const ordered_json refused = {{"ok", false}, {"message", "Simulateur non connecte"}};
  EXPECT_EQ(api.simulator_state(), refused);
  // The order's arguments are complete, so the refusal comes from the kind of terminal and not
  // from reading them.
  EXPECT_EQ(api.simulator_control("open_position", {{"symbol", "EURUSD"}, {"side", "BUY"}, {"volume", 1}}),
            refused);
}

}  // namespace
}  // namespace kelvoran_trading::app
