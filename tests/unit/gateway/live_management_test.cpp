// Live position management on the scriptable terminal: what simulation and live mode journal and
// send, once each, and the failures that must leave the hard stop in place.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>

#include "platform/errors.hpp"
#include "scenario_fixture.hpp"
#include "support/failure.hpp"

namespace kelvoran_trading::gateway::test {
namespace {

using management::TradeScenario;

constexpr const char* kEurusd = "EURUSD";
// The same ticket as open_buy's default, so stored(kManagedTicket) reads the scenario that helper
// registers.
constexpr std::int64_t kManagedTicket = 901;

// Closes after the entry: flat (current R 0), up to 1.2R (break-even), through the invalidation,
// and a fall from a lower high with four falling closes (two signals below 0.5R: a reduction).
const std::vector<double> kFlat = {100.0, 100.0, 100.0};
// The last close is 2.4 above the entry; over the risk of 2 that is 1.20R.
const std::vector<double> kBreakEven = {100.5, 101.0, 101.8, 102.4};
// The last close of 97.9 is below the stop of 98: -2.1 / 2 = -1.05R.
const std::vector<double> kThroughStop = {99.5, 98.8, 97.9};
// The highs form at the closes 103 and then 102, and the fall from 102 ends back at the entry
// price, so the current R is 0.
const std::vector<double> kLowerHighAndFall = {100, 101, 103, 101, 100.5, 102, 101.5, 101, 100.5, 100.0};

class PositionManagementTest : public ScenarioTest {
 protected:
  // Live mode sends nothing while the terminal forbids trading, so trading is allowed here and the
  // one test that needs it off turns it off itself.
  PositionManagementTest() {
    fake->set_symbol_info(symbol(kEurusd, 0.01, 1.0, 0.01, 100.0, 0.01));
    terminal::Tick tick;
    tick.bid = 100.0;
    tick.ask = 100.02;
    fake->set_tick(kEurusd, tick);
    fake->set_terminal(terminal_flags(true));
  }

  // An automatic BUY at 100 with its hard stop at 98 (risk 2), registered now; the clock then moves
  // past the M1 bars of `closes`, each opening at the previous close.
  Position open_buy(const std::vector<double>& closes, std::uint64_t ticket = 901,
                    const char* name = kEurusd) {
    // Registration must come before the clock moves: the bars are laid out from this moment, so
    // all of them open at or after the entry.
    gateway.register_auto_scenario(static_cast<std::int64_t>(ticket), name, "BUY", 100.0, 98.0, 0.0, 1.0);
    const std::int64_t entry = epoch(clock->utc_now());
    std::vector<terminal::RateRow> rows;
    double open = closes.front();
    // Four closes give five rows, opening 0, 60, 120, 180 and 240 seconds after the entry.
    for (std::size_t index = 0; index <= closes.size(); ++index) {  // the last row is the bar forming
      const double close = index < closes.size() ? closes[index] : closes.back();
      terminal::RateRow row;
      row.time = entry + static_cast<std::int64_t>(index) * 60;
      row.open = open;
      row.close = close;
      // The wicks reach 0.1 beyond the body, so the best excursion is a little better than the
      // best close: 102.5 against 102.4.
      row.high = std::max(open, close) + 0.1;
      row.low = std::min(open, close) - 0.1;
      row.tick_volume = 10;
      rows.push_back(row);
      open = close;
    }
    fake->set_rates(name, terminal::TIMEFRAME_M1, rows);
    // Stops five seconds into the forming bar. Four closes advance the clock by 245 seconds, so
    // the bar opened at 240 is still open and the four before it are closed.
    clock->advance(60.0 * static_cast<double>(closes.size()) + 5.0);
    Position buy =
        position(ticket, name, MT5Gateway::AUTO_MAGIC, terminal::POSITION_TYPE_BUY, 1.0, 100.0, 98.0);
    buy.price_current = closes.back();
    // Rounding removes the binary residue of the subtraction: 102.4 gives exactly 24.0 and 97.9
    // gives -21.0.
    buy.profit = std::round((closes.back() - 100.0) * 1000.0) / 100.0;  // 10 per point, in cents
    // The position is added to the book, not put in place of it, so a test can open several; one
    // that wants a single position must clear the book first.
    fake->add_position(buy);
    return buy;
  }

