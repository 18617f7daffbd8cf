// The automatic mode on the scriptable terminal with a manual clock: the switch's rows, the cycle's
// checks in order, sizing caps, and accepted orders that count before the terminal lists them.
#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <functional>
#include <tuple>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "gateway/mt5_gateway/mt5_gateway.hpp"
#include "unit/app/executable_signal.hpp"

namespace kelvoran_trading::app::test {
namespace {

constexpr const char* kSymbol = SIGNAL_SYMBOL;
// Marks a position as opened by the automatic mode. Positions with this magic count against the
// automatic limits; the row with magic 0 below passes those limits and is stopped by the aggregate
// risk instead.
constexpr std::int64_t kAutoMagic = gateway::MT5Gateway::AUTO_MAGIC;

// `cycle()` and `status()` take the peer's lock themselves, so the tests release their own guard,
// usually by closing a block, before calling them.
class AutoTradingTest : public ExecutableSignalTest {
 protected:
  // Only the signal's symbol is listed, so the rotation always lands on it.
  void list_only_the_signal() { fake->set_symbols({{kSymbol, true}}); }

  // Only `trade_allowed` varies. The other two flags stay at their permitting values, so a refusal
  // can come only from the Algo Trading button.
  void set_algo_trading(bool on) {
    terminal::TerminalInfo flags;
    flags.connected = true;
    flags.trade_allowed = on;
    flags.tradeapi_disabled = false;
    fake->set_terminal(flags);
  }

  // Rebuilds the whole account as a demo one. In the loops below, this also undoes the contest
  // account left by the "mode unknown" row.
  void set_equity(double equity) {
    terminal::AccountInfo account = terminal_account(terminal::ACCOUNT_TRADE_MODE_DEMO);
    account.equity = equity;
    fake->set_account(account);
  }

  // A new listing, seen once the catalogue's cache has expired.
  void relist(std::vector<terminal::SymbolEntry> symbols) {
    fake->set_symbols(std::move(symbols));
    clock->advance(4.0);
  }

  // Runs one pass by hand on the test's own thread, so its effects are complete when the call
  // returns.
  void cycle() {
    std::lock_guard guard(peer.lock());
    peer._auto_cycle_locked();
  }

