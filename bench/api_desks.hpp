// The API set up for the benchmarks of its trading operations, each desk in a temporary folder
// (APPDATA, LOCALAPPDATA and the scenario folder point there) under a manual clock that only the
// benchmark moves, behind a forwarding terminal that times the terminal's share.
//  - ScriptedSignalDesk: the scripted terminal holding an executable BUY on SIGNAL_SYMBOL, so that
//    signal execution and the automatic cycle reach their order.
//  - SimulatorApiDesk: the built-in simulator with its own seeded state, and optionally a history of
//    closed scenarios already in the scenario folder (a user who has traded for months).
#pragma once

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "app/trading_api.hpp"
#include "config/config_store.hpp"
#include "gateway/mt5_gateway/mt5_gateway.hpp"
#include "management/scenario_store.hpp"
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

  explicit SimulatorApiDesk(std::int64_t closed_scenarios = 0) {
    if (closed_scenarios > 0) store_closed_scenarios(closed_scenarios);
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

 private:
  // Tickets far above the simulator's own, so none is taken for an open position.
  void store_closed_scenarios(std::int64_t count) {
    management::ScenarioMap closed;
    for (std::int64_t index = 1; index <= count; ++index) {
      management::TradeScenarioFields fields;
      fields.position_id = std::int64_t{900000000} + index;
      fields.symbol = SIGNAL_SYMBOL;
      fields.direction = index % 2 == 0 ? "BUY" : "SELL";
      fields.entry_price = 1000.0;
      fields.initial_stop_loss = index % 2 == 0 ? 990.0 : 1010.0;
      fields.take_profits = {1012.5, 1025.0};
      fields.entry_reasons = {"BOS M15 confirme", "RSI M5 valide", "EMA50 M5 confirmee"};
      fields.volume = 0.01;
      fields.status = "CLOSED";
      fields.exit_reason = "TAKE_PROFIT";
      fields.exited_at = clock->utc_now();
      closed.assign(std::to_string(*std::get_if<std::int64_t>(&fields.position_id)),
                    management::TradeScenario(std::move(fields), *clock));
    }
    management::TradeScenarioStore(folder.path() / "trade", clock)._write(closed);
  }
};

}  // namespace kelvoran_trading::bench
