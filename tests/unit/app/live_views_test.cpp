/*
 * Exercises the two views a page polls, the full snapshot and the lighter live metrics, against a
 * scriptable terminal and a manual clock. A snapshot does more than read: it moves the focus
 * symbol, may run a protection pass and drains the message log, so the number and order of calls
 * matter in these tests. Live metrics reads no candles and runs no protection pass. The later
 * tests cover a failing terminal, a lost link and a lock held by another thread, where an answer
 * marked stale takes the place of the figures.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "unit/app/connected_api.hpp"

namespace kelvoran_trading::app::test {
namespace {

using nlohmann::ordered_json;
using testing::FakeFault;
using testing::FakeOperation;

// Keys come back in the order they were inserted, so comparing this list checks the layout of an
// answer as well as its content.
std::vector<std::string> keys_of(const ordered_json& object) {
  std::vector<std::string> keys;
  for (const auto& item : object.items()) keys.push_back(item.key());
  return keys;
}

// Bars run oldest first, 300 seconds apart. Bar 1, for example, opens at 1.1001, peaks at 1.1006,
// bottoms at 1.0996, closes at 1.1003 and has a volume of 41.
std::vector<terminal::RateRow> m5_bars(int count) {
  std::vector<terminal::RateRow> rows;
  for (int index = 0; index < count; ++index) {
    terminal::RateRow row;
    row.time = 1767614400 + index * 300;
    row.open = 1.1 + index * 0.0001;
    row.high = *row.open + 0.0005;
    row.low = *row.open - 0.0005;
    row.close = *row.open + 0.0002;
    row.tick_volume = 40 + index;
    rows.push_back(row);
  }
  return rows;
}

// The constructor fills the terminal but does not connect, so a test can look at the disconnected
// answer first and then choose its account.
class LiveViewsTest : public ConnectedApiTest {
 protected:
  LiveViewsTest() {
    // 150 bars are more than the 120 a snapshot shows, which makes its cap visible.
    fake->set_rates("EURUSD", terminal::TIMEFRAME_M5, m5_bars(150));
    terminal::Position position;
    position.ticket = 501;
    position.identifier = 501;
    position.symbol = "EURUSD";
    // A SELL, so the stop at 1.11 lies above the entry and the target at 1.09 below it.
    position.type = terminal::POSITION_TYPE_SELL;
    position.magic = 750025;
    position.volume = 0.2;
    position.price_open = 1.105;
    position.price_current = 1.104;
    position.sl = 1.11;
    position.tp = 1.09;
    position.profit = 20.0;
    fake->set_positions({position});
  }

  // Replaces the whole account, starting from a fresh demo one, so nothing from an earlier call
  // lingers. A reported level of 0 makes the views work the level out themselves.
  void set_margin(double equity, double margin_free, double reported_level) {
    terminal::AccountInfo account = terminal_account(terminal::ACCOUNT_TRADE_MODE_DEMO);
    account.equity = equity;
    account.margin_free = margin_free;
    account.margin_level = reported_level;
    fake->set_account(account);
  }
};

TEST_F(LiveViewsTest, SnapshotShowsTheAccountChartAndStatusInTheirOrder) {
  connect("demo");
  // Symbol and timeframe are passed in lower case on purpose: the bars are stored under EURUSD and
  // the view must answer with that spelling.
  const ordered_json view = api.snapshot("eurusd", "m5");
  EXPECT_EQ(keys_of(view),
            (std::vector<std::string>{"connected", "symbol", "balance", "equity", "margin_free",
                                      "margin_level", "positions", "candles", "performance", "logs",
                                      "account", "auto_trade", "auto_protect", "early_exit_simulation",
                                      "auto_status", "log_entries", "link"}));
  EXPECT_TRUE(view["link"].is_null());  // a terminal reached without a link
  EXPECT_EQ(view["symbol"], "EURUSD");
  EXPECT_EQ(view["balance"], 10000.0);
  ASSERT_EQ(view["positions"].size(), 1U);
  EXPECT_EQ(view["positions"][0], (ordered_json{{"ticket", 501},
                                                {"symbol", "EURUSD"},
                                                {"side", "SELL"},
                                                {"volume", 0.2},
                                                {"entry", 1.105},
                                                {"current", 1.104},
                                                {"stop_loss", 1.11},
                                                {"take_profit", 1.09},
                                                {"profit", 20.0},
                                                {"digits", 5}}));
  ASSERT_EQ(view["candles"].size(), 120U);
  EXPECT_EQ(keys_of(view["candles"][0]),
            (std::vector<std::string>{"time", "open", "high", "low", "close", "volume"}));
  EXPECT_EQ(keys_of(view["performance"]), (std::vector<std::string>{"net_profit", "win_rate", "profit_factor",
                                                                    "drawdown", "roi", "trades"}));
  EXPECT_EQ(view["account"]["login"], ACCOUNT_LOGIN);
  EXPECT_EQ(view["auto_trade"], false);
  EXPECT_EQ(view["auto_protect"], true);
  EXPECT_EQ(view["early_exit_simulation"], true);
  EXPECT_EQ(view["auto_status"]["account_mode"], "demo");
  // Asking for a symbol also makes it the focus of the watch list, a lasting effect of what looks
  // like a read.
  EXPECT_EQ(peer.memory().watch_list.focus_symbol(), "EURUSD");
}

TEST_F(LiveViewsTest, AnEmptySymbolShowsTheDefaultAndMakesItTheFocus) {
  connect("demo");
  // Another focus is set beforehand, so the last check can pass only if the snapshot changed it.
  peer.memory().watch_list.set_focus_symbol("Boom 1000 Index");
  const ordered_json view = api.snapshot();
  std::string expected;
  {
    // The gateway belongs to the state the peer's lock guards; the scope keeps the lock for this
    // one read.
    std::lock_guard guard(peer.lock());
    expected = peer.gateway()->default_symbol();
  }
  // Without this, two empty strings would compare equal below and the test would prove nothing.
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(view["symbol"], expected);
  EXPECT_EQ(peer.memory().watch_list.focus_symbol(), expected);
}

TEST_F(LiveViewsTest, TheMessageLogIsHandedOverOnce) {
  connect("demo");
  // Fixing the clock makes the written times exact: the first line is stamped 12:00:00 and the
  // second 2.5 seconds later. The 60 seconds added before the snapshot must show in neither.
  clock->set_utc(platform::UtcTime{std::chrono::seconds{1767614400}});
  peer.logs().add(LogKind::order, "premiere");
  clock->advance(2.5);
  peer.logs().add(gateway::position_line(LogKind::protection, "deuxieme", 42,
                                         gateway::PositionEvent::stop_placed, "SL urgence", 99.5));
  clock->advance(60);
  const ordered_json view = api.snapshot();
  EXPECT_EQ(view["logs"], (ordered_json{"premiere", "deuxieme"}));
  // Beside the texts, in the same order, what each line is about and when it was written (not when
  // the page drained it): the page reads these.
  EXPECT_EQ(
      view["log_entries"],
      ordered_json::parse(
          R"([{"kind":"order","text":"premiere","time":"2026-01-05T12:00:00Z","ticket":null,"event":null,"label":"","stop":null,"decision":null,"terminal_words":null},
              {"kind":"protection","text":"deuxieme","time":"2026-01-05T12:00:02.500000Z","ticket":42,"event":"stop","label":"SL urgence","stop":99.5,"decision":null,"terminal_words":null}])"));
  peer.logs().add(LogKind::automatic_state, "troisieme");
  EXPECT_EQ(api.snapshot()["logs"], (ordered_json{"troisieme"}));
  // A drained log gives an empty array, not null, so a reader can loop over it without a check.
  EXPECT_EQ(api.snapshot()["logs"], ordered_json::array());
}

TEST_F(LiveViewsTest, WithoutWorkersTheSnapshotRunsTheProtectionPassFirst) {
  connect("demo");
  api.protection_messages = {"SL deplace EURUSD"};
  // This line is queued before the snapshot, yet the protection pass puts its own message ahead of
  // it.
  peer.logs().add(LogKind::order, "ancienne ligne");
  EXPECT_EQ(api.snapshot()["logs"], (ordered_json{"SL deplace EURUSD", "ancienne ligne"}));
  EXPECT_EQ(api.protection_passes, 1);

  // With protection switched off the pass is skipped: no new message appears and the count stays
  // at 1.
  peer.auto_mode().auto_protect = false;
  EXPECT_EQ(api.snapshot()["logs"], ordered_json::array());
  EXPECT_EQ(api.protection_passes, 1);
}

TEST_F(LiveViewsTest, AFailingProtectionPassBecomesALineAndTheViewIsStillShown) {
  connect("demo");
  // The exception's text is kept behind a prefix as a log line, and the rest of the snapshot is
  // still built.
  api.on_protection = [] { throw std::runtime_error("prix indisponible"); };
  const ordered_json view = api.snapshot();
  EXPECT_EQ(view["connected"], true);
  EXPECT_EQ(view["logs"], (ordered_json{"Protection AUTO: prix indisponible"}));
}

TEST_F(LiveViewsTest, AFailingTerminalFailsTheSnapshotAndKeepsTheLogQueued) {
  connect("demo");
  peer.logs().add(LogKind::order, "en attente");
  fake->set_fault(FakeOperation::account_info, FakeFault::absent);
  // No link state has been set here, so the failed account read reaches the caller as an
  // exception. The queued line must survive it, or it would be lost with an answer that was never
  // delivered. The check uses lines(), which does not drain.
  EXPECT_THROW(api.snapshot(), std::exception);
  EXPECT_EQ(peer.logs().lines(), std::vector<std::string>{"en attente"});
}

// While the link is down every read fails: both views say so with the link's state, and the
// snapshot hands over the log with the loss's line, instead of failing.
TEST_F(LiveViewsTest, ALostLinkAnswersStaleWithItsStateInsteadOfFailing) {
  connect("demo");
  peer.logs().add(LogKind::order, "en attente");
  fake->set_fault(FakeOperation::account_info, FakeFault::absent);
  // The account fault is the same as in the test above; the link state set here is what turns the
  // exception into a stale answer.
  terminal::LinkState link;
  link.condition = terminal::LinkCondition::reconnecting;
  link.attempts = 2;
  link.last_error = {-32010, "lien MT5 injoignable"};
  fake->set_link_state(link);

  // Live metrics goes first and carries no log, so the waiting line is still there for the
  // snapshot.
  const ordered_json metrics = api.live_metrics();
  EXPECT_EQ(keys_of(metrics), (std::vector<std::string>{"connected", "stale", "link"}));
  EXPECT_EQ(metrics["connected"], true);
  EXPECT_EQ(metrics["link"]["condition"], "reconnecting");
  const ordered_json view = api.snapshot();
  EXPECT_EQ(keys_of(view), (std::vector<std::string>{"connected", "stale", "logs", "log_entries", "link"}));
  EXPECT_EQ(view["stale"], true);
  EXPECT_EQ(view["link"]["attempts"], 2);
  // Two lines although both views met the outage: the one already queued and a single one for the
  // loss.
  ASSERT_EQ(view["logs"].size(), 2U);
  EXPECT_EQ(view["logs"][0], "en attente");
  EXPECT_EQ(view["log_entries"][1]["kind"], "connection");

  // Back: the views read the account again.
  link.condition = terminal::LinkCondition::attached;
  link.reconnections = 1;
  fake->set_link_state(link);
  // The fault is lifted along with the link state, since the account read has to work again for
  // the balance to come back.
  fake->set_fault(FakeOperation::account_info, FakeFault::none);
  EXPECT_EQ(api.live_metrics()["balance"], 10000.0);
  EXPECT_EQ(api.snapshot()["link"]["condition"], "attached");
}

TEST_F(LiveViewsTest, MarginLevelPrefersTheTerminalsFigureAboveZero) {
  // In the first row the formula would give 500, so 250 proves that the terminal's figure wins.
  // The third row would divide by zero and the fourth would give -500; both must show 0 instead.
  const struct {
    double equity;
    double margin_free;
    double reported;
    double shown;
  } cases[] = {
      {1000.0, 800.0, 250.0, 250.0},
      {1000.0, 800.0, 0.0, 500.0},  // 1000 / (1000 - 800) x 100
      {1000.0, 1000.0, 0.0, 0.0},   // no margin used
      {1000.0, 1200.0, 0.0, 0.0},   // more free margin than equity: nothing used
  };
  connect("demo");
  for (const auto& entry : cases) {
    // The account changes while connected, and both views must pick up the new figures without a
    // new connection.
    set_margin(entry.equity, entry.margin_free, entry.reported);
    EXPECT_DOUBLE_EQ(api.snapshot()["margin_level"].get<double>(), entry.shown) << entry.reported;
    EXPECT_DOUBLE_EQ(api.live_metrics()["margin_level"].get<double>(), entry.shown) << entry.reported;
  }
}

TEST_F(LiveViewsTest, LiveMetricsIsTheFastSubset) {
  // Before a connection the answer is this one key, with no zeros that could pass for real
  // figures.
  EXPECT_EQ(api.live_metrics(), (ordered_json{{"connected", false}}));
  connect("demo");
  peer.logs().add(LogKind::order, "reste en file");
  // Counted after connecting, so reads made by the connection itself do not blur the difference
  // checked below.
  const int rate_reads = fake->calls(FakeOperation::copy_rates_from_pos);
  const ordered_json metrics = api.live_metrics();
  EXPECT_EQ(keys_of(metrics), (std::vector<std::string>{"connected", "balance", "equity", "margin_free",
                                                        "margin_level", "positions"}));
  // The snapshot is taken inside this check, which is why one candle read and one protection pass
  // are expected afterwards. Live metrics, called earlier, must have added none.
  EXPECT_EQ(metrics["positions"], api.snapshot()["positions"]);
  EXPECT_EQ(fake->calls(FakeOperation::copy_rates_from_pos), rate_reads + 1);  // the snapshot's only
  EXPECT_EQ(api.protection_passes, 1);                                         // the snapshot's only
}

TEST_F(LiveViewsTest, LiveMetricsAnswersStaleWhileAnotherThreadHoldsTheLock) {
  connect("demo");
  // Two signals fix the order of the threads: held says the lock is taken, release lets it go.
  // Without the first, live metrics could run before the other thread had the lock and answer
  // normally.
  std::promise<void> held;
  std::promise<void> release;
  std::thread holder([&] {
    std::lock_guard guard(peer.lock());
    held.set_value();
    release.get_future().wait();
  });
  held.get_future().wait();
  // Waits for the operation's own lock timeout (0.2 s of real time) and gives up.
  const ordered_json metrics = api.live_metrics();
  // Released after the answer is in and joined before anything is checked, so a failed expectation
  // cannot leave the thread waiting on the lock.
  release.set_value();
  holder.join();
  // Unlike the answer for a lost link, this one has no link key.
  EXPECT_EQ(metrics, (ordered_json{{"connected", true}, {"stale", true}}));
  // The same call works once the lock is free, so the timeout leaves nothing behind.
  EXPECT_EQ(api.live_metrics()["connected"], true);
}

}  // namespace
}  // namespace kelvoran_trading::app::test
