// The API set up for the benchmarks of its trading operations, each desk in a temporary folder
// (APPDATA, LOCALAPPDATA and the scenario folder point there) under a manual clock that only the
// benchmark moves, behind a forwarding terminal that times the terminal's share.
//  - ScriptedSignalDesk: the scripted terminal holding an executable BUY on SIGNAL_SYMBOL, so that
//    signal execution and the automatic cycle reach their order.
//  - SimulatorApiDesk: the built-in simulator with its own seeded state.
#pragma once

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "app/trading_api.hpp"
#include "config/config_store.hpp"
#include "gateway/mt5_gateway/mt5_gateway.hpp"
#include "market/systematic_strategy.hpp"
#include "platform/files.hpp"
#include "support/fake_terminal.hpp"
#include "support/manual_clock.hpp"
#include "support/temporary_folder.hpp"
#include "terminal/simulator/simulated_broker.hpp"
#include "terminal/simulator/simulated_terminal.hpp"
#include "timed_terminal.hpp"
#include "unit/app/analysis_markets.hpp"
#include "unit/market/market_builder.hpp"

namespace kelvoran_trading::bench {

inline constexpr const char* SIGNAL_SYMBOL = "Volatility 75 Index";

inline nlohmann::ordered_json demo_form(std::int64_t login, const std::string& server) {
  return {{"platform", "MT5"},
          {"server", server},
          {"login", login},
          {"password", "demo"},
          {"account_mode", "demo"}};
}

// The API over a scripted terminal whose books hold an executable BUY on SIGNAL_SYMBOL.
struct ScriptedSignalDesk {
  testing::TemporaryFolder folder;
  testing::EnvironmentOverride roaming{"APPDATA", folder.path().c_str()};
  testing::EnvironmentOverride local{"LOCALAPPDATA", folder.path().c_str()};
  testing::EnvironmentOverride scenarios{"KELVORAN_TRADE_DATA_DIR", (folder.path() / "trade").c_str()};
  std::shared_ptr<testing::ManualClock> clock = std::make_shared<testing::ManualClock>();
  std::shared_ptr<testing::FakeTerminal> fake = std::make_shared<testing::FakeTerminal>(clock);
  std::shared_ptr<TimedTerminal> timed = std::make_shared<TimedTerminal>(fake);
  std::unique_ptr<app::TradingApi> api;
  market::MarketMap market;
  market::StrategyPlan plan;

  ScriptedSignalDesk() {
    terminal::AccountInfo account = testing::demo_account();
    account.login = 1001;
    account.server = "Kelvoran-Demo";
    fake->set_account(account);
    terminal::TerminalInfo flags;
    flags.connected = true;
    flags.trade_allowed = true;
    fake->set_terminal(flags);
    terminal::SymbolInfo info;
    info.name = SIGNAL_SYMBOL;
    info.visible = true;
    info.digits = 2;
    info.point = 0.01;
    info.trade_tick_size = 0.01;
    info.trade_tick_value = 1.0;
    info.volume_min = 0.01;
    info.volume_max = 100.0;
    info.volume_step = 0.01;
    fake->set_symbol_info(info);
    market = app::test::ending_at(market::testing::buy_market(), clock->utc_now());
    app::test::put_market(*fake, SIGNAL_SYMBOL, market);
    plan = market::evaluate(SIGNAL_SYMBOL, market);
    terminal::Tick tick;
    tick.bid = tick.ask = *plan.entry;
    fake->set_tick(SIGNAL_SYMBOL, tick);

    api = std::make_unique<app::TradingApi>(
        app::WorkerStart::none, 2.0,
        app::TradingApiServices{
            .clock = clock,
            .store = config::ConfigStore(folder.path() / "configuration"),
            .gateway_factory = [this](const config::BrokerConfig&) -> std::unique_ptr<gateway::Gateway> {
              return std::make_unique<gateway::MT5Gateway>(timed, clock);
            },
            .updater = nullptr});
    const nlohmann::ordered_json reply = api->connect(demo_form(1001, "Kelvoran-Demo"));
    if (!reply.value("connected", false)) throw std::runtime_error(reply.dump());
  }
};

// The API connected to a simulator of its own (seeded), through a forwarding terminal.
struct SimulatorApiDesk {
  testing::TemporaryFolder folder;
  testing::EnvironmentOverride roaming{"APPDATA", folder.path().c_str()};
  testing::EnvironmentOverride local{"LOCALAPPDATA", folder.path().c_str()};
  testing::EnvironmentOverride scenarios{"KELVORAN_TRADE_DATA_DIR", (folder.path() / "trade").c_str()};
  std::shared_ptr<testing::ManualClock> clock = std::make_shared<testing::ManualClock>();
  std::shared_ptr<TimedTerminal> timed;
  std::unique_ptr<app::TradingApi> api;

  SimulatorApiDesk() {
    const auto books = folder.path() / "simulator";
    std::filesystem::create_directories(books);
    platform::write_file_atomically(books / "simulator.json", nlohmann::json{{"seed", 5}}.dump());
    auto broker = std::make_shared<terminal::simulator::SimulatedBroker>(books, clock);
    timed = std::make_shared<TimedTerminal>(std::make_shared<terminal::simulator::SimulatedTerminal>(broker));
    api = std::make_unique<app::TradingApi>(
        app::WorkerStart::none, 2.0,
        app::TradingApiServices{
            .clock = clock,
            .store = config::ConfigStore(folder.path() / "configuration"),
            .gateway_factory = [this](const config::BrokerConfig&) -> std::unique_ptr<gateway::Gateway> {
              return std::make_unique<gateway::MT5Gateway>(timed, clock);
            },
            .updater = nullptr});
    const nlohmann::ordered_json reply = api->connect(demo_form(1001, terminal::simulator::DEMO_SERVER));
    if (!reply.value("connected", false)) throw std::runtime_error(reply.dump());
  }

  double bid() const { return timed->symbol_info_tick(SIGNAL_SYMBOL)->bid.value_or(0.0); }
};

}  // namespace kelvoran_trading::bench
