// The story of one position from its journal rows (written by the store, read back as facts) and
// its deals: which events it tells, by whom, in which order, the stop's steps and the exit.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "management/scenario_store.hpp"
#include "management/trade_story.hpp"
#include "support/manual_clock.hpp"
#include "support/temporary_folder.hpp"

namespace kelvoran_trading::management {
namespace {

using namespace std::chrono_literals;
constexpr std::int64_t kStoryTicket = 42;
constexpr const char* kStorySymbol = "XAUUSD";

// The part of a story event that the table below compares. The defaulted equality lets whole lists
// be compared at once.
struct Told {
  StoryKind kind;
  StoryAuthor author;
  bool operator==(const Told&) const = default;
};

// Rows appended at chosen seconds after the entry, and deals at their own seconds.
class StoryBook {
 public:
  // Remembers the clock's first time as second 0 of the story. It depends on clock_ being declared
  // before start_, since members are initialised in declaration order.
  StoryBook() : start_(clock_->utc_now()) {}

  // The journal stamps rows with the clock's time, so the clock is moved before the row is
  // appended.
  template <typename Event>
  void row(int second, const Event& event) {
    move_to(second);
    store_.append(event);
  }
  // Writes only the part of a plan row that a story needs. Tests call it just before a decision at
  // the same second, because the severity told with a decision comes from the plan row and not
  // from the check itself.
  void plan_severity(int second, const std::string& severity) {
    move_to(second);
    store_.append_journal("MANAGEMENT_PLAN",
                          {{"position_id", kStoryTicket}, {"invalidation", {{"severity", severity}}}});
  }
  // Deals carry their own times and leave the clock alone, so a case may list its deals after
  // later rows; the story has to merge both by time.
  void deal(int second, bool entry, double price, double volume, double net, std::string reason = "",
            DealMaker maker = DealMaker::automatic) {
    deals_.push_back({start_ + std::chrono::seconds{second}, entry, kStorySymbol, "BUY", price, volume, net,
                      maker, std::move(reason)});
  }
  // Reads the journal rows back through the store and does not use the appended objects, so
  // writing, parsing and assembling are tested together. Whether the position is open is told by
  // the caller, not worked out from the deals.
  std::optional<TradeStory> story(bool open) {
    StoryInputs inputs;
    inputs.position_id = kStoryTicket;
    const auto rows = store_.journal_rows_of(PositionId{kStoryTicket});
    inputs.facts = story_facts(rows);
    inputs.deals = deals_;
    inputs.open = open;
    return assemble_trade_story(inputs);
  }

 private:
  // The clock only goes forward. A second already passed leaves it where it is, so rows must be
  // added in time order to get the times they ask for.
  void move_to(int second) {
    const auto target = start_ + std::chrono::seconds{second};
    if (target > clock_->utc_now())
      clock_->advance(std::chrono::duration<double>(target - clock_->utc_now()).count());
  }

