// The watch list, rotation and exposure rules as the connected API applies them: the gateway's
// listing and counters, the chart's focus, the wall clock and the configuration.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "gateway/mt4_gateway.hpp"
#include "terminal/simulator/market/symbol_catalogue.hpp"
#include "unit/app/connected_api.hpp"

namespace kelvoran_trading::app::test {
namespace {

using nlohmann::ordered_json;
using testing::FakeFault;
using testing::FakeOperation;
using Names = std::vector<std::string>;

// Expected for the MT5 positions that cannot be read and for the MT4 bridge alike; the text in
// parentheses is the cause the rotation gives.
constexpr const char* kNoMarketCounted =
    "tous les marches sont temporairement indisponibles (positions indisponibles)";

// The magic number defaults to the automatic one, so the position counts against a symbol's limit
// and in the correlation check; a test that wants it ignored must pass MANUAL_MAGIC.
terminal::Position listed_position(std::uint64_t ticket, std::string symbol,
                                 std::int64_t magic = gateway::MT5Gateway::AUTO_MAGIC) {
  terminal::Position position;
  position.ticket = ticket;
  position.identifier = ticket;
  position.symbol = std::move(symbol);
  position.type = terminal::POSITION_TYPE_BUY;
  position.magic = magic;
  position.volume = 0.1;
  return position;
}

// Exact match, case included: the watch list is expected to hold the broker's own spelling.
bool watched(const Names& watch_list, const std::string& symbol) {
  return std::find(watch_list.begin(), watch_list.end(), symbol) != watch_list.end();
}

class WatchGuardsTest : public ConnectedApiTest {
 protected:
  // The built-in simulator's instruments, in its order, listed by the scriptable terminal.
  void list_simulator_catalogue() {
    std::vector<terminal::SymbolEntry> entries;
    for (const auto& spec : terminal::simulator::catalogue_specs()) entries.push_back({spec.name, true});
    fake->set_symbols(std::move(entries));
  }
};

// The fixture builds the API without connecting it, so these calls run with nothing to list, count
// or read. The order is recorded and the same side asked again with the clock unmoved, yet no
// cooldown is reported.
TEST_F(WatchGuardsTest, WithoutAConnectionNothingIsWatchedCorrelatedOrAllowed) {
  std::lock_guard guard(peer.lock());
  EXPECT_TRUE(peer._eligible_auto_symbols_locked().empty());
  EXPECT_EQ(peer._next_auto_symbol_locked(), (NextAutoSymbol{"", "aucun marche AUTO eligible"}));
  EXPECT_EQ(peer._correlated_auto_position_locked("EURUSD"), "");
  peer._record_auto_order_locked("EURUSD", "BUY");
  EXPECT_EQ(peer._directional_cooldown_reason("EURUSD", "BUY"), "");
  EXPECT_EQ(peer._risk_guard_locked(),
            (gateway::Outcome{false, "Compte deconnecte", gateway::RefusalReason::disconnected}));
}

TEST_F(WatchGuardsTest, TheRotationRanksTheCatalogueAndTheChartSymbolComesNext) {
  list_simulator_catalogue();
  connect("demo");
  {
    // The block ends the lock's scope before api.snapshot is called below; the test takes the lock
    // again afterwards.
    std::lock_guard guard(peer.lock());
    // The connection focuses the default symbol, which also has the first priority.
    EXPECT_EQ(peer._next_auto_symbol_locked().symbol, "Volatility 75 Index");
    // Each call hands out the next candidate, so the order of these two expectations matters.
    EXPECT_EQ(peer._next_auto_symbol_locked().symbol, "Volatility 75 (1s) Index");
    const Names& watch_list = peer.memory().watch_list.candidates();
    // The size follows from the simulator's catalogue and the eligibility rules, so a change to
    // either moves it. The Boom and Crash kind is left out here because the form does not set
    // auto_disable_boom_crash to false, as the next test does.
    EXPECT_EQ(watch_list.size(), 18U);
    EXPECT_TRUE(std::none_of(watch_list.begin(), watch_list.end(), [](const std::string& name) {
      return gateway::MT5Gateway::is_spike_synthetic_symbol(name);
    }));
    EXPECT_TRUE(watched(watch_list, "EURUSD"));
  }

  // The name is given in lower case on purpose: the focus must resolve to the listed spelling. The
  // new focus moves to the front of the list and the rotation restarts there, so after one more
  // call the cursor is 1 although two symbols were handed out before.
  api.snapshot("eurusd");
  std::lock_guard guard(peer.lock());
  EXPECT_EQ(peer._next_auto_symbol_locked(), (NextAutoSymbol{"EURUSD", ""}));
  EXPECT_EQ(peer.memory().watch_list.candidates().front(), "EURUSD");
  EXPECT_EQ(peer.memory().watch_list.cursor(), 1U);
}

TEST_F(WatchGuardsTest, ASymbolAtItsLimitIsPassedOver) {
  connect("demo", {{"auto_disable_boom_crash", false}});
  // One automatic position is enough to fill Boom's limit. The EURUSD position carries the manual
  // magic number, so it leaves that symbol free.
  fake->set_positions(
      {listed_position(1, "Boom 1000 Index"), listed_position(2, "EURUSD", gateway::MT5Gateway::MANUAL_MAGIC)});
  std::lock_guard guard(peer.lock());
  // EURUSD, the connection's focus, leads.
  EXPECT_EQ(peer._eligible_auto_symbols_locked(), (Names{"EURUSD", "Boom 1000 Index"}));
  // The second call would reach Boom 1000 Index, which is full, so the rotation wraps round and
  // gives EURUSD again.
  for (int call = 0; call < 2; ++call) EXPECT_EQ(peer._next_auto_symbol_locked().symbol, "EURUSD") << call;

  // An automatic position now fills EURUSD as well, which leaves no candidate and turns the answer
  // into a reason.
  fake->add_position(listed_position(3, "EURUSD"));
  EXPECT_EQ(peer._next_auto_symbol_locked().reason,
            "tous les marches sont temporairement indisponibles (limite par actif atteinte)");
}

TEST_F(WatchGuardsTest, UnreadablePositionsStopTheRotationAndBlockCorrelatedOrders) {
  connect("demo");
  // A missing answer and a failed call must both be read as unknown, not as zero positions;
  // otherwise a symbol at its limit could be traded again.
  for (const FakeFault fault : {FakeFault::absent, FakeFault::failure}) {
    fake->set_fault(FakeOperation::positions_get, fault);
    std::lock_guard guard(peer.lock());
    EXPECT_EQ(peer._next_auto_symbol_locked(), (NextAutoSymbol{"", kNoMarketCounted}));
    // The expectations below rest on this list: USDJPY shares the dollar with EURUSD, while Step
    // Index shares no bucket with it.
    ASSERT_EQ(peer.memory().watch_list.candidates(), Names{"EURUSD"});
    // A watched market sharing a bucket cannot be counted: it is named.
    EXPECT_EQ(peer._correlated_auto_position_locked("USDJPY"), "EURUSD");
    // Nothing watched to name, and the open positions cannot be read: the symbol itself is.
    EXPECT_EQ(peer._correlated_auto_position_locked("EURUSD"), "EURUSD");
    EXPECT_EQ(peer._correlated_auto_position_locked("Step Index"), "Step Index");
  }
}

TEST_F(WatchGuardsTest, TheMt4BridgeHasNoCountersSoTheRotationWaitsAndCorrelationBlocks) {
  connect("demo");
  // The bridge's folder must exist before the file is written. The temporary stream closes at the
  // end of its statement, so the EURUSD row is on disk before the gateway lists its markets.
  auto bridge = std::make_unique<gateway::MT4Gateway>(clock);
  std::filesystem::create_directories(bridge->bridge_folder());
  std::ofstream(bridge->bridge_folder() / "market.csv") << "EURUSD;1.1\n";

  std::lock_guard guard(peer.lock());
  // The fixture's factory builds MT5 gateways, so the bridge is put in place after the connection,
  // under the lock.
  peer.gateway() = std::move(bridge);
  EXPECT_EQ(peer._next_auto_symbol_locked(), (NextAutoSymbol{"", kNoMarketCounted}));
  EXPECT_EQ(peer._correlated_auto_position_locked("GBPUSD"), "EURUSD");
  EXPECT_EQ(peer._correlated_auto_position_locked("Step Index"), "Step Index");
}

TEST_F(WatchGuardsTest, AnAutomaticPositionOutsideTheWatchListBlocksACorrelatedSymbol) {
  list_simulator_catalogue();
  connect("demo");
  std::lock_guard guard(peer.lock());
  // The result is ignored; the call is made so that the candidates are filled before they are
  // read.
  peer._next_auto_symbol_locked();
  const Names& watch_list = peer.memory().watch_list.candidates();
  // If USDCAD were watched, the check would find it in the watch list and the walk over the other
  // open positions would go untested.
  ASSERT_TRUE(watched(watch_list, "EURUSD") && !watched(watch_list, "USDCAD"));

  fake->set_positions({listed_position(1, "USDCAD", gateway::MT5Gateway::MANUAL_MAGIC)});
  EXPECT_EQ(peer._correlated_auto_position_locked("EURUSD"), "");
  // The same USDCAD ticket now has the automatic magic number and blocks EURUSD through the shared
  // dollar. The two Volatility 75 markets share one bucket, and Step Index has a bucket of its
  // own.
  fake->set_positions({listed_position(1, "USDCAD"), listed_position(2, "Volatility 75 Index")});
  EXPECT_EQ(peer._correlated_auto_position_locked("EURUSD"), "USDCAD");
  EXPECT_EQ(peer._correlated_auto_position_locked("Volatility 75 (1s) Index"), "Volatility 75 Index");
  EXPECT_EQ(peer._correlated_auto_position_locked("Step Index"), "");
}

TEST_F(WatchGuardsTest, CooldownsRunOnTheWallClockWithTheConfiguredMinutes) {
  connect("demo", {{"auto_cooldown_minutes", 5}});
  std::lock_guard guard(peer.lock());
  peer._record_auto_order_locked("EURUSD", "BUY");
  // Two seconds after the BUY, a SELL has 5 - 2 = 3 s left to wait, while another BUY waits the
  // full 5 minutes.
  clock->advance(2.0);
  EXPECT_EQ(peer._directional_cooldown_reason("EURUSD", "SELL"), "delai anti-revenge: reprise SELL dans 3 s");
  EXPECT_EQ(peer._directional_cooldown_reason("EURUSD", "BUY"),
            "cooldown 5 min actif avant une nouvelle position BUY");
  // Cooldowns are kept per symbol, so the EURUSD order does not hold back another market.
  EXPECT_EQ(peer._directional_cooldown_reason("Boom 1000 Index", "BUY"), "");
  clock->advance(4.0);
  EXPECT_EQ(peer._directional_cooldown_reason("EURUSD", "SELL"), "");
  // The clock has now moved 2 + 4 + 294 = 300 s, exactly 5 minutes: the cooldown is over at its
  // limit, not after it.
  clock->advance(294.0);
  EXPECT_EQ(peer._directional_cooldown_reason("EURUSD", "BUY"), "");
}

// An MT5 gateway whose daily guard records its arguments and answers what the test scripts.
class GuardRecordingGateway final : public gateway::MT5Gateway {
 public:
  using MT5Gateway::MT5Gateway;

