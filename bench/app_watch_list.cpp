// The automatic mode's watch list and correlation check.
//
// Ranking: a broker listing of 800 names (the gateway's cap): 22 synthetic indices, the 60 ordinary
// markets each under three spellings ("EURUSD", "EURUSD.m", "EURUSD.pro") and 598 stocks that are
// never watched, so about 200 names are ranked and 18 kept.
//
// Correlation: the connected API over a scripted terminal listing the same 800 names, with 18
// watched markets that all share the dollar with EURUSD and 30 open positions none of which is a
// correlated automatic one: the check counts every watched market (17 counts, each resolving the
// name through the catalogue) and then reads the open automatic symbols; the worst case. The
// manual clock does not move, so the catalogue cache stays warm as it does between two cycles.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/trading_api.hpp"
#include "app/watch_list.hpp"
#include "config/config_store.hpp"
#include "gateway/mt5_gateway/mt5_gateway.hpp"
#include "platform/ascii.hpp"
#include "support/fake_terminal.hpp"
#include "support/manual_clock.hpp"
#include "support/temporary_folder.hpp"
#include "unit/app/trading_api_test_peer.hpp"

namespace {

using namespace kelvoran_trading;

constexpr std::size_t kListedNames = 800;

std::vector<std::string> broker_listing() {
  std::vector<std::string> names;
  for (const int level : {10, 25, 50, 75, 100}) {
    names.push_back("Volatility " + std::to_string(level) + " Index");
    names.push_back("Volatility " + std::to_string(level) + " (1s) Index");
    names.push_back("Jump " + std::to_string(level) + " Index");
  }
  for (const int level : {300, 500, 1000}) {
    names.push_back("Boom " + std::to_string(level) + " Index");
    names.push_back("Crash " + std::to_string(level) + " Index");
  }
  names.emplace_back("Step Index");
  for (const std::string_view word : app::STANDARD_MARKET_WORDS) {
    const std::string upper = platform::ascii_upper(word);
    names.push_back(upper);
    names.push_back(upper + ".m");
    names.push_back(upper + ".pro");
  }
  for (int stock = 0; names.size() < kListedNames; ++stock) {
    char name[32];
    std::snprintf(name, sizeof name, "Stock %04d Corp", stock);
    names.emplace_back(name);
  }
  return names;
}

void BM_EligibleRankingOf800Names(benchmark::State& state) {
  const std::vector<std::string> listing = broker_listing();
  const app::WatchListRules rules{.focus_symbol = "EURUSD", .disable_boom_crash = true, .max_watchlist = 18};
  std::size_t watched = 0;
  for (auto _ : state) {
    const std::vector<std::string> watch_list = app::eligible_auto_symbols(listing, rules);
    watched = watch_list.size();
    benchmark::DoNotOptimize(watch_list.data());
  }
  state.counters["listed"] = static_cast<double>(listing.size());
  state.counters["watched"] = static_cast<double>(watched);
}
BENCHMARK(BM_EligibleRankingOf800Names)->Unit(benchmark::kMicrosecond);

struct ConnectedFake {
  testing::TemporaryFolder folder;
  testing::EnvironmentOverride roaming{"APPDATA", folder.path().c_str()};
  testing::EnvironmentOverride local{"LOCALAPPDATA", folder.path().c_str()};
  std::shared_ptr<testing::ManualClock> clock = std::make_shared<testing::ManualClock>();
  std::shared_ptr<testing::FakeTerminal> fake = std::make_shared<testing::FakeTerminal>(clock);
  std::unique_ptr<app::TradingApi> api;

  ConnectedFake() {
    std::vector<terminal::SymbolEntry> entries;
    for (std::string& name : broker_listing()) entries.push_back({std::move(name), true});
    fake->set_symbols(std::move(entries));
    terminal::AccountInfo account = testing::demo_account();
    account.login = 1001;
    account.server = "Kelvoran-Demo";
    fake->set_account(account);
    terminal::TerminalInfo flags;
    flags.connected = true;
    flags.trade_allowed = true;
    fake->set_terminal(flags);

    std::vector<terminal::Position> positions;
    for (std::uint64_t ticket = 1; ticket <= 30; ++ticket) {
      terminal::Position position;
      position.ticket = ticket;
      position.identifier = ticket;
      // Automatic positions on synthetic indices, manual ones on the watched markets.
      const bool automatic = ticket % 2 == 0;
      position.symbol = automatic ? "Volatility 75 Index" : "GBPUSD";
      position.magic = automatic ? gateway::MT5Gateway::AUTO_MAGIC : gateway::MT5Gateway::MANUAL_MAGIC;
      position.type = terminal::POSITION_TYPE_BUY;
      position.volume = 0.1;
      positions.push_back(position);
    }
    fake->set_positions(std::move(positions));

    api = std::make_unique<app::TradingApi>(
        app::WorkerStart::none, 2.0,
        app::TradingApiServices{
            .clock = clock,
            .store = config::ConfigStore(folder.path() / "configuration"),
            .gateway_factory = [this](const config::BrokerConfig&) -> std::unique_ptr<gateway::Gateway> {
              return std::make_unique<gateway::MT5Gateway>(fake, clock);
            },
            .updater = nullptr});
    const nlohmann::ordered_json reply = api->connect({{"platform", "MT5"},
                                                       {"server", "Kelvoran-Demo"},
                                                       {"login", 1001},
                                                       {"password", "demo"},
                                                       {"account_mode", "demo"}});
    if (!reply.value("connected", false)) throw std::runtime_error(reply.dump());
  }
};

void BM_CorrelationCheckOver18WatchedSymbols(benchmark::State& state) {
  ConnectedFake connected;
  app::TradingApiTestPeer peer(*connected.api);
  std::lock_guard guard(peer.lock());
  peer.memory().watch_list.refresh({"EURUSD", "GBPUSD", "USDJPY", "USDCHF", "AUDUSD", "USDCAD", "NZDUSD",
                                    "XAUUSD", "XAGUSD", "US30", "US500", "NAS100", "BTCUSD", "ETHUSD",
                                    "LTCUSD", "XRPUSD", "BCHUSD", "WTIUSD"});
  std::string correlated;
  for (auto _ : state) {
    correlated = peer._correlated_auto_position_locked("EURUSD");
    benchmark::DoNotOptimize(correlated.data());
  }
  if (!correlated.empty()) state.SkipWithError(("unexpected correlation: " + correlated).c_str());
  state.counters["watched"] = static_cast<double>(peer.memory().watch_list.candidates().size());
}
BENCHMARK(BM_CorrelationCheckOver18WatchedSymbols)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