  // state, message, symbol, enabled
  std::tuple<std::string, std::string, std::string, bool> status() {
    // State, message, symbol and switch are copied under one lock, so they describe the same
    // moment.
    std::lock_guard guard(peer.lock());
    const AutoStatus& record = peer.status();
    return {std::string(auto_state_code(record.state)), record.message, record.symbol, peer.auto_trade()};
  }
};

TEST_F(AutoTradingTest, TheSwitchAnswersItsRowsInOrder) {
  struct Case {
    const char* label;
    std::function<void()> arrange;
    std::function<nlohmann::ordered_json()> act;
    bool ok;
    bool enabled;
    std::string state;
    std::string message;
  };
  const auto switch_on = [&] { return api.toggle_auto_trade(true); };
  // The first three rows end with AUTO off. In the others the switch turns on even when a limit or
  // a daily loss blocks entries for now: the reply is ok and the obstacle is told by the state and
  // the message.
  const std::vector<Case> cases = {
      {"off", [] {}, [&] { return api.toggle_auto_trade(false); }, true, false, "OFF",
       "AUTO TRADE desactive"},
      {"mode unknown",
       [&] {
         // Connects as demo first and changes the account afterwards, so the refusal comes from
         // the switch rereading the mode and not from the connection.
         connect("demo");
         fake->set_account(terminal_account(terminal::ACCOUNT_TRADE_MODE_CONTEST));
       },
       switch_on, false, false, "ACCOUNT_MODE_BLOCKED", "Mode du compte MT5 non confirme: AUTO bloque"},
      {"algo trading off", [&] { set_algo_trading(false); }, switch_on, false, false, "MT5_BLOCKED",
       "Activez le bouton Algo Trading dans MT5"},
      {"positions unreadable",
       [&] { fake->set_fault(testing::FakeOperation::positions_get, testing::FakeFault::absent); }, switch_on,
       true, true, "POSITION_LIMIT", "positions AUTO indisponibles: Positions MT5 indisponibles"},
      {"global limit", [&] { fake->add_position(open_position(7, "Step Index", kAutoMagic, 90.0)); },
       switch_on, true, true, "POSITION_LIMIT", "limite globale de 1 position(s) atteinte"},
      {"daily loss", [&] { set_equity(5000.0); }, switch_on, true, true, "RISK_PAUSED",
       "Limite de perte journaliere atteinte - AUTO en pause jusqu'au prochain jour de trading"},
      {"monitoring", [] {}, switch_on, true, true, "MONITORING", "AUTO TRADE actif - 1 marches surveilles"},
  };
  // All rows share one fake and one API, so what a row may have changed is put back before
  // `connect()`. Equity returns to 10000 here, which makes the 5000 of the "daily loss" row a fall
  // of half after the connection.
  for (const Case& c : cases) {
    fake->set_positions({});
    fake->set_fault(testing::FakeOperation::positions_get, testing::FakeFault::none);
    set_algo_trading(true);
    set_equity(10000.0);
    list_only_the_signal();
    connect();
    {
      // A mode left on must be switched off by a refusing row.
      std::lock_guard guard(peer.lock());
      peer.auto_trade() = true;
      // A value the switch would not produce, so the 0.0 expected below proves that turning AUTO
      // on resets the due time.
      peer.memory().auto_next_due = 99.0;
    }
    c.arrange();
    const nlohmann::ordered_json reply = c.act();
    EXPECT_EQ(reply["ok"], c.ok) << c.label;
    EXPECT_EQ(reply["enabled"], c.enabled) << c.label;
    EXPECT_EQ(reply["message"], c.message) << c.label;
    EXPECT_EQ(reply["auto_status"]["state"], c.state) << c.label;
    EXPECT_EQ(std::get<3>(status()), c.enabled) << c.label;
    // Holds for the blocked rows as well: once the mode is on, the due time is reset and the watch
    // list filled, whatever the state says.
    if (c.enabled) {
      std::lock_guard guard(peer.lock());
      EXPECT_EQ(peer.memory().auto_next_due, 0.0) << c.label;
      EXPECT_EQ(peer.memory().watch_list.candidates(), std::vector<std::string>{kSymbol}) << c.label;
    }
  }
  // Run after the table because it drops the connection. The switch writes "Compte" with a
  // capital, unlike the cycle's "compte deconnecte".
  api.disconnect(SavedAccount::keep);
  EXPECT_EQ(api.toggle_auto_trade(true)["message"], "Compte deconnecte");
}

TEST_F(AutoTradingTest, ARealAccountNeedsTheSessionGrantBeforeTheSwitchTurnsOn) {
  list_only_the_signal();
  connect_real();
  // A first request without confirmation does not turn the mode on. The reply carries the phrase
  // to type, which ends with the account's login, 1001.
  nlohmann::ordered_json reply = api.toggle_auto_trade(true);
  EXPECT_EQ(reply["needs_real_confirmation"], true);
  EXPECT_EQ(reply["message"], "Confirmez explicitement l'activation AUTO sur ce compte reel");
  EXPECT_EQ(reply["required_phrase"], "ACTIVER AUTO REEL 1001");

  // The box is ticked but the phrase is incomplete. Confirmation is still asked for, with another
  // message than the first time, and AUTO stays off.
  reply = api.toggle_auto_trade(true, nlohmann::ordered_json{{"acknowledged", true}, {"phrase", "ACTIVER"}});
  EXPECT_EQ(reply["needs_real_confirmation"], true);
  EXPECT_NE(reply["message"], "Confirmez explicitement l'activation AUTO sur ce compte reel");
  EXPECT_FALSE(std::get<3>(status()));

  // With the exact phrase the same call grants the session and turns the mode on, and the message
  // names the real mode.
  reply = api.toggle_auto_trade(
      true, nlohmann::ordered_json{{"acknowledged", true}, {"phrase", "ACTIVER AUTO REEL 1001"}});
  EXPECT_EQ(reply["enabled"], true) << reply.dump();
  EXPECT_EQ(reply["message"], "AUTO REEL SECURISE actif - 1 marches surveilles");
}

// Each row leaves one obstacle for the cycle to meet. The symbol column shows how far it got: it
// is empty while the refusal comes before a market is picked, and filled once one is being
// examined.
TEST_F(AutoTradingTest, TheCycleRecordsTheFirstCheckThatRefuses) {
  struct Case {
    const char* label;
    nlohmann::ordered_json extra;  // connection settings
    std::function<void()> arrange;
    std::string state;
    std::string message;
    std::string symbol;
    bool enabled;
  };
  // Only a lost connection and an unconfirmed mode switch AUTO off; after the other refusals it
  // stays on. The default allows one automatic position in total, so rows that need an open one to
  // reach a later check raise `max_auto_positions` to 5. An empty message means that the text is
  // not compared.
  const std::vector<Case> cases = {
      {"disconnected", {}, [&] { peer.connected() = false; }, "DISCONNECTED", "compte deconnecte", "", false},
      {"mode unknown",
       {},
       [&] { fake->set_account(terminal_account(terminal::ACCOUNT_TRADE_MODE_CONTEST)); },
       "ACCOUNT_MODE_BLOCKED",
       "Mode du compte MT5 non confirme: AUTO bloque",
       "",
       false},
      {"algo trading off",
       {},
       [&] { set_algo_trading(false); },
       "MT5_BLOCKED",
       "Activez le bouton Algo Trading dans MT5",
       "",
       true},
      {"positions unreadable",
       {},
       [&] { fake->set_fault(testing::FakeOperation::positions_get, testing::FakeFault::absent); },
       "POSITION_LIMIT",
       "positions AUTO indisponibles: Positions MT5 indisponibles",
       "",
       true},
      {"global limit",
       {},
       [&] { fake->add_position(open_position(7, "Step Index", kAutoMagic, 90.0)); },
       "POSITION_LIMIT",
       "limite globale de 1 position(s) atteinte",
       "",
       true},
      {"daily loss",
       {},
       [&] { set_equity(5000.0); },
       "RISK_PAUSED",
       "Limite de perte journaliere atteinte - reprise automatique au prochain jour de trading",
       "",
       true},
      {"nothing listed", {}, [&] { relist({}); }, "WAITING", "aucun marche AUTO eligible", "", true},
      {"no signal",
       {},
       [&] {
         // Lists a market that has no bars, so the analysis stops at 0 of the 30 M15 bars it
         // needs.
         relist({{"Step Index", true}});
       },
       "WAITING_SIGNAL",
       "Historique M15 incomplet : 0/30 bougies valides",
       "Step Index",
       true},
      {"cooldown",
       {},
       [&] {
         // Records a BUY just now without sending one. The plan is a BUY too, so this shows that
         // the delay also holds back a repeat in the same direction. The guard ends with the
         // lambda, before `cycle()` takes the lock.
         std::lock_guard guard(peer.lock());
         peer._record_auto_order_locked(kSymbol, "BUY");
       },
       "COOLDOWN",
       "",
       kSymbol,
       true},
      // The rotation already passes over a symbol at its limit.
      {"per-symbol limit",
       {{"max_auto_positions", 5}},
       [&] { fake->add_position(open_position(7, kSymbol, kAutoMagic, 90.0)); },
       "WAITING",
       "tous les marches sont temporairement indisponibles (limite par actif atteinte)",
       "",
       true},
      {"hedge",
       {{"max_auto_positions", 5}, {"max_auto_positions_per_symbol", 2}},
       [&] {
         // The opposite side of the BUY plan. The row allows two positions per symbol, otherwise
         // the rotation would pass over this market before the hedge check.
         terminal::Position sell = open_position(7, kSymbol, kAutoMagic, 10'000.0);
         sell.type = terminal::POSITION_TYPE_SELL;
         fake->add_position(sell);
       },
       "HEDGE_BLOCKED",
       "position SELL deja ouverte: hedge BUY interdit",
       kSymbol,
       true},
      {"correlated",
       {{"max_auto_positions", 5}},
       [&] { fake->add_position(open_position(7, "Volatility 75 (1s) Index", kAutoMagic, 90.0)); },
       "CORRELATION_BLOCKED",
       "exposition correlee deja ouverte sur Volatility 75 (1s) Index",
       kSymbol,
       true},
      {"aggregate budget",
       {},
       [&] { fake->add_position(open_position(8, "Step Index", 0)); },
       "AGGREGATE_RISK_BLOCKED",
       "budget de risque global 100.0% + 1.0% depasserait 20%",
       kSymbol,
       true},
      {"refused",
       {},
       [&] {
         // The terminal receives this order and turns it down, so this is the one row where a
         // request goes out.
         terminal::SendResult refused;
         refused.retcode = terminal::TRADE_RETCODE_NO_MONEY;
         refused.comment = "No money";
         fake->queue_send_result(refused);
       },
       "ORDER_REFUSED",
       "BUY Volatility 75 Index",
       kSymbol,
       true},
      {"no price",
       {},
       [&] { fake->set_fault(testing::FakeOperation::symbol_info_tick, testing::FakeFault::absent); },
       "ORDER_BLOCKED",
       "",
       kSymbol,
       true},
  };
  for (const Case& c : cases) {
    fake->set_positions({});
    fake->set_fault(testing::FakeOperation::positions_get, testing::FakeFault::none);
    fake->set_fault(testing::FakeOperation::symbol_info_tick, testing::FakeFault::none);
    set_algo_trading(true);
    set_equity(10000.0);
    list_only_the_signal();
    connect("demo", c.extra);
    // AUTO is turned on while nothing stands in the way, and the obstacle comes after. Arranged
    // earlier, it would be met by the switch and not by the cycle.
    ASSERT_EQ(api.toggle_auto_trade(true)["enabled"], true) << c.label;
    c.arrange();
    // The fake is shared by the rows, so requests are counted as a difference from this point.
    const std::size_t sent_before = fake->sent_requests().size();
    cycle();
    const auto [state, message, symbol, enabled] = status();
    EXPECT_EQ(state, c.state) << c.label;
    // Only the beginning is compared: for the refused order, "BUY Volatility 75 Index" is followed
    // by details that this test does not fix.
    if (!c.message.empty()) {
      EXPECT_EQ(message.substr(0, c.message.size()), c.message) << c.label;
    }
    EXPECT_EQ(symbol, c.symbol) << c.label;
    EXPECT_EQ(enabled, c.enabled) << c.label;
    // One more request for the refused order and none elsewhere: the other obstacles, a missing
    // price included, must stop the cycle before it sends.
    EXPECT_EQ(fake->sent_requests().size(), sent_before + (c.state == "ORDER_REFUSED" ? 1 : 0)) << c.label;
  }
}

TEST_F(AutoTradingTest, AnAcceptedOrderIsAutomaticWithItsStopScenarioAndCooldown) {
  list_only_the_signal();
  connect();
  ASSERT_EQ(api.toggle_auto_trade(true)["enabled"], true);
  // One pass is enough: the only listed market carries an executable BUY.
  cycle();
  const auto [state, message, symbol, enabled] = status();
  ASSERT_EQ(state, "ORDER_EXECUTED") << message;
  EXPECT_EQ(symbol, kSymbol);
  ASSERT_EQ(fake->positions().size(), 1U);
  const terminal::Position position = fake->positions().front();
  EXPECT_EQ(position.magic, kAutoMagic);
  // For a BUY the stop has to be below the opening price. Both fields are optional in the
  // terminal's record, hence the dereferences.
  EXPECT_LT(*position.sl, *position.price_open);

  std::lock_guard guard(peer.lock());
  // The record keeps whole numbers, so the plan's confidence goes through the same truncation
  // before comparing.
  EXPECT_EQ(peer.status().confidence, whole_confidence(plan.confidence));
  // The log's line quotes the terminal's comment and names it, for the page to show it as the
  // terminal's own words.
  const std::vector<LogEntry> lines = peer.logs().drain();
  // Several lines may have been written since the connection; the one wanted is an automatic line
  // that quotes the terminal.
  const auto executed = std::find_if(lines.begin(), lines.end(), [](const LogEntry& line) {
    return line.kind == LogKind::automatic_state && !line.terminal_words.empty();
  });
  ASSERT_NE(executed, lines.end());
  EXPECT_EQ(executed->terminal_words, "Request executed");
  EXPECT_NE(executed->text.find("Request executed"), std::string::npos) << executed->text;
  // The scenario is filed under the ticket of the position, with the reasons of the plan that
  // opened it.
  EXPECT_EQ(mt5().reconcile_auto_scenarios().at(position.ticket).entry_reasons(), plan.reasons);
  // A non-empty text means that a new entry is held back: the accepted order started the delay.
  EXPECT_FALSE(peer._directional_cooldown_reason(kSymbol, "BUY").empty());
}

// An order written to the terminal whose reply was lost may have been executed: the cycle counts it
// as an entry (cooldown, pending position, day's entries), so that no second order follows it.
TEST_F(AutoTradingTest, AnOrderWhoseReplyWasLostCountsAsAnEntry) {
  list_only_the_signal();
  connect("demo", {{"max_auto_positions", 1}});
  // No result plus the `REQUEST_REPLY_LOST` error is what separates a lost reply from a refusal.
  // The cycle must answer `ORDER_UNCONFIRMED`, not `ORDER_REFUSED`, because the order may exist.
  fake->set_send_handler([&](const terminal::TradeRequest&) -> std::optional<terminal::SendResult> {
    fake->set_last_error({terminal::REQUEST_REPLY_LOST, "reponse MT5 perdue: pas de reponse en 5000 ms"});
    return std::nullopt;
  });
  ASSERT_EQ(api.toggle_auto_trade(true)["enabled"], true);
  cycle();
  const auto [state, message, symbol, enabled] = status();
  EXPECT_EQ(state, "ORDER_UNCONFIRMED");
  // `rfind` with position 0 tests that the message starts with this text.
  EXPECT_EQ(message.rfind("Ordre peut-etre execute: reponse MT5 perdue", 0), 0u) << message;
  EXPECT_TRUE(enabled);
  // Taken after the first cycle, so the comparison at the end shows that the second one sent
  // nothing.
  const std::size_t sent = fake->sent_requests().size();
  {
    std::lock_guard guard(peer.lock());
    EXPECT_FALSE(peer._directional_cooldown_reason(kSymbol, "BUY").empty());
    EXPECT_EQ(mt5().auto_position_count(kSymbol), 1);
    // The unconfirmed order already uses up the day's entries under these limits, so the reason is
    // `daily_attempts`.
    EXPECT_EQ(mt5().risk_guard(5.0, 3, 1, 0, 0).reason, gateway::RefusalReason::daily_attempts);
  }
  cycle();
  EXPECT_EQ(fake->sent_requests().size(), sent);
}

TEST_F(AutoTradingTest, AnOrderTheTerminalHasNotListedYetCountsAgainstEveryLimit) {
  list_only_the_signal();
  connect("demo", {{"max_auto_positions", 1}});
  // The terminal accepts the order but does not list a position, as checked just below, so a count
  // based on its list alone would be zero.
  fake->set_send_effects(testing::SendEffects::none);
  ASSERT_EQ(api.toggle_auto_trade(true)["enabled"], true);
  cycle();
  // The message is kept under the name `executed` because the ticket is read from it further down;
  // later cycles overwrite the status.
  const auto [state, executed, symbol, enabled] = status();
  ASSERT_EQ(state, "ORDER_EXECUTED");
  ASSERT_TRUE(fake->positions().empty());

  // The next cycle, the switch and signal execution all see the order still in flight.
  cycle();
  EXPECT_EQ(std::get<1>(status()), "limite globale de 1 position(s) atteinte");
  EXPECT_EQ(api.toggle_auto_trade(true)["message"], "limite globale de 1 position(s) atteinte");
  // A fresh token lets the signal past the expiry check, so the refusal that comes back is the
  // position limit.
  const std::string token = api.analyze(kSymbol)["signal_token"];
  EXPECT_EQ(api.execute_signal(kSymbol, "BUY", token)["message"],
            "Limite de positions configuree atteinte (1)");
  {
    std::lock_guard guard(peer.lock());
    EXPECT_EQ(mt5().auto_position_count(kSymbol), 1);
    EXPECT_EQ(mt5().auto_position_sides(kSymbol), std::vector<std::string>{"BUY"});
    // The order in flight also weighs in the open risk, not only in the counts.
    EXPECT_GT(mt5().aggregate_open_risk_percent(), 0.0);
  }

  // Listed, it counts once; never listed, it is forgotten after 300 seconds.
  std::lock_guard guard(peer.lock());
  const auto at = executed.find("ticket ");
  ASSERT_NE(at, std::string::npos) << executed;
  // "ticket " has 7 characters, so `at + 7` is the first digit, and `stoull` stops at the first
  // character that is not one.
  const std::uint64_t ticket = std::stoull(executed.substr(at + 7));
  // Listed under the same ticket, the order is recognised and the count stays 1, not 2.
  fake->add_position(open_position(ticket, kSymbol, kAutoMagic, 90.0));
  EXPECT_EQ(mt5().auto_position_count(), 1);
  // Once it has been listed, its disappearance means that it is closed: the count falls to 0 at
  // once, without the 300-second wait.
  fake->set_positions({});
  EXPECT_EQ(mt5().auto_position_count(), 0);

  fake->set_send_effects(testing::SendEffects::none);
  // Sent straight through the gateway, since the cycle would be held back by the delay that the
  // first order started.
  ASSERT_TRUE(mt5()
                  .place_market("BUY", kSymbol, 0.1, *plan.entry - 2.0, 0.0, gateway::OrderOrigin::automatic)
                  .accepted);
  EXPECT_EQ(mt5().auto_position_count(), 1);
  // One second past the 300, with no listing in between: the order leaves both the count and the
  // open risk.
  clock->advance(301.0);
  EXPECT_EQ(mt5().auto_position_count(), 0);
  EXPECT_DOUBLE_EQ(mt5().aggregate_open_risk_percent(), 0.0);
}

// The same entry and stop are sized for two symbols. The ordinary one gets 0.05. For the Boom
// index both caps apply and the lower one decides: min(0.05, 0.02) is 0.02.
TEST_F(AutoTradingTest, SizingKeepsUnderBothAutomaticVolumeCaps) {
  connect("demo", {{"max_auto_volume", 0.05}, {"max_auto_volume_spike_synthetic", 0.02}});
  std::lock_guard guard(peer.lock());
  gateway::TradePreparation preparation;
  preparation.side = "BUY";
  preparation.entry = *plan.entry;
  // The stop is on the losing side of a BUY, 1.0 below the entry, which gives the sizing a
  // distance to work with.
  preparation.stop_loss = *plan.entry - 1.0;
  for (const auto& [symbol, expected] : {std::pair{kSymbol, 0.05}, std::pair{"Boom 1000 Index", 0.02}}) {
    preparation.symbol = symbol;
    EXPECT_DOUBLE_EQ(peer._systematic_volume_locked(mt5(), preparation, 5.0), expected) << symbol;
  }
}

TEST_F(AutoTradingTest, TheDailyGuardSeesAnEntryRightAfterItsOrder) {
  // A single entry is enough to reach the daily limit on trades.
  connect("demo", {{"max_daily_auto_trades", 1}, {"daily_win_target", 1}, {"max_daily_auto_losses", 1}});
  std::lock_guard guard(peer.lock());
  ASSERT_TRUE(peer._risk_guard_locked().accepted);  // the deal history is now cached
  const double price = *plan.entry;
  // An accepted order must make the cached deal history stale, or the guard would go on answering
  // from the list read before the entry.
  ASSERT_TRUE(
      mt5().place_market("BUY", kSymbol, 0.1, price - 2.0, 0.0, gateway::OrderOrigin::automatic).accepted);
  // The deal a terminal would write for that order: an opening BUY with the automatic magic, tied
  // to the position by `position_id`.
  terminal::Deal entry;
  entry.ticket = 900;
  entry.position_id = fake->positions().front().ticket;
  entry.symbol = kSymbol;
  entry.type = terminal::DEAL_TYPE_BUY;
  entry.entry = terminal::DEAL_ENTRY_IN;
  entry.magic = kAutoMagic;
  entry.volume = 0.1;
  entry.price = price;
  // Whole seconds since the epoch at the clock's present time, so the deal falls in the current
  // day.
  entry.time = std::chrono::floor<std::chrono::seconds>(clock->utc_now()).time_since_epoch().count();
  fake->add_deal(entry);
  // The clock has not moved since the first call, so a cache that simply ran out of time cannot
  // explain the refusal.
  EXPECT_FALSE(peer._risk_guard_locked().accepted);
}

}  // namespace
}  // namespace kelvoran_trading::app::test
