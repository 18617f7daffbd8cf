/*
 * Builds one private trading session around a single manual clock. The simulator, the cache in
 * front of it, the api and the gateways it asks for are all given that clock, so moving it moves
 * the whole session. Construction then goes in a fixed order: connect, apply the settings, switch
 * automatic trading on. A refusal at one step throws, and the later ones do not run.
 */
#include "backtest/backtest_world.hpp"

#include <chrono>
#include <stdexcept>
#include <utility>

#include "backtest/instant_terminal.hpp"
#include "config/config_store.hpp"
#include "gateway/mt5_gateway/mt5_gateway.hpp"
#include "terminal/simulator/simulated_broker.hpp"
#include "terminal/simulator/simulated_terminal.hpp"

namespace kelvoran_trading::backtest {

namespace {

// The demo account the backtest trades on; any positive login opens one on the simulator.
constexpr std::int64_t BACKTEST_LOGIN = 1;
constexpr const char* BACKTEST_PASSWORD = "backtest";

std::shared_ptr<terminal::Terminal> memory_simulator(const BacktestRequest& request,
                                                     std::shared_ptr<platform::Clock> clock) {
  terminal::simulator::MemoryOnlySetup setup;
  setup.settings.seed = request.seed;
  setup.settings.starting_balance = request.balance;
  setup.origin = request.market_origin();
  if (!request.symbols.empty()) setup.symbols = request.symbols;
  // The clock is copied here and moved only into the wrapper below: both need the same one, since
  // the wrapper judges the age of an answer by it.
  auto broker = std::make_shared<terminal::simulator::SimulatedBroker>(std::move(setup), clock);
  return std::make_shared<InstantTerminal>(
      std::make_shared<terminal::simulator::SimulatedTerminal>(std::move(broker)), std::move(clock));
}

// An absent flag counts as a refusal. A reply without a message is quoted whole, so the error
// reads as the step, a colon and the JSON.
void require(const nlohmann::ordered_json& reply, const char* flag, const char* step) {
  if (reply.value(flag, false)) return;
  throw std::runtime_error(std::string(step) + ": " + reply.value("message", reply.dump()));
}

}  // namespace

BacktestWorld::BacktestWorld(const BacktestRequest& request, const std::filesystem::path& data_folder,
                             app::EvaluationReuse evaluation_reuse)
    : clock_(std::make_shared<platform::ManualClock>(request.from)) {
  clock_->set_local_offset(0.0);  // the daily guard's day is the UTC day, whatever the machine's zone
  terminal_ = memory_simulator(request, clock_);
  const std::filesystem::path scenarios = data_folder / "trade-management";
  api_ = std::make_unique<app::TradingApi>(
      app::WorkerStart::none, app::DEFAULT_AUTO_INTERVAL,
      app::TradingApiServices{
          .clock = clock_,
          .store = config::ConfigStore(data_folder / "configuration", data_folder / "master.key"),
          .gateway_factory = [this,
                              scenarios](const config::BrokerConfig&) -> std::unique_ptr<gateway::Gateway> {
            // The factory outlives the constructor, so it holds the folder by value. `this` stays
            // valid because the class cannot be copied, and api_, declared after the clock and the
            // terminal, is destroyed before them.
            auto mt5 = std::make_unique<gateway::MT5Gateway>(terminal_, clock_);
            mt5->use_scenario_folder(scenarios, management::FileWriters::sole);
            return mt5;
          },
          .updater = nullptr,
          .evaluation_reuse = evaluation_reuse});

  require(api_->connect({{"platform", "MT5"},
                         {"server", terminal::simulator::DEMO_SERVER},
                         {"login", BACKTEST_LOGIN},
                         {"password", BACKTEST_PASSWORD},
                         {"account_mode", "demo"}}),
          "connected", "Connexion du backtest refusee");
  if (!request.settings.empty())
    require(api_->update_risk_settings(request.settings), "ok", "Reglages du backtest refuses");
  // Read back after the update, not copied from the request, so the record shows what the api
  // reports as in force.
  const nlohmann::ordered_json settings = api_->risk_settings();
  settings_ = settings.value("settings", nlohmann::ordered_json::object());
  require(api_->toggle_auto_trade(true), "enabled", "AUTO TRADE du backtest refuse");
  watched_ = api_->watched_symbols();
}

BacktestWorld::~BacktestWorld() {
  if (api_) api_->shutdown();
}

}  // namespace kelvoran_trading::backtest
