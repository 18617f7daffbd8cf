// Closing positions through the MT5 gateway on the scriptable terminal: the checks, the attempts,
// the confirmation reads, and what a failed read must never be taken for.
#include <functional>
#include <limits>

#include "gateway_fixture.hpp"

namespace kelvoran_trading::gateway::test {
namespace {

using testing::SendEffects;

// The expected messages spell this number out as #7001, so changing it means changing them too.
constexpr std::uint64_t kTicket = 7001;

// The parentheses matter: they ask for `count` copies of `seconds`, whereas braces would be read
// as a list of two elements.
std::vector<double> pauses(double seconds, int count) { return std::vector<double>(count, seconds); }

// Every test starts with one open position that can be closed: a quoted price, lot limits that fit
// and, unless a test scripts otherwise, a terminal that applies what it is sent.
class ClosingTest : public GatewayTest {
 protected:
  ClosingTest() {
    set_lots(0.01, 0.01);
    terminal::Tick tick;
    tick.bid = 1000.0;
    tick.ask = 1001.0;
    fake->set_tick(kName, tick);
    // Failed calls carry no reason of their own; the gateway asks for the last error, which is why
    // the expected messages end in "Timeout (code -1)".
    fake->set_last_error({terminal::RES_E_FAIL, "Timeout"});
    open_position();
  }

  // Replaces the symbol's smallest volume and volume step; the largest stays 100. Both FOK and IOC
  // filling are offered, so a test can see which of them the gateway picks.
  void set_lots(double minimum, double step) {
    auto info = symbol(kName, 0.01, 1.0, minimum, 100.0, step);
    info.filling_mode = terminal::SYMBOL_FILLING_FOK | terminal::SYMBOL_FILLING_IOC;
    fake->set_symbol_info(info);
  }

  // An automatic buy of `volume` lots, 5.0 in profit, with its hard stop at 990.
  Position open_position(double volume = 1.0, std::optional<std::int64_t> magic = kAuto) {
    Position buy = position(kTicket, kName, 0, terminal::POSITION_TYPE_BUY, volume, 995.0, 990.0);
    // Set apart from the call above so that std::nullopt yields a position with no magic number at
    // all, a case the refusal table needs.
    buy.magic = magic;
    buy.price_current = 1000.0;
    buy.profit = 5.0;
    // Replaces the whole list, so calling this again restores a position that an earlier close
    // removed. The returned copy lets a test alter a field and put the position back, or script it
    // for a later read.
    fake->set_positions({buy});
    return buy;
  }

