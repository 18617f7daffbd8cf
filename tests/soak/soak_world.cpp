/*
 * Builds and drives the program under test over a simulated broker that is created once and
 * survives every restart. `start_program` wraps a new terminal in a fault-injecting one and builds
 * a `TradingApi` on it; `open_session` must then succeed once before `crash` and `resume` are
 * used, as it saves the connection and records the account. `resumed_` tells the sequence whether
 * the program is ready: a new program or a tripped guard clears it, and a successful switch-on
 * sets it.
 */
#include "soak/soak_world.hpp"

#include <chrono>
#include <stdexcept>
#include <utility>

#include "backtest/backtest_world.hpp"
#include "config/config_store.hpp"
#include "gateway/mt5_gateway/mt5_gateway.hpp"
#include "terminal/simulator/simulated_terminal.hpp"

namespace kelvoran_trading::soak {

namespace {

using terminal::simulator::SimulatedBroker;
using terminal::simulator::SimulatedTerminal;

// A missing flag counts as false. The exception carries the step's name and the whole reply.
void require(const nlohmann::ordered_json& reply, const char* flag, const char* step) {
  if (reply.value(flag, false)) return;
  throw std::runtime_error(std::string(step) + ": " + reply.dump());
}

}  // namespace

// The simulator's history begins HISTORY_DAYS before the start, so past prices exist from the
// first tick. Only the two link hooks are kept from the setup, for use at each restart.
SoakWorld::SoakWorld(const WorldSetup& setup, std::shared_ptr<testing::FaultStream> stream,
                     std::shared_ptr<platform::ManualClock> clock)
    : clock_(std::move(clock)), stream_(std::move(stream)), folder_(setup.folder), settings_(setup.settings) {
  hooks_.program_terminal = setup.program_terminal;
  hooks_.terminal_path = setup.terminal_path;
  clock_->set_local_offset(0.0);
  terminal::simulator::MemoryOnlySetup memory;
  memory.settings.seed = setup.market_seed;
  memory.origin = setup.start - std::chrono::days{backtest::HISTORY_DAYS};
  memory.symbols = setup.symbols;
  broker_ = std::make_shared<SimulatedBroker>(std::move(memory), clock_);
  start_program();
}

// Cuts the link first, so that nothing the program does while being destroyed reaches the broker.
SoakWorld::~SoakWorld() {
  if (link_) link_->sever();
}

// The fault stream is the same for each program, so faults continue across a restart rather than
// starting over. With no workers started, ticks happen only when the harness drives them.
void SoakWorld::start_program() {
  std::shared_ptr<terminal::Terminal> inner = hooks_.program_terminal
                                                  ? hooks_.program_terminal(broker_)
                                                  : std::make_shared<SimulatedTerminal>(broker_);
  link_ = std::make_shared<testing::FaultyTerminal>(std::move(inner), stream_);
  const std::filesystem::path scenarios = scenario_folder();
  // The factory captures these copies rather than `this`, so a gateway stays tied to the link of
  // its own program even after `link_` is replaced.
  auto link = link_;
  auto clock = clock_;
  api_ = std::make_unique<app::TradingApi>(
      app::WorkerStart::none, app::DEFAULT_AUTO_INTERVAL,
      app::TradingApiServices{.clock = clock_,
                              .store = config::ConfigStore(folder_ / "configuration", folder_ / "master.key"),
                              .gateway_factory = [link, clock, scenarios](const config::BrokerConfig&)
                                  -> std::unique_ptr<gateway::Gateway> {
                                auto mt5 = std::make_unique<gateway::MT5Gateway>(link, clock);
                                mt5->use_scenario_folder(scenarios, management::FileWriters::shared);
                                return mt5;
                              },
                              .updater = nullptr,
                              .evaluation_reuse = app::EvaluationReuse::unchanged_bars});
  resumed_ = false;
}

// The order matters: automatic trading is switched on last, once the account is connected and the
// drawn limits are in force.
void SoakWorld::open_session() {
  nlohmann::ordered_json form = {{"platform", "MT5"},
                                 {"server", terminal::simulator::DEMO_SERVER},
                                 {"login", SOAK_LOGIN},
                                 {"password", SOAK_PASSWORD},
                                 {"account_mode", "demo"}};
  if (hooks_.terminal_path) form["terminal_path"] = hooks_.terminal_path();
  require(api_->connect(form), "connected", "connexion");
  require(api_->update_risk_settings(settings_), "ok", "reglages");
  require(api_->toggle_auto_trade(true), "enabled", "AUTO TRADE");
  account_ = {terminal::simulator::DEMO_SERVER, SOAK_LOGIN};
  resumed_ = true;
}

void SoakWorld::crash() {
  link_->sever();
  // The old program is gone before the new one opens the same configuration and scenario folders.
  api_.reset();
  start_program();
}

// A program that is still connected, as after a tripped guard, skips the bootstrap and is just
// switched on; a freshly built one bootstraps first. Failures and exceptions both return false,
// leaving the next call to try again.
bool SoakWorld::resume() {
  if (resumed_) return true;
  // A restart meets the same terminal faults as anything else: each step may fail and is tried
  // again at the next tick.
  try {
    if (!api_->live_metrics().value("connected", false) && !api_->bootstrap().value("connected", false))
      return false;
    resumed_ = api_->toggle_auto_trade(true).value("enabled", false);
  } catch (const std::exception&) {
    return false;
  }
  return resumed_;
}

// Created on first use and then kept, crashes included, because it depends on the broker and not
// on the program's link.
terminal::SimulatorControl& SoakWorld::user_control() {
  if (!user_terminal_) {
    user_terminal_ = std::make_shared<SimulatedTerminal>(broker_);
    terminal::InitializeRequest request;
    request.login = SOAK_LOGIN;
    request.password = SOAK_PASSWORD;
    request.server = terminal::simulator::DEMO_SERVER;
    if (!user_terminal_->initialize(request)) throw std::runtime_error("terminal de l'utilisateur refuse");
  }
  return *user_terminal_->simulator_control();
}

}  // namespace kelvoran_trading::soak
