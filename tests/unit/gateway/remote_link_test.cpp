// The gateway over the terminal link, on the simulator behind a server: the connection, the data,
// an order with its stop, the stop moved, the close, and the reuse of the session after a
// reconnect; then a link killed mid-order: the order is not sent again, the position keeps its stop
// at the broker, and the reconnected gateway sees it once.
#include <gtest/gtest.h>

#include <cmath>

#include "gateway/mt5_gateway/mt5_gateway.hpp"
#include "support/scripted_link_server.hpp"
#include "support/simulator_link.hpp"

namespace kelvoran_trading::gateway {
namespace {

const std::string SYMBOL = "Volatility 75 Index";

config::BrokerConfig linked_config(const std::string& path) {
  config::BrokerConfig config;
  config.login = 4242;
  config.server = terminal::simulator::DEMO_SERVER;
  config.terminal_path = path;
  return config;
}

std::unique_ptr<MT5Gateway> linked_gateway(const testing::SimulatorLink& link) {
  return std::make_unique<MT5Gateway>(std::make_shared<terminal::remote::RemoteTerminal>(link.options()),
                                      link.clock);
}

// The broker's own view, through a handle of its own attached to the running session.
std::shared_ptr<terminal::Terminal> broker_view(const testing::SimulatorLink& link) {
  auto terminal = link.terminal();
  EXPECT_TRUE(terminal->initialize({}));
  return terminal;
}

double stop_below_ask(const testing::SimulatorLink& link) {
  return std::round(broker_view(link)->symbol_info_tick(SYMBOL).value().ask.value() * 0.99);
}

TEST(RemoteLink, GatewayConnectsReadsTradesMovesTheStopAndCloses) {
  testing::SimulatorLink link;
  const std::string path = link.serve();
  auto gateway = linked_gateway(link);
  const ConnectionStatus status = gateway->connect(linked_config(path), "mot-de-passe");
  ASSERT_TRUE(status.connected) << status.message;
  EXPECT_EQ(status.message, "Connexion MT5 validee");
  EXPECT_EQ(status.balance, 10000.0);

  EXPECT_EQ(gateway->resolve_symbol("volatility75"), SYMBOL);
  EXPECT_EQ(gateway->available_symbols().size(), testing::LINKED_SYMBOLS.size());
  const auto candles = gateway->strategy_candles(SYMBOL);
  ASSERT_EQ(candles.size(), 6u);
  for (const auto& [timeframe, bars] : candles) EXPECT_FALSE(bars.empty()) << timeframe;
  EXPECT_EQ(candles.at("M5").size(), 220u);
  EXPECT_EQ(gateway->account_mode(), "demo");

  const double stop = stop_below_ask(link);
  const Outcome placed = gateway->place_market("BUY", "volatility 75", 0.01, stop, 0.0);
  ASSERT_TRUE(placed.accepted) << placed.message;
  const auto opened = gateway->snapshot().positions;
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened.front().stop_loss, stop);
  const auto ticket = static_cast<std::int64_t>(opened.front().ticket);

  EXPECT_TRUE(gateway->modify_position(ticket, stop + 100.0, 0.0).accepted);
  EXPECT_EQ(broker_view(link)->positions_get(terminal::PositionFilter::all()).value().front().sl,
            stop + 100.0);

  link.clock->advance(60.0);
  const Outcome closed = gateway->close_position(ticket);
  EXPECT_TRUE(closed.accepted) << closed.message;
  EXPECT_TRUE(gateway->snapshot().positions.empty());
  gateway->shutdown();

  auto again = linked_gateway(link);
  EXPECT_EQ(again->connect(linked_config(path), "").message, "Session MT5 ouverte reutilisee");
}

TEST(RemoteLink, ALinkKilledMidOrderLeavesOnePositionWithItsStopAfterTheReconnect) {
  testing::SimulatorLink link;
  int sends = 0;
  testing::ScriptedLinkServer server(link.terminal(), link.token, [&sends](const nlohmann::json& request) {
    if (!request.is_object() || request.value("op", "") != "order_send") return testing::LinkFault::none;
    return ++sends == 1 ? testing::LinkFault::close_after : testing::LinkFault::none;
  });
  auto gateway = linked_gateway(link);
  ASSERT_TRUE(gateway->connect(linked_config(server.path()), "mot-de-passe").connected);

  const double stop = stop_below_ask(link);
  const Outcome placed = gateway->place_market("BUY", SYMBOL, 0.01, stop, 0.0);
  EXPECT_FALSE(placed.accepted);
  EXPECT_EQ(placed.message,
            "Ordre peut-etre execute: reponse MT5 perdue: connexion fermee par l'autre bout (code -32012); "
            "verifiez les positions");
  EXPECT_THROW(gateway->snapshot(), std::exception);  // no account read: never an empty book

  // At the broker the position exists, with its hard stop.
  const auto at_broker = broker_view(link)->positions_get(terminal::PositionFilter::all()).value();
  ASSERT_EQ(at_broker.size(), 1u);
  EXPECT_EQ(at_broker.front().sl, stop);

  gateway->shutdown();
  auto reconnected = linked_gateway(link);
  EXPECT_EQ(reconnected->connect(linked_config(server.path()), "mot-de-passe").message,
            "Session MT5 ouverte reutilisee");
  const auto positions = reconnected->snapshot().positions;
  ASSERT_EQ(positions.size(), 1u);
  EXPECT_EQ(positions.front().stop_loss, stop);
  EXPECT_EQ(sends, 1);
}

}  // namespace
}  // namespace kelvoran_trading::gateway
