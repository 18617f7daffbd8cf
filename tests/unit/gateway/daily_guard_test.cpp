#include <limits>

#include "gateway_fixture.hpp"

namespace kelvoran_trading::gateway::test {
namespace {

// Starts each test with balance and equity both at 1000, so nothing floats and 1 % of loss is
// about 10 until a test sets another account.
class DailyGuardTest : public GatewayTest {
 protected:
  DailyGuardTest() {
    fake->set_account(account(1000.0, 1000.0));
    // Epoch seconds of local midnight; tests place deals by offset, so today + 3600 is 01:00 and
    // any negative offset is yesterday.
    today = epoch(clock->local_midnight());
  }

  // An automatic position opened at `opened` and closed at `closed` with `result`.
  void auto_trade(std::uint64_t identifier, std::int64_t opened, std::int64_t closed,
                  double result) {
    // Tickets derive from the identifier (1 gives 10 and 11, 4 gives 40 and 41), so distinct
    // identifiers never collide. Only the exit carries the result.
    fake->add_deal(deal(identifier * 10, identifier, terminal::DEAL_ENTRY_IN, kAuto, opened));
    fake->add_deal(
        deal(identifier * 10 + 1, identifier, terminal::DEAL_ENTRY_OUT, kAuto, closed, result));
  }

  // Zero for attempts, wins or losses switches that limit off, so by default only the daily loss,
  // the losing run and the account checks can refuse.
  Outcome guard(double daily_loss_percent = 10.0, std::int64_t consecutive = 3,
                std::int64_t attempts = 0, std::int64_t wins = 0, std::int64_t losses = 0) {
    return gateway.risk_guard(daily_loss_percent, consecutive, attempts, wins, losses);
  }

