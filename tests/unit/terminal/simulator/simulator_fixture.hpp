// A simulated broker in a temporary folder, driven by a manual clock, with a fixed seed, and a
// terminal handle logged in to a demo account. Tests move the clock and restart the broker on the
// same folder to exercise persistence and the catch-up.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/files.hpp"
#include "support/manual_clock.hpp"
#include "support/temporary_folder.hpp"
#include "terminal/simulator/market/simulated_market.hpp"
#include "terminal/simulator/simulated_broker.hpp"
#include "terminal/simulator/simulated_terminal.hpp"

namespace kelvoran_trading::terminal::simulator {

inline constexpr std::int64_t DEMO_LOGIN = 5550001;
inline constexpr const char* DEMO_PASSWORD = "mot-de-passe-demo";
inline constexpr const char* SYMBOL = "EURUSD";

class SimulatorTest : public ::testing::Test {
 protected:
  // Settings written before the broker starts; the seed is always fixed.
  void start(nlohmann::json settings = nlohmann::json::object()) {
    if (!settings.contains("seed")) settings["seed"] = 20261216;
    platform::write_file_atomically(folder.path() / "simulator.json", settings.dump());
    restart();
  }

  // A new broker on the same folder, as after a restart of the program.
  void restart() {
    terminal.reset();
    broker.reset();
    broker = std::make_shared<SimulatedBroker>(folder.path(), clock);
    terminal = std::make_unique<SimulatedTerminal>(broker);
  }

  bool log_in(std::int64_t login = DEMO_LOGIN, const std::string& password = DEMO_PASSWORD,
              const std::string& server = DEMO_SERVER) {
    InitializeRequest request;
    request.login = login;
    request.password = password;
    request.server = server;
    return terminal->initialize(request);
  }

  // The market as the broker generates it, for checking fills against the tick stream.
  std::unique_ptr<SimulatedMarket> independent_market() const {
    const auto state = nlohmann::json::parse(platform::read_file(folder.path() / "simulator-state.json"));
    const auto origin = platform::UtcTime{std::chrono::milliseconds{state.at("origin_msc").get<std::int64_t>()}};
    return std::make_unique<SimulatedMarket>(state.at("seed").get<std::uint64_t>(), origin);
  }

  // The filling mode a careful caller picks from the symbol's bits: immediate-or-cancel, else
  // fill-or-kill, else return.
  int filling_for(const std::string& symbol) {
    const int allowed = terminal->symbol_info(symbol)->filling_mode.value_or(0);
    if ((allowed & SYMBOL_FILLING_IOC) != 0) return ORDER_FILLING_IOC;
    if ((allowed & SYMBOL_FILLING_FOK) != 0) return ORDER_FILLING_FOK;
    return ORDER_FILLING_RETURN;
  }

  TradeRequest market_order(const std::string& symbol, int type, double volume) {
    const auto tick = terminal->symbol_info_tick(symbol);
    TradeRequest request;
    request.action = TRADE_ACTION_DEAL;
    request.symbol = symbol;
    request.volume = volume;
    request.type = type;
    request.price = type == ORDER_TYPE_BUY ? *tick->ask : *tick->bid;
    request.deviation = 30;
    request.magic = 750025;
    request.comment = "Kelvoran auto trade";
    request.type_time = ORDER_TIME_GTC;
    request.type_filling = filling_for(symbol);
    return request;
  }

  // Opens a position and returns its ticket (fails the test when refused).
  std::uint64_t open(const TradeRequest& request) {
    const auto result = terminal->order_send(request);
    EXPECT_TRUE(result.has_value());
    if (!result) return 0;
    EXPECT_EQ(result->retcode, TRADE_RETCODE_DONE) << result->comment.value_or("");
    return result->order.value_or(0);
  }

  testing::TemporaryFolder folder;
  std::shared_ptr<testing::ManualClock> clock = std::make_shared<testing::ManualClock>();
  std::shared_ptr<SimulatedBroker> broker;
  std::unique_ptr<SimulatedTerminal> terminal;
};

}  // namespace kelvoran_trading::terminal::simulator
