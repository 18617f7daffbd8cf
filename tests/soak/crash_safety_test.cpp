// Crash safety of every file the program writes: the real program, trading on its built-in
// simulator with automatic trading on, is killed with SIGKILL a hundred times while a request is in
// flight. After each kill the configuration and the protected password, the scenarios and the
// journal, and the simulator's state all read back; the next start reconnects from the saved files;
// and no position of the program, nor any position that had a stop, is found without one.
#include <gtest/gtest.h>
#include <httplib.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <random>
#include <thread>

#include <nlohmann/json.hpp>

#include "config/config_store.hpp"
#include "host/http_bridge.hpp"
#include "management/scenario_store.hpp"
#include "platform/clock.hpp"
#include "support/temporary_folder.hpp"
#include "terminal/simulator/simulated_broker.hpp"
#include "unit/host/child_process.hpp"

namespace kelvoran_trading::soak {
namespace {

using nlohmann::ordered_json;
using testing::ChildProcess;
using testing::Interface;
using testing::read_interface;

constexpr int KILLS = 100;
constexpr std::int64_t LOGIN = 4242;
constexpr const char* PASSWORD = "crash-password";
const std::vector<std::string> SYMBOLS = {"Volatility 75 Index", "Boom 500 Index"};

// The page's call; absent when the program did not answer (it may have been killed meanwhile).
std::optional<ordered_json> call(const Interface& running, const std::string& operation,
                                 const ordered_json& arguments) {
  httplib::Client client("127.0.0.1", running.port);
  client.set_read_timeout(60, 0);
  const auto reply = client.Post(("/api/" + operation).c_str(), {{host::TOKEN_HEADER, running.token}},
                                 arguments.dump(), "application/json");
  if (!reply || reply->status != 200) return std::nullopt;
  return ordered_json::parse(reply->body, nullptr, false);
}

class CrashSafetyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto configured = testing::program_under_test();
    if (!configured) GTEST_SKIP() << "KELVORAN_TEST_PROGRAM is not set (ctest sets it)";
    program = *configured;
  }

  std::filesystem::path configuration() const { return home.path() / "roaming" / "KELVORAN-AI-TRADING"; }

  // Everything the program wrote reads back; answers the positions the simulator holds.
  std::vector<terminal::Position> check_files(int kill) {
    const config::ConfigStore store(configuration(),
                                    home.path() / "local" / "KELVORAN AI TRADING" / "master.key");
    const auto saved = store.load();
    EXPECT_TRUE(saved) << "kill " << kill;
    if (saved) {
      EXPECT_EQ(saved->password, PASSWORD) << "kill " << kill;
      EXPECT_EQ(saved->config.login, LOGIN) << "kill " << kill;
      EXPECT_FALSE(saved->config.auto_disable_boom_crash) << "kill " << kill;
    }
    if (std::filesystem::exists(configuration() / "trade-management")) {
      management::TradeScenarioStore scenarios(configuration() / "trade-management",
                                               platform::system_clock());
      EXPECT_NO_THROW(scenarios.load_all()) << "kill " << kill;
      EXPECT_NO_THROW(scenarios.journal_events()) << "kill " << kill;
    }
    terminal::simulator::SimulatedBroker broker(configuration() / "simulator", platform::system_clock());
    const auto positions =
        broker.positions({terminal::simulator::DEMO_SERVER, LOGIN}, terminal::PositionFilter::all());
    EXPECT_TRUE(positions) << "kill " << kill;
    for (const std::string& symbol : SYMBOLS)
      if (const auto tick = broker.tick(symbol); tick && tick->bid) last_bid[symbol] = *tick->bid;
    return positions.value_or(std::vector<terminal::Position>{});
  }