  testing::TemporaryFolder folder_;
  std::shared_ptr<testing::ManualClock> clock_ = std::make_shared<testing::ManualClock>();
  TradeScenarioStore store_{folder_.path(), clock_};
  platform::UtcTime start_;
  std::vector<StoryDeal> deals_;
};

// A BUY at 100 with its stop at 98, so the initial risk is 2 and each expected R below is the gain
// in price divided by 2.
journal::PositionEntry entry_row(std::string origin) {
  journal::PositionEntry row;
  row.position_id = kStoryTicket;
  row.origin = std::move(origin);
  row.order_ticket = kStoryTicket;
  row.symbol = kStorySymbol;
  row.side = "BUY";
  row.volume = 1.0;
  row.price = 100.0;
  row.stop_loss = 98.0;
  row.take_profit = 104.0;
  return row;
}

journal::PositionManagementCheck decision(std::string action, double r) {
  journal::PositionManagementCheck row;
  row.position_id = kStoryTicket;
  row.symbol = kStorySymbol;
  row.action = std::move(action);
  row.reason = "NORMAL_MANAGEMENT";
  row.current_r = r;
  return row;
}

struct StoryCase {
  const char* name;
  std::function<void(StoryBook&)> arrange;
  bool open;
  StoryOrigin origin;
  std::vector<Told> told;
  std::vector<double> steps;
  std::optional<double> profit;  // of the exit; absent: no exit
  std::optional<double> r;
  std::optional<double> early_difference;
};

TEST(TradeStoryTest, EachSourceIsToldByItsAuthorInTimeOrder) {
  using K = StoryKind;
  using A = StoryAuthor;
  const std::vector<StoryCase> cases = {
      {"automatic entry, protection and terminal stops, refusals, hard stop",
       [](StoryBook& book) {
         auto entry = entry_row("automatic");
         // Rotation data has no event of its own in the expected list; it belongs to the entry's
         // details, checked in the last test.
         entry.rotation_index = 2;
         entry.rotation_count = 5;
         book.row(0, entry);
         book.plan_severity(60, "LOW");
         book.row(60, decision("HOLD", 0.5));
         book.plan_severity(120, "LOW");
         book.row(120, decision("HOLD", 0.8));  // unchanged: not told again
         // The action is still HOLD but the severity rises from LOW to MEDIUM, and that change
         // alone makes the decision worth telling again.
         book.plan_severity(150, "MEDIUM");
         book.row(150, decision("HOLD", 0.9));
         book.row(180, journal::ProtectionStopChange{kStoryTicket, "Stop suiveur 0.5R apres 1.5R", 98.0,
                                                     101.0, true, ""});
         // A refused change is told as an event but adds no stop step, so the steps go from 101
         // straight to 101.5.
         book.row(200, journal::ProtectionStopChange{kStoryTicket, "Stop suiveur 0.5R apres 1.5R", 101.0,
                                                     101.2, false, "code 10016"});
         book.row(240, journal::StopMoveExecution{kStoryTicket, "BREAK_EVEN", 101.0, 100.5, false, "refuse"});
         // The stop moved at the terminal itself, so the terminal is its author and 101.5 becomes
         // a real step.
         book.row(300, journal::TerminalStopChange{kStoryTicket, kStorySymbol, "terminal", 101.0, 101.5});
         book.deal(0, true, 100.0, 1.0, -1.0);
         // Profit includes the cost of the entry deal: -1 + 150 = 149. R comes from the exit
         // price: (101.5 - 100) / 2 = 0.75.
         book.deal(400, false, 101.5, 1.0, 150.0, "HARD_STOP_LOSS");
       },
       false,
       StoryOrigin::automatic,
       {{K::entry, A::program},
        {K::management, A::management},
        {K::management, A::management},
        {K::stop_change, A::protection},
        {K::change_refused, A::protection},
        {K::change_refused, A::management},
        {K::stop_change, A::terminal},
        {K::exit, A::terminal}},
       {98.0, 101.0, 101.5},
       149.0,
       0.75,
       std::nullopt},
      {"opened at the terminal, the user's stop and target, a partial close, the user's close",
       [](StoryBook& book) {
         // One row moves the stop from 98 to 99 and sets a target of 105, so it gives two events
         // at the same time. With no entry row in this case, its old stop of 98 supplies the first
         // step.
         book.row(30, journal::PositionModified{kStoryTicket, "user", 98.0, 99.0, std::nullopt, 105.0, true,
                                                "ok"});
         book.deal(0, true, 100.0, 2.0, 0.0, "", DealMaker::other);
         book.deal(100, false, 101.0, 1.0, 10.0, "MANUAL_CLOSE", DealMaker::other);
         // This deal closes the last of the 2 lots, so it is the exit and the earlier one a
         // partial close. Profit is 10 + 30 = 40. R uses the volume-weighted price (101 + 103) / 2
         // = 102, which gives 1.0; the last price alone would give 1.5.
         book.deal(200, false, 103.0, 1.0, 30.0, "MANUAL_CLOSE", DealMaker::other);
       },
       false,
       StoryOrigin::terminal,
       {{K::entry, A::terminal},
        {K::stop_change, A::user},
        {K::target_change, A::user},
        {K::partial_close, A::user},
        {K::exit, A::user}},
       {98.0, 99.0},
       40.0,
       1.0,
       std::nullopt},
      {"signal entry, the early exit it would have taken, the target reached",
       [](StoryBook& book) {
         auto entry = entry_row("signal");
         entry.confidence = 82.0;
         entry.signal_token = "abc";
         entry.analysis_report = "Actif : XAUUSD";
         book.row(0, entry);
         // A simulated exit did not happen, so it is not among the events. It only gives the exit
         // a comparison: 12.3 actual minus 4.2 simulated is 8.1.
         book.row(50, journal::EarlyExitSimulation{kStoryTicket, kStorySymbol, "CLOSE", "MOMENTUM_LOSS", 0.3,
                                                   4.2, 98.0, 99.0});
         book.deal(0, true, 100.0, 1.0, 0.0);
         book.deal(90, false, 104.0, 1.0, 12.3, "TAKE_PROFIT");
       },
       false,
       StoryOrigin::signal,
       {{K::entry, A::user}, {K::exit, A::terminal}},
       {98.0},
       12.3,
       2.0,
       8.1},
      {"the page's ticket, still open after a management reduction",
       [](StoryBook& book) {
         book.row(0, entry_row("ticket"));
         book.deal(0, true, 100.0, 1.0, 0.0, "", DealMaker::manual);
         // The deal's maker is manual, but its reason, PARTIAL_CLOSE, makes management the author.
         // Half the volume stays open, so there is no exit and no profit, R or comparison.
         book.deal(60, false, 101.0, 0.5, 5.0, "PARTIAL_CLOSE", DealMaker::manual);
       },
       true,
       StoryOrigin::ticket,
       {{K::entry, A::user}, {K::partial_close, A::management}},
       {98.0},
       std::nullopt,
       std::nullopt,
       std::nullopt},
  };
  // Each case gets its own book, so journals and deals do not mix, and the trace names the case
  // that fails.
  for (const StoryCase& c : cases) {
    SCOPED_TRACE(c.name);
    StoryBook book;
    c.arrange(book);
    const auto story = book.story(c.open);
    ASSERT_TRUE(story.has_value());
    EXPECT_EQ(story->origin, c.origin);
    EXPECT_EQ(story->open, c.open);
    std::vector<Told> told;
    for (const auto& event : story->events) told.push_back({event.kind, event.author});
    EXPECT_EQ(told, c.told);
    // Equal times are allowed, since one row can give two events, as the user's stop and target
    // change does.
    for (std::size_t i = 1; i < story->events.size(); ++i)
      EXPECT_GE(story->events[i].time, story->events[i - 1].time);
    std::vector<double> steps;
    for (const auto& step : story->stop_steps) steps.push_back(step.stop);
    EXPECT_EQ(steps, c.steps);
    // Stops the test if only one side has an exit, so the dereferences below hold; a case with no
    // exit on either side ends at the continue.
    ASSERT_EQ(story->exit.has_value(), c.profit.has_value());
    if (!story->exit) continue;
    EXPECT_NEAR(story->exit->profit, *c.profit, 1e-9);
    ASSERT_EQ(story->exit->r.has_value(), c.r.has_value());
    if (c.r) {
      EXPECT_NEAR(*story->exit->r, *c.r, 1e-9);
    }
    ASSERT_EQ(story->exit->early_exit.has_value(), c.early_difference.has_value());
    if (c.early_difference) {
      EXPECT_NEAR(story->exit->early_exit->difference, *c.early_difference, 1e-9);
    }
  }
}

TEST(TradeStoryTest, TheEntryTellsItsPlanAndAPositionNothingKnowsHasNoStory) {
  StoryBook book;
  // Neither rows nor deals exist yet, so there is no story at all, rather than an empty one.
  EXPECT_FALSE(book.story(false).has_value());

  auto entry = entry_row("automatic");
  entry.rotation_index = 3;
  entry.rotation_count = 7;
  entry.confidence = 90.0;
  entry.reasons = {"BOS M15 BUY confirme"};
  entry.signal_token = "token";
  entry.analysis_report = "Actif : XAUUSD";
  book.row(5, entry);
  book.plan_severity(10, "HIGH");
  book.row(10, decision("CLOSE", -0.4));
  const auto story = book.story(true);
  ASSERT_TRUE(story.has_value());
  EXPECT_EQ(story->symbol, kStorySymbol);
  EXPECT_EQ(story->side, "BUY");
  EXPECT_EQ(story->entry.price, 100.0);
  // The entry row holds a single target, which the story presents as a list of one.
  EXPECT_EQ(story->entry.take_profits, std::vector<double>{104.0});
  EXPECT_EQ(story->entry.rotation_index, 3);
  EXPECT_EQ(story->entry.rotation_count, 7);
  EXPECT_EQ(story->entry.confidence, 90.0);
  EXPECT_EQ(story->entry.reasons, std::vector<std::string>{"BOS M15 BUY confirme"});
  EXPECT_EQ(story->entry.signal_token, "token");
  EXPECT_EQ(story->entry.analysis_report, "Actif : XAUUSD");
  // The entry and the decision. The plan row is not told separately but gives the decision its
  // severity, HIGH. No deal was added, so the journal alone is enough for an open position's
  // story.
  ASSERT_EQ(story->events.size(), 2u);
  const StoryEvent& managed = story->events[1];
  EXPECT_EQ(managed.action, "CLOSE");
  EXPECT_EQ(managed.severity, "HIGH");
  EXPECT_EQ(managed.r, -0.4);
  EXPECT_FALSE(story->exit.has_value());
}

}  // namespace
}  // namespace kelvoran_trading::management