  // Counts over the whole test, across all gateways that share the fake terminal. Tests that loop
  // over cases must expect zero throughout or compare with an earlier count.
  std::size_t sends() const { return fake->sent_requests().size(); }
};

TEST_F(ClosingTest, FullCloseIsConfirmedOnceThePositionIsGone) {
  EXPECT_EQ(gateway.close_position(kTicket),
            (Outcome{true, "Fermeture #7001 confirmee - code MT5 10009: Request executed"}));
  ASSERT_EQ(sends(), 1u);
  const terminal::TradeRequest request = fake->sent_requests().front();
  EXPECT_EQ(request.action, terminal::TRADE_ACTION_DEAL);
  EXPECT_EQ(request.symbol, kName);
  EXPECT_EQ(request.volume, 1.0);
  EXPECT_EQ(request.type, terminal::ORDER_TYPE_SELL);
  EXPECT_EQ(request.position, kTicket);
  EXPECT_EQ(request.price, 1000.0);  // the bid closes a buy
  EXPECT_EQ(request.deviation, 30);
  EXPECT_EQ(request.magic, kAuto);  // the position's own magic number
  EXPECT_EQ(request.comment, "Kelvoran manual close");
  EXPECT_EQ(request.type_time, terminal::ORDER_TIME_GTC);
  EXPECT_EQ(request.type_filling, terminal::ORDER_FILLING_IOC);
  EXPECT_FALSE(request.sl.has_value());  // the hard stop is never touched
  EXPECT_EQ(fake->checked_requests().size(), 1u);
  EXPECT_TRUE(fake->positions().empty());
  // No pause at all: the first confirmation read already finds the position gone, and pauses only
  // follow a read that settles nothing.
  EXPECT_TRUE(clock->sleeps().empty());
}

// The prefix "Kelvoran " takes 9 characters and leaves 22 for the reason, so the 25 letters of
// MULTIPLE_OPPOSITE_SIGNALS lose their last three. A reason the gateway does not recognise is
// labelled as a manual close.
TEST_F(ClosingTest, CommentNamesTheReasonOfAnAutomaticCloseInAtMost31Characters) {
  const std::pair<const char*, const char*> cases[] = {
      {"manual", "Kelvoran manual close"},
      {"anything else", "Kelvoran manual close"},
      {"profit-protection", "Kelvoran profit-protection"},
      {"MULTIPLE_OPPOSITE_SIGNALS", "Kelvoran MULTIPLE_OPPOSITE_SIGN"},
  };
  for (const auto& [reason, comment] : cases) {
    // Each accepted close empties the books, so the next reason needs a position again.
    open_position();
    EXPECT_TRUE(gateway.close_position(kTicket, reason).accepted) << reason;
    EXPECT_EQ(fake->sent_requests().back().comment, comment);
  }
}

// Success is judged by the volume read back, 1.0 - 0.4 = 0.6, since the position itself stays
// listed. Its stop must still be at 990 for the remainder.
TEST_F(ClosingTest, PartialCloseIsConfirmedByTheReducedVolume) {
  EXPECT_EQ(gateway.close_position(kTicket, "PARTIAL_CLOSE", 0.4),
            (Outcome{true, "Fermeture partielle #7001 confirmee; volume restant 0.6"}));
  EXPECT_EQ(fake->sent_requests().at(0).volume, 0.4);
  EXPECT_EQ(fake->sent_requests().at(0).comment, "Kelvoran PARTIAL_CLOSE");
  EXPECT_EQ(fake->positions().at(0).volume, 0.6);
  EXPECT_EQ(fake->positions().at(0).sl, 990.0);
}

// With a step of 0.01, a position of 1.005 splits into 1.00 on the grid and a rest of 0.005. What
// happens to the rest depends on the minimum: 0.005 is too small to stand alone under 0.01 but
// large enough under 0.001.
TEST_F(ClosingTest, OffGridVolumes) {
  struct Case {
    double minimum;
    double sent_volume;
    Outcome expected;
  };
  const Case cases[] = {
      // The off-grid rest is under the minimum: the whole volume goes.
      {0.01, 1.005, {true, "Fermeture #7001 confirmee - code MT5 10009: Request executed"}},
      // The rest is a valid position of its own: only the on-grid part goes.
      {0.001, 1.0, {true, "Fermeture partielle #7001 confirmee; volume restant 0.005"}},
  };
  for (const auto& test_case : cases) {
    set_lots(test_case.minimum, 0.01);
    open_position(1.005);
    EXPECT_EQ(gateway.close_position(kTicket), test_case.expected);
    EXPECT_DOUBLE_EQ(*fake->sent_requests().back().volume, test_case.sent_volume);
  }
}

// Each row breaks one rule and names the message it must produce. Nothing may reach the terminal,
// so the send count stays at zero through the whole table.
TEST_F(ClosingTest, ChecksBeforeSendingRefuseInOrder) {
  struct Case {
    const char* why;
    std::function<void()> setup;
    std::int64_t ticket;
    const char* reason;
    std::optional<double> volume;
    int max_retries;
    std::string message;
  };
  // Comparisons with NaN are false, so a range test written as "too small or too large" would let
  // it through; it has to be refused explicitly.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const auto foreign = [&] { open_position(1.0, 42); };
  // Two retries is the upper limit, so 3 is refused as is -1. In the last two rows the minimum is
  // 0.5: closing 0.6 of 1.0 would leave only 0.4, while closing 0.3 would leave enough but is
  // itself too small to send.
  const Case cases[] = {
      {"ticket", [] {}, 0, "manual", std::nullopt, 2, "Ticket ou nombre de tentatives invalide"},
      {"too many retries", [] {}, 7001, "manual", std::nullopt, 3, "Ticket ou nombre de tentatives invalide"},
      {"negative retries", [] {}, 7001, "manual", std::nullopt, -1,
       "Ticket ou nombre de tentatives invalide"},
      {"algo trading off", [&] { fake->set_terminal(terminal_flags(false)); }, 7001, "manual", std::nullopt,
       2, "Activez le bouton Algo Trading dans MT5"},
      {"unknown ticket", [] {}, 7002, "manual", std::nullopt, 2, "Position introuvable ou deja fermee"},
      {"foreign position, automatic reason", foreign, 7001, "OPPOSITE_BOS", std::nullopt, 2,
       "Sortie automatique refusee: position non ouverte par Kelvoran"},
      {"position without magic, automatic reason", [&] { open_position(1.0, std::nullopt); }, 7001,
       "EARLY_EXIT", std::nullopt, 2, "Sortie automatique refusee: position non ouverte par Kelvoran"},
      {"profit protection without profit",
       [&] {
         Position flat = open_position();
         // Zero is not a gain: profit protection needs a result strictly above it.
         flat.profit = 0.0;
         fake->set_positions({flat});
       },
       7001, "profit-protection", std::nullopt, 2, "Sortie gain refusee: la position n'est plus en gain"},
      {"profit protection whose swap turns the gain into a loss",
       [&] {
         Position costly = open_position();
         // The profit alone looks positive, but with the swap the result is 3.0 - 4.0 = -1.0, and
         // it is this net figure that decides.
         costly.profit = 3.0;
         costly.swap = -4.0;
         fake->set_positions({costly});
       },
       7001, "profit-protection", std::nullopt, 2, "Sortie gain refusee: la position n'est plus en gain"},
      {"no volume left", [&] { open_position(0.0); }, 7001, "manual", std::nullopt, 2,
       "Volume restant invalide"},
      {"more than the position", [] {}, 7001, "PARTIAL_CLOSE", 1.5, 2, "Volume de fermeture invalide"},
      {"zero volume", [] {}, 7001, "PARTIAL_CLOSE", 0.0, 2, "Volume de fermeture invalide"},
      {"not a number", [] {}, 7001, "PARTIAL_CLOSE", nan, 2, "Volume de fermeture invalide"},
      {"partial leaving less than the minimum", [&] { set_lots(0.5, 0.1); }, 7001, "PARTIAL_CLOSE", 0.6, 2,
       "Fermeture partielle impossible: volume restant sous le minimum broker"},
      {"partial under the minimum", [&] { set_lots(0.5, 0.1); }, 7001, "PARTIAL_CLOSE", 0.3, 2,
       "Volume de fermeture inferieur au minimum broker"},
  };
  for (const auto& test_case : cases) {
    SCOPED_TRACE(test_case.why);
    // The defaults are restored before each setup, as a row may have switched trading off, changed
    // the lot limits or replaced the position.
    fake->set_terminal(terminal_flags(true));
    set_lots(0.01, 0.01);
    open_position();
    test_case.setup();
    // A gateway remembers failures and pending closes per ticket, so a new one for each row keeps
    // the rows independent.
    MT5Gateway fresh(fake, clock);
    EXPECT_EQ(
        fresh.close_position(test_case.ticket, test_case.reason, test_case.volume, test_case.max_retries),
        (Outcome{false, test_case.message}));
    EXPECT_EQ(sends(), 0u);
  }
  // What an automatic reason may not close, the user may.
  for (const auto& setup : std::vector<std::function<void()>>{foreign, [&] {
                                                                Position flat = open_position();
                                                                flat.profit = -3.0;
                                                                fake->set_positions({flat});
                                                              }}) {
    // Each setup opens the position anew, since the first accepted close removes it. The lot
    // limits of the table's last row still hold here, and a close of the whole 1.0 satisfies them.
    setup();
    EXPECT_TRUE(gateway.close_position(kTicket, "manual").accepted);
  }
}

// An accepted order is no proof of a close. Until it is confirmed the result is a failure, and a
// second order for the same ticket is held back because the first may still be executed.
TEST_F(ClosingTest, UnconfirmedCloseKeepsTheStopAndBlocksNewClosesForTwoSeconds) {
  fake->set_send_effects(SendEffects::none);  // accepted, yet the position stays listed
  EXPECT_EQ(
      gateway.close_position(kTicket),
      (Outcome{false, "Ordre de fermeture #7001 accepte mais execution non confirmee; hard SL conserve"}));
  EXPECT_EQ(sends(), 1u);  // never sent again in the same call
  // Five confirmation reads with a pause after each, about a quarter of a second in all, before
  // the gateway gives up.
  EXPECT_EQ(clock->sleeps(), pauses(0.05, 5));

  // The counts are taken now to show below how far each blocked call gets.
  const int reads = fake->calls(FakeOperation::positions_get);
  const int flags = fake->calls(FakeOperation::terminal_info);
  clock->advance(1.99);
  for (const char* reason : {"manual", "EARLY_EXIT"}) {
    EXPECT_EQ(gateway.close_position(kTicket, reason),
              (Outcome{false, "Fermeture #7001 deja en cours de confirmation"}));
  }
  // The block answers before the position is read, yet after the trading permission check, which
  // accounts for one terminal read for each of the two refused calls.
  EXPECT_EQ(fake->calls(FakeOperation::positions_get), reads);
  EXPECT_EQ(fake->calls(FakeOperation::terminal_info), flags + 2);

  // This brings the wait to the full two seconds, where the block ends. The terminal applies
  // orders again, so the new close can be confirmed.
  clock->advance(0.01);
  fake->set_send_effects(SendEffects::applied);
  EXPECT_EQ(gateway.close_position(kTicket, "EARLY_EXIT"),
            (Outcome{true, "Fermeture #7001 confirmee - code MT5 10009: Request executed"}));
}

TEST_F(ClosingTest, FailedAttemptsAreRetriedThenSuspendAutomaticClosesOnly) {
  terminal::SendResult requote;
  requote.retcode = terminal::TRADE_RETCODE_REQUOTE;
  requote.comment = "Requote";
  // One requote for each permitted attempt: the first try plus the default two retries.
  for (int attempt = 0; attempt < 3; ++attempt) fake->queue_send_result(requote);
  EXPECT_EQ(gateway.close_position(kTicket, "EARLY_EXIT"),
            (Outcome{false,
                     "Fermeture refusee: code 10004 - Requote; hard SL conserve apres 3 "
                     "tentatives"}));
  EXPECT_EQ(sends(), 3u);
  // The pause grows from one attempt to the next, and none follows the last, where there is
  // nothing left to wait for.
  EXPECT_EQ(clock->sleeps(), (std::vector<double>{0.05, 0.10}));

  const Outcome suspended{false, "Fermeture automatique #7001 suspendue apres 3 echecs; hard SL conserve"};
  // Just short of the 30 seconds the suspension lasts. A different automatic reason is refused
  // too, so the suspension belongs to the ticket and not to the reason.
  clock->advance(29.9);
  EXPECT_EQ(gateway.close_position(kTicket, "OPPOSITE_BOS"), suspended);
  // A failed read keeps the failures: the suspension still holds after it.
  fake->fail_next(FakeOperation::positions_get, FakeFault::absent);
  EXPECT_EQ(gateway.close_position(kTicket, "manual"),
            (Outcome{false, "Position MT5 indisponible: Timeout (code -1)"}));
  EXPECT_EQ(gateway.close_position(kTicket, "OPPOSITE_BOS"), suspended);
  // Neither the suspended calls nor the one whose read failed sent anything.
  EXPECT_EQ(sends(), 3u);

  // After 30 seconds one more try; with no retry it is one attempt, and the count keeps growing.
  clock->advance(0.2);
  // The wait now totals 30.1 seconds. Only one requote is queued because a retry limit of 0
  // permits a single attempt.
  fake->queue_send_result(requote);
  EXPECT_EQ(gateway.close_position(kTicket, "OPPOSITE_BOS", std::nullopt, 0),
            (Outcome{false,
                     "Fermeture refusee: code 10004 - Requote; hard SL conserve apres 1 "
                     "tentatives"}));
  // A single failure after the wait is enough to suspend the ticket again at once; it does not
  // take three new ones.
  EXPECT_EQ(gateway.close_position(kTicket, "OPPOSITE_BOS", std::nullopt, 2).message,
            "Fermeture automatique #7001 suspendue apres 3 echecs; hard SL conserve");

  // The user is never suspended.
  EXPECT_EQ(gateway.close_position(kTicket, "manual"),
            (Outcome{true, "Fermeture #7001 confirmee - code MT5 10009: Request executed"}));
}

// With no retries, each row shows the error of one attempt followed by the same ending, which
// tells the user that the stop is still in place. The steps are covered in the order they run:
// price, pre-check, send.
TEST_F(ClosingTest, AttemptErrors) {
  struct Case {
    const char* why;
    std::function<void()> setup;
    std::string error;
  };
  const Case cases[] = {
      {"no price", [&] { fake->set_fault(FakeOperation::symbol_info_tick, FakeFault::absent); },
       "Prix actuel indisponible"},
      {"pre-check unanswered", [&] { fake->set_fault(FakeOperation::order_check, FakeFault::absent); },
       "Precontrole fermeture impossible: Timeout (code -1)"},
      {"pre-check refused",
       [&] {
         terminal::CheckResult check;
         check.retcode = terminal::TRADE_RETCODE_MARKET_CLOSED;
         check.comment = "Market closed";
         // Queued for one use, so unlike the lasting faults of the other rows it needs no clearing
         // afterwards.
         fake->queue_check_result(check);
       },
       "Fermeture refusee au precontrole: code 10018 - Market closed"},
      {"send unanswered", [&] { fake->set_fault(FakeOperation::order_send, FakeFault::absent); },
       "Ordre non envoye: Timeout (code -1)"},
      {"send written and its reply lost",
       [&] {
         fake->set_fault(FakeOperation::order_send, FakeFault::absent);
         // A lost reply has its own wording because the order may have been carried out; "not
         // sent" would be a false statement. This error is not reset after the row, so it has to
         // come last or the other rows would no longer read "Timeout".
         fake->set_last_error({terminal::REQUEST_REPLY_LOST, "reponse MT5 perdue: pas de reponse en 5000 ms"});
       },
       "Fermeture peut-etre executee: reponse MT5 perdue: pas de reponse en 5000 ms (code -32012)"},
  };
  for (const auto& test_case : cases) {
    SCOPED_TRACE(test_case.why);
    test_case.setup();
    MT5Gateway fresh(fake, clock);
    EXPECT_EQ(fresh.close_position(kTicket, "manual", std::nullopt, 0),
              (Outcome{false, test_case.error + "; hard SL conserve apres 1 tentatives"}));
    // These faults last until cleared; one left on would stop the next row at the wrong step.
    fake->set_fault(FakeOperation::symbol_info_tick, FakeFault::none);
    fake->set_fault(FakeOperation::order_check, FakeFault::none);
    fake->set_fault(FakeOperation::order_send, FakeFault::none);
  }
  // No row let an order take effect, so the position from the constructor is still there.
  EXPECT_EQ(fake->positions().size(), 1u);
}

TEST_F(ClosingTest, AFailedReadIsNeverAClosedPosition) {
  // Three answers to a position read: the fake's real state, no answer at all, and a valid but
  // empty list. Only the last one means that the position is closed.
  enum class Read { books, absent, gone };
  const Outcome confirmed{true, "Fermeture #7001 confirmee - code MT5 10009: Request executed"};
  struct Case {
    const char* why;
    std::vector<Read> script;  // the reads after the check's own
    int max_retries;
    Outcome expected;
    std::vector<double> sleeps;
    std::size_t sends;
  };
  // A failed read before an attempt uses that attempt up, so with no retries the close fails
  // unsent, and with retries it sends after one pause. A failed read after the send only delays
  // confirmation; when all five fail, the close stays unconfirmed. An empty list before the send
  // counts as success with nothing sent.
  const Case cases[] = {
      {"before the only attempt",
       {Read::absent},
       0,
       {false, "Position MT5 indisponible: Timeout (code -1); hard SL conserve apres 1 tentatives"},
       {},
       0},
      {"before the first attempt, then retried", {Read::absent}, 2, confirmed, {0.05}, 1},
      {"during confirmation, then gone", {Read::books, Read::absent}, 2, confirmed, {0.05}, 1},
      {"at every confirmation read",
       {Read::books, Read::absent, Read::absent, Read::absent, Read::absent, Read::absent},
       2,
       {false, "Ordre de fermeture #7001 accepte mais execution non confirmee; hard SL conserve"},
       pauses(0.05, 5),
       1},
      {"gone between the check and the send", {Read::gone}, 2, {true, "Position #7001 deja fermee"}, {}, 0},
  };
  for (const auto& test_case : cases) {
    SCOPED_TRACE(test_case.why);
    // Most rows end with the books empty, so the position is put back before the reads are
    // scripted.
    open_position();
    const std::size_t sends_before = sends();
    fake->queue_positions_from_books();  // the check before sending
    // Reads beyond the script come from the books. That is how the second and third rows reach
    // their confirmation: the applied order has emptied them by then.
    for (const Read read : test_case.script) {
      if (read == Read::books) fake->queue_positions_from_books();
      if (read == Read::absent) fake->queue_positions(std::nullopt);
      if (read == Read::gone) fake->queue_positions(std::vector<Position>{});
    }
    // A clock for each row, so its recorded pauses hold that row's alone.
    const auto case_clock = std::make_shared<testing::ManualClock>();
    MT5Gateway fresh(fake, case_clock);
    EXPECT_EQ(fresh.close_position(kTicket, "manual", std::nullopt, test_case.max_retries),
              test_case.expected);
    EXPECT_EQ(case_clock->sleeps(), test_case.sleeps);
    EXPECT_EQ(sends() - sends_before, test_case.sends);
  }
}

TEST_F(ClosingTest, AProfitProtectionRetryAfterThePriceTurnedIsRefusedUnsent) {
  // The first attempt finds no price; by the retry the gain has become a loss.
  Position losing = open_position();
  // Changes only the local copy; the books keep the position 5.0 in profit, which the last step of
  // the test relies on.
  losing.profit = -1.5;
  // Two reads still show the gain, the one by the opening check and the one by the first attempt.
  // The third, made by the retry, sees the loss, so the profit rule has to be applied again on
  // each attempt.
  fake->queue_positions_from_books(2);
  fake->queue_positions(std::vector<Position>{losing});
  fake->fail_next(FakeOperation::symbol_info_tick, FakeFault::absent);
  EXPECT_EQ(gateway.close_position(kTicket, "profit-protection"),
            (Outcome{false, "Sortie gain refusee: la position n'est plus en gain"}));
  EXPECT_EQ(sends(), 0u);
  // No failure was counted: the next close, once back in gain, is not suspended.
  fake->set_send_effects(SendEffects::applied);
  // The scripted reads are used up, so this call sees the books again, with the gain intact.
  EXPECT_TRUE(gateway.close_position(kTicket, "profit-protection").accepted);
}

// The handler changes the position and then returns no answer, as if the reply had been lost after
// execution. The gateway has to read the position before retrying; sending again blindly would
// close 0.4 twice.
TEST_F(ClosingTest, UnansweredSendThatWasExecutedIsNotSentAgain) {
  const auto executed_then_lost = [&](std::optional<double> left) {
    // `left` is captured by value because the handler runs after the outer lambda has returned,
    // when a reference to its parameter would dangle.
    return [this, left](const terminal::TradeRequest&) -> std::optional<terminal::SendResult> {
      if (left) {
        open_position(*left);
      } else {
        fake->set_positions({});
      }
      return std::nullopt;
    };
  };
  fake->set_send_handler(executed_then_lost(0.6));
  // The next read shows 0.6, exactly what the request would leave, so the partial close counts as
  // confirmed although no result code ever arrived.
  EXPECT_EQ(gateway.close_position(kTicket, "PARTIAL_CLOSE", 0.4),
            (Outcome{true, "Fermeture partielle #7001 confirmee; volume restant 0.6"}));
  EXPECT_EQ(sends(), 1u);

  fake->set_send_handler(executed_then_lost(std::nullopt));
  // With no reply there is no MT5 code to quote, hence "already closed" instead of the usual
  // confirmation text.
  EXPECT_EQ(gateway.close_position(kTicket), (Outcome{true, "Position #7001 deja fermee"}));
  // The count runs over both closes: one order each, and no repeats.
  EXPECT_EQ(sends(), 2u);
}

}  // namespace
}  // namespace kelvoran_trading::gateway::test