  // One request of the page chosen at random, sent while the workers trade.
  std::pair<std::string, ordered_json> random_request(std::mt19937& random,
                                                      const std::vector<std::uint64_t>& tickets) {
    const std::string& symbol = SYMBOLS[random() % SYMBOLS.size()];
    const double bid = last_bid.contains(symbol) ? last_bid[symbol] : 0.0;
    const bool buy = random() % 2 == 0;
    switch (random() % 6) {
      case 0:
        if (bid > 0.0) return {"place_order", {buy ? "BUY" : "SELL", symbol, 0.2, bid * (buy ? 0.97 : 1.03)}};
        break;
      case 1:
        return {"simulator_control",
                {"open_position", {{"symbol", symbol}, {"side", buy ? "BUY" : "SELL"}, {"volume", 0.2}}}};
      case 2:
        if (!tickets.empty()) return {"close_position", {tickets[random() % tickets.size()]}};
        break;
      case 3:
        return {"toggle_auto_trade", {random() % 4 != 0}};
      case 4:
        return {"update_risk_settings",
                {{{"auto_disable_boom_crash", false},
                  {"auto_cooldown_minutes", random() % 3},
                  {"max_auto_positions", 3},
                  {"max_auto_positions_per_symbol", 2}}}};
    }
    return {"snapshot", ordered_json::array()};
  }

  std::filesystem::path program;
  testing::TemporaryFolder home;
  std::map<std::string, double> last_bid;
};

TEST_F(CrashSafetyTest, EveryFileReadsBackAfterEachKillAndNoPositionLosesItsStop) {
  std::mt19937 random(19);
  std::map<std::uint64_t, bool> had_stop;
  std::vector<std::uint64_t> tickets;
  int kills = 0;
  for (int trial = 0; trial < KILLS; ++trial) {
    ChildProcess child(program, {"--headless", "--port", "0"}, home.path());
    const auto running = read_interface(child);
    ASSERT_TRUE(running) << child.error_output();
    if (trial == 0) {
      const auto connected = call(*running, "connect",
                                  {{{"platform", "MT5"},
                                    {"server", terminal::simulator::DEMO_SERVER},
                                    {"login", LOGIN},
                                    {"password", PASSWORD},
                                    {"account_mode", "demo"}}});
      ASSERT_TRUE(connected && connected->value("connected", false)) << (connected ? connected->dump() : "");
      // A short watch list: each start warms up only the symbols it watches.
      const auto settings = call(*running, "update_risk_settings",
                                 {{{"auto_disable_boom_crash", false}, {"max_auto_watchlist", 2}}});
      ASSERT_TRUE(settings && settings->value("ok", false)) << (settings ? settings->dump() : "");
    } else {
      const auto restarted = call(*running, "bootstrap", ordered_json::array());
      ASSERT_TRUE(restarted && restarted->value("connected", false))
          << "start " << trial << ": " << (restarted ? restarted->dump() : "no answer");
    }
    call(*running, "toggle_auto_trade", {true});
    for (int completed = static_cast<int>(random() % 4); completed > 0; --completed) {
      const auto [operation, arguments] = random_request(random, tickets);
      call(*running, operation, arguments);
    }
    // The kill lands while the last request is being served, or just before or after it.
    const auto [operation, arguments] = random_request(random, tickets);
    std::thread in_flight([&running, operation, arguments] { call(*running, operation, arguments); });
    child.send_signal(SIGKILL);
    in_flight.join();
    child.wait_for_exit();
    ++kills;

    tickets.clear();
    for (const terminal::Position& position : check_files(trial)) {
      const bool ours = position.magic == 750024 || position.magic == 750025;
      const bool stop = position.sl.value_or(0.0) > 0.0;
      EXPECT_TRUE(stop || (!ours && !had_stop[position.ticket]))
          << "kill " << trial << ": position #" << position.ticket << " magic " << position.magic.value_or(0)
          << " sans stop";
      had_stop[position.ticket] = had_stop[position.ticket] || stop;
      tickets.push_back(position.ticket);
    }
    if (HasFatalFailure()) return;
  }
  std::cout << "kills survived: " << kills << "\n";
}

}  // namespace
}  // namespace kelvoran_trading::soak
