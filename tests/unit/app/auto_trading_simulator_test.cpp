// Automatic trading on the built-in simulator for several simulated hours, through the page's
// operations and the worker's own tick, under a manual clock: every position keeps a stop, the small
// limits hold at every tick, and the same seed trades the same orders.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/trading_api.hpp"
#include "config/config_store.hpp"
#include "gateway/mt5_gateway/mt5_gateway.hpp"
#include "platform/files.hpp"
#include "support/manual_clock.hpp"
#include "support/temporary_folder.hpp"
#include "terminal/simulator/simulated_broker.hpp"
#include "terminal/simulator/simulated_terminal.hpp"
#include "unit/app/trading_api_test_peer.hpp"

namespace kelvoran_trading::app {
namespace {

using terminal::simulator::SimulatedBroker;
using terminal::simulator::SimulatedTerminal;

constexpr std::int64_t kMaxPositions = 2;
constexpr std::int64_t kMaxDailyTrades = 4;
constexpr double kHours = 3.0;

// An automatic entry as the books show it.
using Entry = std::tuple<std::string, int, double, double>;  // symbol, type, volume, stop at entry

// What one run leaves for the test to judge. Broken limits are collected as text, so a bad tick
// does not end the run and the first one can be shown in the failure.
struct TradingRun {
  std::vector<Entry> entries;
  std::vector<std::string> violations;
  std::int64_t most_open = 0;
};

// Runs the whole session for one seed with a fresh folder, clock, broker and api, so two runs
// share no books or settings.
TradingRun trade_automatically(std::uint64_t seed) {
  // Declared first, so it is destroyed last, after the broker and the api that use paths inside
  // it.
  testing::TemporaryFolder folder;
  testing::EnvironmentOverride roaming("APPDATA", folder.path().c_str());
  testing::EnvironmentOverride local("LOCALAPPDATA", folder.path().c_str());
  testing::EnvironmentOverride scenarios("KELVORAN_TRADE_DATA_DIR", (folder.path() / "trade").c_str());
  const auto clock = std::make_shared<testing::ManualClock>();
  const auto books_folder = folder.path() / "simulator";
  std::filesystem::create_directories(books_folder);
  platform::write_file_atomically(books_folder / "simulator.json", nlohmann::json{{"seed", seed}}.dump());
  const auto broker = std::make_shared<SimulatedBroker>(books_folder, clock);
  const auto books = std::make_shared<SimulatedTerminal>(broker);  // the test's own view

  // The factory's terminal and the test's own view wrap one broker, so positions opened through
  // the api show up in books. The factory captures by reference, so broker and clock must outlive
  // api, which the order of declaration ensures.
  TradingApi api(WorkerStart::none, 2.0,
                 {.clock = clock,
                  .store = config::ConfigStore(folder.path() / "configuration"),
                  .gateway_factory = [&](const config::BrokerConfig&) -> std::unique_ptr<gateway::Gateway> {
                    return std::make_unique<gateway::MT5Gateway>(std::make_shared<SimulatedTerminal>(broker),
                                                                 clock);
                  }});
  TradingApiTestPeer peer(api);
  const nlohmann::ordered_json form = {{"platform", "MT5"},
                                       {"server", "Kelvoran-Demo"},
                                       {"login", 1001},
                                       {"password", "demo"},
                                       {"account_mode", "demo"}};
  EXPECT_EQ(api.connect(form)["connected"], true);
  // The test's view is a separate terminal and needs its own login, with the same account as the
  // form.
  terminal::InitializeRequest login;
  login.login = 1001;
  login.password = "demo";
  login.server = "Kelvoran-Demo";
  EXPECT_TRUE(books->initialize(login));
  const nlohmann::ordered_json saved = api.update_risk_settings({{"max_auto_positions", kMaxPositions},
                                                                 {"max_auto_positions_per_symbol", 1},
                                                                 {"max_daily_auto_trades", kMaxDailyTrades},
                                                                 {"daily_win_target", kMaxDailyTrades},
                                                                 {"max_auto_watchlist", 6}});
  EXPECT_EQ(saved["ok"], true) << saved.dump();
  EXPECT_EQ(api.toggle_auto_trade(true)["enabled"], true);

  TradingRun run;
  std::map<std::uint64_t, bool> seen;
  // Three hours in 2-second steps: 3 * 3600 / 2 = 5400 ticks, the step being the interval given to
  // the api.
  const int ticks = static_cast<int>(kHours * 3600.0 / 2.0);
  for (int tick = 0; tick < ticks; ++tick) {
    clock->advance(2.0);
    peer._auto_worker_tick();
    const auto open = books->positions_get(terminal::PositionFilter::all());
    if (!open) {
      run.violations.push_back("positions unreadable");
      break;
    }
    // Rebuilt on each tick, so it counts positions open at the same moment, not successive ones on
    // one symbol.
    std::map<std::string, int> on_symbol;
    std::int64_t automatic = 0;
    for (const terminal::Position& position : *open) {
      // Checked for every open position, automatic or not. The negated comparison makes a missing
      // stop, zero, a negative value and NaN all count as no stop.
      if (!(position.sl.value_or(0.0) > 0.0)) run.violations.push_back("no stop on " + position.symbol);
      if (position.magic != gateway::MT5Gateway::AUTO_MAGIC) continue;
      ++automatic;
      if (++on_symbol[position.symbol] > 1) run.violations.push_back("two positions on " + position.symbol);
      // operator[] adds a new ticket as false, so the stop recorded is the one seen on the first
      // tick the position appears; later moves of the stop do not enter the comparison.
      if (!seen[position.ticket]) {
        seen[position.ticket] = true;
        run.entries.emplace_back(position.symbol, position.type.value_or(-1), position.volume.value_or(0.0),
                                 position.sl.value_or(0.0));
      }
    }
    if (automatic > kMaxPositions) run.violations.push_back("too many open positions");
    run.most_open = std::max(run.most_open, automatic);
  }
  // The clock runs from 12:00 to 15:00 UTC, inside one day, so the cap of 4 applies to the whole
  // run.
  if (static_cast<std::int64_t>(run.entries.size()) > kMaxDailyTrades)
    run.violations.push_back("more entries than the daily cap");
  {
    // A mode that had switched itself off would keep every limit without trading, so the run must
    // end with it still on.
    std::lock_guard guard(peer.lock());
    EXPECT_TRUE(peer.auto_trade()) << auto_state_code(peer.status().state) << ": " << peer.status().message;
  }
  return run;
}

TEST(AutoTradingOnTheSimulator, HoursOfAutomaticTradingKeepStopsAndLimitsAndRepeatWithTheSeed) {
  const TradingRun first = trade_automatically(11);
  // front() on an empty vector is undefined, but gtest evaluates the streamed text only when the
  // check fails, and then there is at least one violation.
  EXPECT_TRUE(first.violations.empty()) << first.violations.front();
  EXPECT_FALSE(first.entries.empty()) << "no automatic order in " << kHours << " simulated hours";
  const TradingRun second = trade_automatically(11);
  // Volumes and stops are compared as exact doubles, in order of first appearance; tickets are not
  // part of an Entry.
  EXPECT_EQ(second.entries, first.entries);
}

}  // namespace
}  // namespace kelvoran_trading::app