  std::int64_t today = 0;
};

TEST_F(DailyGuardTest, DailyLossLimitCountsClosedAndFloatingResults) {
  // Balance 470 after -30 closed today, equity 460: day-start balance 500, loss so far 40.
  fake->set_account(account(470.0, 460.0));
  // The costs count as well: -25 - 3 - 1 - 1 gives the -30 closed today, and 470 - 460 adds 10
  // floating.
  auto manual_exit = deal(1, 1, terminal::DEAL_ENTRY_OUT, kManual, today + 3600, -25.0);
  manual_exit.commission = -3.0;
  manual_exit.swap = -1.0;
  manual_exit.fee = -1.0;
  fake->add_deal(manual_exit);
  // If this deal counted, the start balance would become 900 and the loss 440, and the 10 % check
  // below would refuse.
  fake->add_deal(deal(2, 2, terminal::DEAL_ENTRY_OUT, kManual, today - 60, -400.0));  // yesterday

  EXPECT_EQ(guard(3.0), (Outcome{false, "Limite de perte journaliere atteinte", RefusalReason::daily_loss}));
  // 10 % of 500 allows 50, above the 40 lost. A dash stands for a limit that is off, and the
  // manual deals leave both counters at 0.
  EXPECT_EQ(guard(10.0), (Outcome{true, "Risque autorise - 0/- gains | 0/- tentatives"}));
  // The boundary itself refuses: 8 % of 500 is exactly the 40 lost.
  EXPECT_EQ(guard(8.0).message, "Limite de perte journaliere atteinte");
}

TEST_F(DailyGuardTest, ManualLossesDoNotCountForTheAutomaticCounters) {
  for (std::uint64_t ticket = 1; ticket <= 3; ++ticket) {
    fake->add_deal(deal(ticket * 10, ticket, terminal::DEAL_ENTRY_IN, kManual, today + 60));
    fake->add_deal(
        deal(ticket * 10 + 1, ticket, terminal::DEAL_ENTRY_OUT, kManual, today + 120, -1.0));
  }
  // Three losses would trip both the run limit of 3 and the loss limit of 1 if manual deals were
  // counted.
  EXPECT_TRUE(guard(10.0, 3, 0, 0, 1).accepted);
}

TEST_F(DailyGuardTest, ConsecutiveLossesFollowExitTimes) {
  // Terminal order differs from exit order: exits at 3h (loss), 1h (loss), 2h (loss).
  auto_trade(1, today + 60, today + 3 * 3600, -5.0);
  // All entries share one time, so only the exit times can order the trades.
  auto_trade(2, today + 60, today + 1 * 3600, -5.0);
  auto_trade(3, today + 60, today + 2 * 3600, -5.0);
  EXPECT_EQ(guard(), (Outcome{false, "3 pertes consecutives: AUTO TRADE suspendu",
                              RefusalReason::consecutive_losses}));

  // A win exiting at 1.5h breaks the run: 1h loss, 1.5h win, 2h loss, 3h loss.
  auto_trade(4, today + 60, today + 5400, 8.0);
  // The verdict above cached the history; five seconds later it is read again and the fourth trade
  // is seen. The latest run is then two losses, under the limit of 3.
  clock->advance(5.0);
  const Outcome outcome = guard();
  EXPECT_TRUE(outcome.accepted) << outcome.message;
  EXPECT_EQ(outcome.message, "Risque autorise - 1/- gains | 4/- tentatives");
}

TEST_F(DailyGuardTest, PositionOpenedYesterdayAndClosedTodayIsALossButNoEntry) {
  auto_trade(1, today - 7200, today + 600, -12.0);
  const auto deals = fake->deals();
  const DailyAutoStatistics statistics =
      gateway._daily_auto_statistics(deals, clock->local_midnight());
  // The first number counts entries made today, the third losing positions, and the list holds the
  // net result of each position finished today.
  EXPECT_EQ(statistics, (DailyAutoStatistics{0, 0, 1, {-12.0}}));
  EXPECT_EQ(guard(10.0, 3, 0, 0, 1),
            (Outcome{false, "Limite de 1 pertes AUTO atteinte aujourd'hui - protection active",
                     RefusalReason::daily_auto_losses}));
}

TEST_F(DailyGuardTest, PositionClosedYesterdayIsNoOutcomeToday) {
  // Closed one minute before midnight: across midnight it leaves today's counters.
  auto_trade(1, today - 7200, today - 60, -12.0);
  EXPECT_EQ(gateway._daily_auto_statistics(fake->deals(), clock->local_midnight()),
            (DailyAutoStatistics{0, 0, 0, {}}));
}

TEST_F(DailyGuardTest, PartialCloseOfAnOpenPositionChangesNoCounter) {
  fake->add_deal(deal(10, 1, terminal::DEAL_ENTRY_IN, kAuto, today + 60));
  fake->add_deal(deal(11, 1, terminal::DEAL_ENTRY_OUT, kAuto, today + 120, -3.0));
  auto open = position(1, "EURUSD", kAuto);
  // While the position is listed as open, its -3.0 exit is only a partial close and yields no
  // outcome.
  fake->set_positions({open});
  EXPECT_EQ(gateway._daily_auto_statistics(fake->deals(), clock->local_midnight()),
            (DailyAutoStatistics{1, 0, 0, {}}));

  // Once the rest is closed, the two exits form one outcome.
  fake->set_positions({});
  // Exits are summed per position: -3.0 + 1.0 = -2.0 is one loss, not a loss and a win.
  fake->add_deal(deal(12, 1, terminal::DEAL_ENTRY_OUT, kAuto, today + 180, 1.0));
  EXPECT_EQ(gateway._daily_auto_statistics(fake->deals(), clock->local_midnight()),
            (DailyAutoStatistics{1, 0, 1, {-2.0}}));
}

TEST_F(DailyGuardTest, UnreadablePositionsKeepEveryExitOpenButCountEntries) {
  auto_trade(1, today + 60, today + 120, -3.0);
  // When the read fails, nobody can tell which positions are finished, so no outcome is counted.
  // Entries need only the deals and still count.
  fake->set_fault(FakeOperation::positions_get, FakeFault::failure);
  EXPECT_EQ(gateway._daily_auto_statistics(fake->deals(), clock->local_midnight()),
            (DailyAutoStatistics{1, 0, 0, {}}));
  // An absent list is taken as empty here, whereas day_trades returns no result at all for it.
  fake->set_fault(FakeOperation::positions_get, FakeFault::absent);  // absent: none open
  EXPECT_EQ(gateway._daily_auto_statistics(fake->deals(), clock->local_midnight()),
            (DailyAutoStatistics{1, 0, 1, {-3.0}}));
}

TEST_F(DailyGuardTest, OpenPositionIsMatchedByIdentifierOrTicket) {
  auto_trade(1, today + 60, today + 120, -3.0);
  auto open = position(1, "EURUSD", kAuto);
  open.identifier = 0;  // falls back to the ticket
  fake->set_positions({open});
  EXPECT_TRUE(
      gateway._daily_auto_statistics(fake->deals(), clock->local_midnight()).outcomes.empty());
}

TEST_F(DailyGuardTest, WinTargetAttemptCapAndMarginFloor) {
  auto_trade(1, today + 60, today + 120, 4.0);
  auto_trade(2, today + 60, today + 180, 6.0);
  EXPECT_EQ(guard(10.0, 3, 0, 2, 0),
            (Outcome{false, "Objectif de 2 positions AUTO gagnantes atteint aujourd'hui - protection active",
                     RefusalReason::daily_win_target}));
  // Two wins stay under the target of 3, so the cap of 2 attempts is what refuses.
  EXPECT_EQ(guard(10.0, 3, 2, 3, 0),
            (Outcome{false, "Plafond de 2 tentatives AUTO atteint aujourd'hui - protection active",
                     RefusalReason::daily_attempts}));
  EXPECT_EQ(guard(10.0, 3, 5, 3, 0),
            (Outcome{true, "Risque autorise - 2/3 gains | 2/5 tentatives"}));

  auto low_margin = account(1000.0, 1000.0);
  low_margin.margin_level = 150.0;
  fake->set_account(low_margin);
  EXPECT_EQ(guard().message,
            "Niveau de marge 150.0% inferieur au minimum de securite 200%: nouvelles entrees en "
            "pause, protection active");
  // An unset level must not be read as zero, which would fall below the 200 % floor and block
  // entries.
  low_margin.margin_level.reset();  // missing counts as no margin in use
  fake->set_account(low_margin);
  EXPECT_TRUE(guard().accepted);
}

TEST_F(DailyGuardTest, InvalidSettingsAndMissingAccount) {
  struct Case {
    double percent;
    // Zero is invalid only for the consecutive limit; for the other three it means no limit, so
    // their first invalid low value is -1.
    std::int64_t consecutive, attempts, wins, losses;
    const char* message;
    RefusalReason reason = RefusalReason::money_management_invalid;
  };
  // NaN compares false with every bound, so a plain "too low or too high" check would let it
  // through.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // An invalid loss limit is a daily-loss refusal: the pause lasts until the next trading day.
  const Case cases[] = {
      {0.05, 3, 0, 0, 0, "Limite de perte journaliere invalide", RefusalReason::daily_loss},
      {20.5, 3, 0, 0, 0, "Limite de perte journaliere invalide", RefusalReason::daily_loss},
      {nan, 3, 0, 0, 0, "Limite de perte journaliere invalide", RefusalReason::daily_loss},
      {3.0, 0, 0, 0, 0, "Parametres de money management invalides"},
      {3.0, 1000001, 0, 0, 0, "Parametres de money management invalides"},
      {3.0, 3, -1, 0, 0, "Parametres de money management invalides"},
      {3.0, 3, 0, 1000001, 0, "Parametres de money management invalides"},
      {3.0, 3, 0, 0, -1, "Parametres de money management invalides"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(gateway.risk_guard(c.percent, c.consecutive, c.attempts, c.wins, c.losses),
              (Outcome{false, c.message, c.reason}));
  }
  // The upper bounds themselves are valid: 20 % and 1000000.
  EXPECT_TRUE(guard(20.0, 1000000, 1000000, 1000000, 1000000).accepted);
  fake->set_account(std::nullopt);
  EXPECT_EQ(guard(), (Outcome{false, "Compte indisponible", RefusalReason::account_unavailable}));
}

// A stop that closes a losing position moves the balance at once, but its deal is not in a history
// read a second earlier: that loss must not drop out of both the closed and the floating result.
TEST_F(DailyGuardTest, ALossClosedWithinTheCacheWindowCountsAtOnce) {
  fake->add_deal(deal(10, 1, terminal::DEAL_ENTRY_IN, kAuto, today + 60));
  // 5 % of 1000 allows 50, so 45 floating still passes.
  fake->set_account(account(1000.0, 955.0));  // 45 floating on the open position
  EXPECT_TRUE(guard(5.0).accepted);

  // One second is inside the five for which an unchanged account reuses the history.
  clock->advance(1.0);
  fake->add_deal(deal(11, 1, terminal::DEAL_ENTRY_OUT, kAuto, today + 3600, -52.0));
  // With the new deal the day started at 948 + 52 = 1000 and 52 exceeds the 50 allowed. With the
  // old history nothing would be closed or floating, and the loss would read as 0.
  fake->set_account(account(948.0, 948.0));
  EXPECT_EQ(guard(5.0), (Outcome{false, "Limite de perte journaliere atteinte", RefusalReason::daily_loss}));
}

TEST_F(DailyGuardTest, HistoryIsReadOncePerFiveSecondsAndAgainAfterMidnight) {
  const auto midnight = clock->local_midnight();
  guard();
  // The 30 earlier days, then today's deals.
  ASSERT_EQ(fake->deal_range_queries().size(), 2u);
  EXPECT_EQ(fake->deal_range_queries()[0].from, midnight - std::chrono::days{30});
  EXPECT_EQ(fake->deal_range_queries()[0].to, midnight);
  EXPECT_EQ(fake->deal_range_queries()[1].from, midnight);
  EXPECT_EQ(fake->deal_range_queries()[1].to, clock->utc_now());

  clock->advance(2.0);
  guard();
  EXPECT_EQ(fake->calls(FakeOperation::history_deals_get), 2);
  // A refresh reads today's deals only: the earlier days do not change.
  clock->advance(3.0);
  guard();
  ASSERT_EQ(fake->calls(FakeOperation::history_deals_get), 3);
  EXPECT_EQ(fake->deal_range_queries()[2].from, midnight);

  // Just past midnight the day start changes: read both again although the cache is fresh.
  clock->set_utc(midnight + std::chrono::days{1} + std::chrono::seconds{1});
  guard();
  ASSERT_EQ(fake->calls(FakeOperation::history_deals_get), 5);
  EXPECT_EQ(fake->deal_range_queries()[3].from, midnight + std::chrono::days{1} - std::chrono::days{30});
}

// Stops may have been hit while the link was down: once it is back, the kept history is read afresh.
TEST_F(DailyGuardTest, AReconnectionReadsTheHistoryAgain) {
  terminal::LinkState link;
  link.condition = terminal::LinkCondition::attached;
  fake->set_link_state(link);
  EXPECT_EQ(gateway.link_state()->reconnections, 0u);
  guard();
  ASSERT_EQ(fake->calls(FakeOperation::history_deals_get), 2);

  clock->advance(1.0);
  gateway.link_state();  // no reconnection: the history kept for five seconds serves
  fake->add_deal(deal(11, 1, terminal::DEAL_ENTRY_OUT, kAuto, epoch(clock->utc_now()), -52.0));
  guard();
  EXPECT_EQ(fake->calls(FakeOperation::history_deals_get), 2);

  link.reconnections = 1;
  fake->set_link_state(link);
  gateway.link_state();
  guard();
  EXPECT_EQ(fake->calls(FakeOperation::history_deals_get), 4);
  gateway.link_state();  // the same count: nothing read again
  guard();
  EXPECT_EQ(fake->calls(FakeOperation::history_deals_get), 4);
}

// The two reads overlap at midnight, and a deal without a time is in both: each deal counts once.
TEST_F(DailyGuardTest, DealsAtMidnightAndUndatedDealsCountOnce) {
  auto at_midnight = deal(1, 1, terminal::DEAL_ENTRY_OUT, kManual, today, -30.0);
  auto undated = deal(2, 2, terminal::DEAL_ENTRY_OUT, kManual, today, -30.0);
  undated.time.reset();
  undated.time_msc.reset();
  fake->add_deal(at_midnight);
  fake->add_deal(undated);
  fake->set_account(account(940.0, 940.0));  // day start 1000, 60 lost
  EXPECT_TRUE(guard(7.0).accepted);
  EXPECT_EQ(guard(6.0).message, "Limite de perte journaliere atteinte");
}

TEST_F(DailyGuardTest, AbsentHistoryPausesEntriesAndKeepsTheCache) {
  fake->fail_next(FakeOperation::history_deals_get, FakeFault::absent);
  EXPECT_EQ(guard(), (Outcome{false,
                              "Historique MT5 indisponible: nouvelles entrees en pause, protection "
                              "active",
                              RefusalReason::history_unavailable}));
  // The fault hits one call only, and the clock has not moved: an absent answer is not cached, so
  // the next verdict reads again and succeeds.
  EXPECT_TRUE(guard().accepted);
  // Lets the cached history expire; otherwise it could answer and the fault armed next would not
  // be reached.
  clock->advance(6.0);
  fake->fail_next(FakeOperation::history_deals_get, FakeFault::absent);
  // Null even though an older history was read: expired deals never stand in for an absent answer
  // here.
  EXPECT_EQ(gateway._fetch_daily_deals(clock->local_midnight(), clock->utc_now(), 1000.0), nullptr);
}

TEST(DealRecords, NetResultAndIdentifier) {
  terminal::Deal deal;
  deal.ticket = 7;
  EXPECT_EQ(MT5Gateway::_deal_net(deal), 0.0);
  // The identifier is the position id, else the order, else the ticket; zero counts as missing,
  // just like an unset field.
  EXPECT_EQ(MT5Gateway::_deal_identifier(deal), 7u);
  deal.order = 0;
  deal.position_id = 0;
  EXPECT_EQ(MT5Gateway::_deal_identifier(deal), 7u);
  deal.order = 5;
  EXPECT_EQ(MT5Gateway::_deal_identifier(deal), 5u);
  deal.position_id = 3;
  EXPECT_EQ(MT5Gateway::_deal_identifier(deal), 3u);
  deal.profit = 10.0;
  deal.commission = -1.0;
  deal.swap = -0.5;
  deal.fee = -0.25;
  // 10 - 1 - 0.5 - 0.25 = 8.25: costs are stored as negative amounts and simply added.
  EXPECT_DOUBLE_EQ(MT5Gateway::_deal_net(deal), 8.25);
}

}  // namespace
}  // namespace kelvoran_trading::gateway::test