  std::vector<std::string> manage(bool simulation_only = true) {
    LiveManagementOptions options;
    options.simulation_only = simulation_only;
    return gateway.manage_open_positions(options);
  }
  // Counts the journal rows of one event since the test began, so a repeated pass that journals
  // again shows up as a higher number.
  std::size_t count(const std::string& event) { return rows(event).size(); }
  std::vector<Position> books() { return fake->positions_get(terminal::PositionFilter::all()).value(); }
  std::string failure(const LiveManagementOptions& options) {
    return testing::failure([&] { gateway.manage_open_positions(options); });
  }
};

// ---- Simulation --------------------------------------------------------------------------------

TEST_F(PositionManagementTest, SimulationJournalsEachDecisionOnceAndSendsNothing) {
  // The plan holds the position but recommends a stop at the entry. That differs from the stop in
  // force, so there is something to simulate.
  open_buy(kBreakEven);
  const std::vector<std::string> first = manage();
  EXPECT_EQ(first, std::vector<std::string>{"SIMULATION #901: HOLD BREAK_EVEN a 1.20R"});
  EXPECT_TRUE(manage().empty());  // same closed bar, same plan: nothing new
  // Now 25 seconds into the forming bar: time has passed, but no further bar has closed.
  clock->advance(20.0);
  EXPECT_TRUE(manage().empty());

  EXPECT_EQ(count("POSITION_MANAGEMENT_CHECK"), 1u);
  EXPECT_EQ(count("MANAGEMENT_PLAN"), 1u);
  ASSERT_EQ(count("EARLY_EXIT_SIMULATION"), 1u);
  const auto simulated = rows("EARLY_EXIT_SIMULATION").front();
  EXPECT_EQ(simulated["action"], "HOLD");
  // The hard stop stays at 98 while 100 is only recommended, since simulation moves nothing.
  EXPECT_EQ(simulated["hard_stop"], 98.0);
  EXPECT_EQ(simulated["recommended_stop_loss"], 100.0);
  EXPECT_DOUBLE_EQ(simulated["simulated_profit"].get<double>(), 24.0);
  const auto check = rows("POSITION_MANAGEMENT_CHECK").front();
  EXPECT_DOUBLE_EQ(check["live_profit"].get<double>(), 24.0);
  EXPECT_EQ(check["simulation_only"], true);
  EXPECT_DOUBLE_EQ(check["mfe"].get<double>(), 2.5);  // highest high 102.5 since the entry
  EXPECT_TRUE(fake->sent_requests().empty());
  // Measured from the high and not from the current price: 2.5 / 2 = 1.25R, against 1.20R now.
  EXPECT_DOUBLE_EQ(stored(kManagedTicket)->mfe_r(), 1.25);  // refreshed excursions persisted
}

TEST_F(PositionManagementTest, SimulationCasesByPlan) {
  const struct {
    std::uint64_t ticket;
    std::vector<double> closes;
    std::vector<std::string> messages;
    std::optional<ManagementDecision> decision;
  } cases[] = {
      {911, kFlat, {}, {}},  // hold at the stop in force: nothing to simulate
      {912,
       kThroughStop,
       {"SIMULATION #912: CLOSE INVALIDATION_LEVEL_BROKEN a -1.05R"},
       ManagementDecision{"CLOSE", "INVALIDATION_LEVEL_BROKEN", -1.05, true}},
      {913,
       kLowerHighAndFall,
       {"SIMULATION #913: REDUCE MULTIPLE_OPPOSITE_SIGNALS a 0.00R"},
       ManagementDecision{"REDUCE", "MULTIPLE_OPPOSITE_SIGNALS", 0.0, true}},
  };
  // The book is emptied for each case but the journal is not, so the expected count is a running
  // total: 0, then 1, then 2.
  std::size_t simulated = 0;
  for (const auto& item : cases) {
    fake->set_positions({});
    open_buy(item.closes, item.ticket);
    LiveManagementOptions options;
    options.simulation_only = true;
    const std::vector<LogEntry> lines = gateway.management_log(options);
    EXPECT_EQ(texts_of(lines), item.messages) << item.ticket;
    // The page words the decision from its codes, never from the text.
    if (item.decision) {
      ASSERT_EQ(lines.size(), 1u) << item.ticket;
      ASSERT_TRUE(lines[0].decision) << item.ticket;
      EXPECT_EQ(lines[0].decision->action, item.decision->action);
      EXPECT_EQ(lines[0].decision->reason, item.decision->reason);
      // The messages show R to two decimals; the tolerance of half a hundredth accepts the
      // unrounded value behind them.
      EXPECT_NEAR(lines[0].decision->r, item.decision->r, 0.005);
      EXPECT_TRUE(lines[0].decision->simulated);
    }
    simulated += item.messages.size();
    EXPECT_EQ(count("EARLY_EXIT_SIMULATION"), simulated) << item.ticket;
  }
  EXPECT_TRUE(fake->sent_requests().empty());
}

// ---- Live mode ---------------------------------------------------------------------------------

TEST_F(PositionManagementTest, LiveBreakEvenMovesTheStopOnceAndJournalsOnce) {
  open_buy(kBreakEven);
  const std::vector<std::string> first = manage(false);
  ASSERT_EQ(first.size(), 1u);
  // rfind with position 0 matches only at the start of the text, so this checks the prefix and
  // leaves the rest of the message open.
  EXPECT_EQ(first.front().rfind("SL / TP modifies", 0), 0u) << first.front();
  EXPECT_TRUE(manage(false).empty());  // the stop already is at the entry

  ASSERT_EQ(count("STOP_MOVE_EXECUTION"), 1u);
  const auto move = rows("STOP_MOVE_EXECUTION").front();
  EXPECT_EQ(move["reason"], "BREAK_EVEN");
  EXPECT_EQ(move["old_stop_loss"], 98.0);
  EXPECT_EQ(move["new_stop_loss"], 100.0);
  EXPECT_EQ(move["ok"], true);
  // The second pass found the same bars and journaled no second check.
  EXPECT_EQ(count("POSITION_MANAGEMENT_CHECK"), 1u);
  EXPECT_EQ(count("EARLY_EXIT_SIMULATION"), 0u);
  // The stored scenario and the terminal's position must agree on the new stop.
  EXPECT_EQ(stored(kManagedTicket)->current_stop_loss(), 100.0);
  EXPECT_EQ(books().front().sl, 100.0);
}

// The last plan is served again while bars, scenario and settings stay: a change of settings alone,
// on the same bars, must still give a new plan.
TEST_F(PositionManagementTest, ChangedSettingsOnTheSameBarsGiveANewPlan) {
  // The clock does not move in this test, so only use_break_even can bring about the second plan.
  // The first two passes share one check and the changed setting adds the other, which makes the
  // two counted at the end.
  open_buy(kBreakEven);
  LiveManagementOptions options;
  options.simulation_only = false;
  options.plan.use_break_even = false;
  EXPECT_TRUE(gateway.manage_open_positions(options).empty());
  EXPECT_TRUE(gateway.manage_open_positions(options).empty());
  options.plan.use_break_even = true;
  const std::vector<std::string> moved = gateway.manage_open_positions(options);
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_EQ(moved.front().rfind("SL / TP modifies", 0), 0u) << moved.front();
  EXPECT_EQ(books().front().sl, 100.0);
  EXPECT_EQ(count("POSITION_MANAGEMENT_CHECK"), 2u);
}

TEST_F(PositionManagementTest, LiveReductionHappensOncePerReason) {
  open_buy(kLowerHighAndFall);
  EXPECT_EQ(manage(false).size(), 1u);
  EXPECT_TRUE(manage(false).empty());  // every second within the same bar: no second half
  // The price moves on, and with it the plan's current R: the same invalidation halves nothing more.
  for (const double price : {100.1, 99.9}) {
    // Starts from the position in the book, which already has the reduced volume; rebuilding it
    // with open_buy would bring back the full lot.
    Position moved = books().front();
    moved.price_current = price;
    // 5 per point instead of open_buy's 10, because half of the lot is left.
    moved.profit = (price - 100.0) * 5.0;
    fake->set_positions({moved});
    // The bar forming has run for only a few seconds, so these passes see the same closed bars and
    // differ only in price: 0.05R, then -0.05R.
    clock->advance(1.0);
    EXPECT_TRUE(manage(false).empty()) << price;
  }

  ASSERT_EQ(count("PARTIAL_CLOSE_EXECUTION"), 1u);
  EXPECT_EQ(rows("PARTIAL_CLOSE_EXECUTION").front()["requested_fraction"], 0.5);
  EXPECT_EQ(rows("PARTIAL_CLOSE_EXECUTION").front()["reason"], "MULTIPLE_OPPOSITE_SIGNALS");
  EXPECT_DOUBLE_EQ(books().front().volume.value(), 0.5);
  const auto scenario = stored(kManagedTicket);
  EXPECT_TRUE(scenario->partial_close_done());
  // A reduction leaves the scenario open with the remaining volume; only a full close ends it.
  EXPECT_EQ(scenario->status(), "OPEN");
  EXPECT_EQ(scenario->volume(), 0.5);
}

TEST_F(PositionManagementTest, LiveCloseOnInvalidation) {
  open_buy(kThroughStop);
  const std::vector<std::string> messages = manage(false);
  ASSERT_EQ(messages.size(), 1u);
  ASSERT_EQ(count("EARLY_EXIT_EXECUTION"), 1u);
  const auto executed = rows("EARLY_EXIT_EXECUTION").front();
  EXPECT_EQ(executed["reason"], "INVALIDATION_LEVEL_BROKEN");
  EXPECT_EQ(executed["ok"], true);
  // The profit is the one held before the closing order: 2.1 below the entry at 10 per point.
  EXPECT_DOUBLE_EQ(executed["profit_before"].get<double>(), -21.0);
  EXPECT_TRUE(books().empty());
  EXPECT_EQ(stored(kManagedTicket)->status(), "CLOSED");
  // The scenario keeps the plan's reason code, the same one as in the journal row.
  EXPECT_EQ(stored(kManagedTicket)->exit_reason(), "INVALIDATION_LEVEL_BROKEN");
}

TEST_F(PositionManagementTest, MissingStopIsRestoredButNeverBeyondThePrice) {
  Position bare = open_buy(kFlat);
  // A stop of 0 means that none is set, while the registered scenario still knows its hard stop of
  // 98.
  bare.sl = 0.0;
  bare.price_current = 97.5;  // already below the hard stop of 98
  fake->set_positions({bare});
  const std::string skipped =
      "Gestion #901: SL 98 du mauvais cote du prix 97.5, non envoye; hard SL conserve";
  // A BUY's stop has to lie below the price. With the price at 97.5 a stop of 98 is on the wrong
  // side, so it is reported and no request is sent.
  EXPECT_EQ(manage(false), std::vector<std::string>{skipped});
  EXPECT_TRUE(manage(false).empty());  // noted once
  EXPECT_TRUE(fake->sent_requests().empty());

  // With the price back above 98 the same stop can be placed. The earlier skip must not block this
  // later attempt.
  bare.price_current = 100.0;
  fake->set_positions({bare});
  EXPECT_EQ(manage(false).size(), 1u);
  ASSERT_EQ(count("STOP_MOVE_EXECUTION"), 1u);
  EXPECT_EQ(rows("STOP_MOVE_EXECUTION").front()["reason"], "HARD_STOP_RESTORE");
  EXPECT_EQ(books().front().sl, 98.0);
}

TEST_F(PositionManagementTest, LiveWaitsForAlgoTradingSimulationDoesNot) {
  open_buy(kBreakEven);
  fake->set_terminal(terminal_flags(false));
  // The pass ends with this single message before any position is looked at, hence no check in the
  // journal.
  EXPECT_EQ(manage(false), std::vector<std::string>{MT5Gateway::TRADING_DISABLED_MESSAGE});
  EXPECT_EQ(count("POSITION_MANAGEMENT_CHECK"), 0u);
  EXPECT_EQ(manage(true).size(), 1u);
}

// ---- Failures ----------------------------------------------------------------------------------

TEST_F(PositionManagementTest, UnansweredPositionsCloseNothingOut) {
  open_buy(kFlat);
  // An unanswered list is not an empty one. If it were read as empty, the scenario would be closed
  // out although its position may still be open.
  fake->set_fault(FakeOperation::positions_get, FakeFault::absent);
  LiveManagementOptions options;
  EXPECT_EQ(failure(options), "Positions MT5 indisponibles");
  EXPECT_EQ(stored(kManagedTicket)->status(), "OPEN");
  EXPECT_EQ(count("SCENARIO_RECONCILED_CLOSED"), 0u);
}

TEST_F(PositionManagementTest, SettingsAndEmptyBooks) {
  LiveManagementOptions options;
  options.plan.partial_close_percent = 60.0;
  EXPECT_EQ(failure(options), "partial_close_percent doit etre compris entre 30 et 50");

  // Only the scenario is registered and no position is added, so the terminal answers with an
  // empty book.
  gateway.register_auto_scenario(kManagedTicket, kEurusd, "BUY", 100.0, 98.0);
  // manage() builds fresh options, so the rejected 60 percent above does not carry over.
  EXPECT_TRUE(manage().empty());  // no managed position: scenarios of positions gone are closed out
  EXPECT_EQ(stored(kManagedTicket)->status(), "CLOSED");
  EXPECT_EQ(stored(kManagedTicket)->exit_reason(), "POSITION_NOT_OPEN");
}

TEST_F(PositionManagementTest, OnePositionFailingLeavesTheOthersManaged) {
  open_buy(kBreakEven, 902, "GBPUSD");
  // The fixture's constructor describes EURUSD only, so the second symbol needs its own record.
  fake->set_symbol_info(symbol("GBPUSD"));
  open_buy(kBreakEven);
  // This position has no registered scenario and no stop, so there is nothing from which to derive
  // its initial risk.
  Position unknown =
      position(903, kEurusd, MT5Gateway::AUTO_MAGIC, terminal::POSITION_TYPE_BUY, 1.0, 100.0, 0.0);
  fake->add_position(unknown);
  // The fault hits a single read. Ticket 902 was added first and uses it up, so 901 reads its bars
  // normally.
  fake->fail_next(FakeOperation::copy_rates_from_pos, FakeFault::failure);  // the first position's first read

  const std::vector<std::string> messages = manage();
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0], "Gestion #902: injected terminal failure: copy_rates_from_pos; hard SL conserve");
  EXPECT_EQ(messages[1], "SIMULATION #901: HOLD BREAK_EVEN a 1.20R");
  EXPECT_EQ(messages[2], "Gestion #903 indisponible: risque initial inconnu; hard SL conserve");
  // Only the failed read of 902 is journaled as an error; the unknown risk of 903 gives a message
  // but no such row.
  ASSERT_EQ(count("POSITION_MANAGEMENT_ERROR"), 1u);
  EXPECT_EQ(rows("POSITION_MANAGEMENT_ERROR").front()["hard_stop_retained"], true);
}

}  // namespace
}  // namespace kelvoran_trading::gateway::test