  gateway::Outcome risk_guard(double daily_loss_percent, std::int64_t max_consecutive_losses,
                              std::int64_t max_daily_auto_trades, std::int64_t daily_win_target,
                              std::int64_t max_daily_auto_losses) override {
    // The integers are widened to double so that one vector holds the whole call in parameter
    // order. Each call overwrites the previous one.
    arguments = {daily_loss_percent, static_cast<double>(max_consecutive_losses),
                 static_cast<double>(max_daily_auto_trades), static_cast<double>(daily_win_target),
                 static_cast<double>(max_daily_auto_losses)};
    return answer;
  }

  gateway::Outcome answer;
  std::vector<double> arguments;
};

TEST_F(WatchGuardsTest, TheDailyGuardIsExactlyTheGatewaysAnswer) {
  connect_real({{"daily_loss_percent", 2.5},
                {"max_consecutive_losses", 4},
                {"max_daily_auto_trades", 6},
                {"daily_win_target", 2},
                {"max_daily_auto_losses", 3}});
  std::lock_guard guard(peer.lock());
  auto recording = std::make_unique<GuardRecordingGateway>(fake, clock);
  // The reference is taken before the pointer is moved, so the test can still script the gateway
  // once the peer owns it. It stays valid as long as that gateway is not replaced.
  GuardRecordingGateway& recorder = *recording;
  peer.gateway() = std::move(recording);
  ASSERT_EQ(peer._account_mode_locked(), AccountMode::real);

  // A refusal and a permission must both come back unchanged, message included.
  for (const gateway::Outcome& answer :
       {gateway::Outcome{false, "Limite de perte journaliere atteinte"},
        gateway::Outcome{true, "Risque autorise - 0/2 gains | 0/6 tentatives"}}) {
    recorder.answer = answer;
    EXPECT_EQ(peer._risk_guard_locked(), answer);
    EXPECT_EQ(recorder.arguments,
              (std::vector<double>{peer._effective_daily_loss_percent_locked(), 4, 6, 2, 3}));
    // Pins the configured value itself, since the comparison above would also hold if the
    // effective percentage were wrong on both sides.
    EXPECT_EQ(recorder.arguments.front(), 2.5);
  }

  // Without a configuration the gateway is not asked.
  peer.config() = nullptr;
  // Cleared so that an empty vector afterwards proves that no call was made.
  recorder.arguments.clear();
  EXPECT_EQ(peer._risk_guard_locked(),
            (gateway::Outcome{false, "Compte deconnecte", gateway::RefusalReason::disconnected}));
  EXPECT_TRUE(recorder.arguments.empty());
}

}  // namespace
}  // namespace kelvoran_trading::app::test
