// The faulty terminal of the soak: its faults replay from the seed, each kind does what it says to
// the program's view while the terminal's own books stay right, and a severed link reaches nothing.
#include <gtest/gtest.h>

#include <set>

#include "support/fake_terminal.hpp"
#include "support/faulty_terminal.hpp"
#include "support/manual_clock.hpp"

namespace kelvoran_trading::testing {
namespace {

using terminal::PositionFilter;
using terminal::TradeRequest;

// A position placed straight into the fake's books, without sending an order.
terminal::Position open_position(std::uint64_t ticket) {
  terminal::Position position;
  position.ticket = ticket;
  position.symbol = "Boom 500 Index";
  position.sl = 1.0;
  return position;
}

// The one order these tests send. It is the same each time, so differences in the answers come
// from the fault stream and not from the request.
TradeRequest opening_deal() {
  TradeRequest request;
  request.symbol = "Boom 500 Index";
  request.volume = 0.2;
  request.type = terminal::ORDER_TYPE_BUY;
  request.sl = 1.0;
  request.magic = 750025;
  return request;
}

// Every operation the program uses, once, in a fixed order; answers whether each call answered.
std::vector<bool> one_round(FaultyTerminal& faulty) {
  return {faulty.account_info().has_value(),
          faulty.terminal_info().has_value(),
          faulty.symbol_info_tick("Boom 500 Index").has_value(),
          faulty.positions_get(PositionFilter::all()).has_value(),
          faulty.order_check(opening_deal()).has_value(),
          faulty.order_send(opening_deal()).has_value()};
}

// What one run leaves to compare: whether each call was answered, which fault struck at which call
// index, and how many seconds the shared clock moved.
struct StreamRun {
  std::vector<std::vector<bool>> answers;
  std::vector<std::pair<std::uint64_t, FaultKind>> schedule;
  double clock_moved = 0.0;
};

// Plays 200 rounds through a newly built fake, stream and clock, so nothing carries over between
// runs and the result depends on the seed and the intensity alone.
StreamRun run(std::uint64_t seed, double intensity) {
  auto clock = std::make_shared<ManualClock>();
  const double start = clock->monotonic();
  auto fake = std::make_shared<FakeTerminal>(clock);
  // Without a tick for this symbol, the tick query could come back absent with no fault involved,
  // and the calm run would no longer be all true.
  fake->set_tick("Boom 500 Index", {});
  auto stream = std::make_shared<FaultStream>(seed, clock);
  stream->set_intensity(intensity);
  FaultyTerminal faulty(fake, stream);
  StreamRun result;
  // Six calls a round make 1200 in all. At intensity 0.3 the share test below accepts between 288
  // and 432 faults.
  for (int round = 0; round < 200; ++round) result.answers.push_back(one_round(faulty));
  for (const InjectedFault& fault : stream->schedule())
    result.schedule.emplace_back(fault.call_index, fault.kind);
  result.clock_moved = clock->monotonic() - start;
  return result;
}

TEST(FaultyTerminalTest, TheSameSeedReplaysTheSameFaultsAndAnotherSeedDoesNot) {
  const StreamRun first = run(42, 0.3);
  const StreamRun again = run(42, 0.3);
  EXPECT_EQ(first.answers, again.answers);
  // The schedule is compared as well as the answers, because two different faults can look alike
  // when only the presence of an answer is recorded.
  EXPECT_EQ(first.schedule, again.schedule);
  EXPECT_DOUBLE_EQ(first.clock_moved, again.clock_moved);
  EXPECT_NE(first.schedule, run(43, 0.3).schedule);
  // Roughly the share asked for, and every kind the operations allow shows up.
  EXPECT_NEAR(static_cast<double>(first.schedule.size()) / 1200.0, 0.3, 0.06);
  std::set<FaultKind> kinds;
  for (const auto& [index, kind] : first.schedule) kinds.insert(kind);
  EXPECT_EQ(kinds.size(), ALL_FAULT_KINDS.size());
  // Some faults cost time, which shows as movement of the manual clock; no real waiting is
  // involved.
  EXPECT_GT(first.clock_moved, 0.0);
}

TEST(FaultyTerminalTest, ACalmStreamPassesEveryCallThroughUnchanged) {
  const StreamRun calm = run(42, 0.0);
  EXPECT_TRUE(calm.schedule.empty());
  EXPECT_EQ(calm.clock_moved, 0.0);
  // With no faults, each of the six operations answers in every round.
  for (const auto& round : calm.answers) EXPECT_EQ(round, std::vector<bool>(6, true));
}

TEST(FaultyTerminalTest, EachKindShowsInTheProgramsViewAndOnlyAnExecutedKindReachesTheBooks) {
  // One seed per kind, found by drawing: the first call's fault is the kind wanted.
  for (const FaultKind wanted : {FaultKind::absent, FaultKind::requote, FaultKind::reject,
                                 FaultKind::no_connection, FaultKind::listed_late, FaultKind::reply_lost}) {
    SCOPED_TRACE(fault_kind_name(wanted));
    auto clock = std::make_shared<ManualClock>();
    std::shared_ptr<FakeTerminal> fake;
    std::shared_ptr<FaultStream> stream;
    std::optional<terminal::SendResult> answer;
    // Tries seeds in turn until the first call draws the wanted kind. The draw is repeatable, so
    // the same seed is found on each run of the test.
    for (std::uint64_t seed = 0; seed < 10000; ++seed) {
      // Fake and stream are rebuilt for every seed; otherwise orders executed and faults counted
      // for rejected seeds would remain in the books and counts checked below.
      fake = std::make_shared<FakeTerminal>(clock);
      stream = std::make_shared<FaultStream>(seed, clock);
      // Full intensity makes the single order call draw a fault, so each seed costs one call.
      stream->set_intensity(1.0);
      FaultyTerminal probe(fake, stream);
      answer = probe.order_send(opening_deal());
      if (stream->counts().contains(wanted)) break;
    }
    // Confirms that the search ended on the wanted kind and did not merely run out of seeds.
    ASSERT_EQ(stream->counts().at(wanted), 1U);
    // Read from the fake itself, past the faulty wrapper, so this is what the terminal really
    // holds.
    const std::vector<terminal::Position> books = fake->positions();
    // Both kinds look the same to the program, which gets no answer. Only the books tell them
    // apart: a lost reply means the order was executed, an absent one that it never was.
    if (wanted == FaultKind::absent || wanted == FaultKind::reply_lost) {
      EXPECT_FALSE(answer);
      EXPECT_EQ(books.size(), wanted == FaultKind::reply_lost ? 1U : 0U);
    } else if (wanted == FaultKind::listed_late) {
      ASSERT_TRUE(answer && answer->retcode == terminal::TRADE_RETCODE_DONE);
      ASSERT_EQ(books.size(), 1U);
      // Hidden from the program's listings for a few of them, then listed.
      stream->set_intensity(0.0);
      // A new wrapper over the same fake and stream still hides the position, so the delay does
      // not live in the wrapper that sent the order. Intensity is zero by now, so no new fault can
      // disturb the listings.
      FaultyTerminal program_view(fake, stream);
      int hidden = 0;
      while (program_view.positions_get(PositionFilter::all())->empty()) ASSERT_LE(++hidden, 6);
      // The loop fails on a seventh empty listing, so between one and six listings may miss the
      // position.
      EXPECT_GE(hidden, 1);
    } else {
      ASSERT_TRUE(answer && answer->retcode);
      EXPECT_EQ(*answer->retcode, wanted == FaultKind::requote  ? terminal::TRADE_RETCODE_REQUOTE
                                  : wanted == FaultKind::reject ? terminal::TRADE_RETCODE_REJECT
                                                                : terminal::TRADE_RETCODE_CONNECTION);
      // A requote, a rejection or a lost connection answers with its own code and opens nothing.
      EXPECT_TRUE(books.empty());
    }
  }
}

TEST(FaultyTerminalTest, ASeveredLinkReachesNothingNotEvenShutdown) {
  auto fake = std::make_shared<FakeTerminal>();
  ASSERT_TRUE(fake->initialize({}));
  fake->add_position(open_position(7));
  auto stream = std::make_shared<FaultStream>(1, nullptr);
  FaultyTerminal faulty(fake, stream);
  // Shows that the link works first, so the absent answers below are due to severing it.
  ASSERT_TRUE(faulty.positions_get(PositionFilter::all()));
  faulty.sever();
  EXPECT_FALSE(faulty.positions_get(PositionFilter::all()));
  EXPECT_FALSE(faulty.order_send(opening_deal()));
  faulty.shutdown();
  // The shutdown stopped at the severed link: the fake still counts as attached.
  EXPECT_TRUE(fake->attached());
  // The order was not even counted by the fake, so it was cut off before the call and not merely
  // left unanswered.
  EXPECT_EQ(fake->calls(FakeOperation::order_send), 0);
  EXPECT_EQ(faulty.simulator_control(), nullptr);
}

}  // namespace
}  // namespace kelvoran_trading::testing
