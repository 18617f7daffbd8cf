// The protection loops: which protection runs on which account, with which arguments, and how the
// failures of its two parts are kept apart and logged.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "gateway/mt5_gateway/mt5_gateway.hpp"
#include "gateway/mt5_gateway/protection_options.hpp"
#include "platform/files.hpp"
#include "unit/app/executable_signal.hpp"

namespace kelvoran_trading::app::test {
namespace {

// The peer's `_locked` methods are called with its lock held. pass() takes the lock for a single
// protection pass and gives it back on return, so tests can chain passes, move the clock and
// change the fake between them.
class ProtectionPassTest : public ExecutableSignalTest {
 protected:
  std::vector<std::string> pass() {
    std::lock_guard guard(peer.lock());
    return peer._protect_positions_locked();
  }

  // Stop requests sent so far.
  std::size_t stop_requests() const {
    // The count covers everything the fake has recorded since the test began, so a 1 after several
    // passes means that the later ones sent no further stop.
    std::size_t count = 0;
    for (const terminal::TradeRequest& request : fake->sent_requests())
      if (request.action == terminal::TRADE_ACTION_SLTP) ++count;
    return count;
  }
};

TEST_F(ProtectionPassTest, TheArgumentsFollowTheAccount) {
  // One `break_even` column serves two checks, since break-even and structural trailing are
  // expected to switch together. In the four rows they are on exactly when exits are simulated,
  // and `auto_only` is the opposite of `manual_structure`.
  struct Case {
    const char* label;
    std::function<void()> arrange;
    bool simulation;
    bool manual_structure;
    bool auto_only;
    bool break_even;
  };
  const std::vector<Case> cases = {
      {"demo, exits live",
       [&] {
         connect("demo", {{"early_exit_simulation", false}});
       },
       false, true, false, false},
      {"demo, exits simulated",
       [&] {
         connect("demo", {{"early_exit_simulation", true}});
       },
       true, true, false, true},
      {"real, not authorised", [&] { connect_real(); }, true, false, true, true},
      {"real, authorised with manual protection",
       [&] {
         connect_real();
         // A failed ASSERT leaves only this lambda, not the test, so the loop would still go on to
         // check the options.
         ASSERT_TRUE(authorize({{"protect_manual_positions", true}}).accepted);
       },
       false, true, false, false},
  };
  for (const Case& c : cases) {
    // The account is arranged before the guard is taken. Both option sets are then read under one
    // lock, so they describe the same state.
    c.arrange();
    std::lock_guard guard(peer.lock());
    const gateway::LiveManagementOptions management = peer._management_options_locked();
    EXPECT_EQ(management.simulation_only, c.simulation) << c.label;
    EXPECT_EQ(management.protect_manual_positions, c.manual_structure) << c.label;
    EXPECT_EQ(management.plan.use_break_even, c.break_even) << c.label;
    EXPECT_EQ(management.plan.use_structural_trailing, c.break_even) << c.label;
    EXPECT_EQ(peer._profit_protection_options_locked().auto_only, c.auto_only) << c.label;
  }
}

TEST_F(ProtectionPassTest, AnAuthorisedManualRiskAboveTwentyPercentIsHeldToTwenty) {
  // Configuration and request are both 35, so neither of them can produce the 20 expected below;
  // only the cap on manual risk does.
  connect_real({{"max_risk_percent", 35}});
  ASSERT_TRUE(authorize({{"protect_manual_positions", true}, {"risk_percent", 35}}).accepted);
  std::lock_guard guard(peer.lock());
  const gateway::ProfitProtectionOptions options = peer._profit_protection_options_locked();
  EXPECT_TRUE(options.protect_manual_positions);
  EXPECT_DOUBLE_EQ(options.manual_risk_percent, 20.0);
}

TEST_F(ProtectionPassTest, OnARealAccountStopsWaitForTheAuthorization) {
  connect_real();
  fake->add_position(open_position(7, SIGNAL_SYMBOL, gateway::MT5Gateway::AUTO_MAGIC, 0.0, *plan.entry));
  pass();
  {
    // The spike pass must hold back as well, so the zero below covers both loops. The braces
    // release the lock before the calls that follow.
    std::lock_guard guard(peer.lock());
    peer._spike_protection_messages_locked();
  }
  EXPECT_EQ(stop_requests(), 0U);

  ASSERT_TRUE(authorize().accepted);
  clock->advance(1.0);
  // The same position now gets its stop, which shows that the authorization was what held it back.
  const std::vector<std::string> lines = pass();
  ASSERT_EQ(stop_requests(), 1U);
  ASSERT_FALSE(lines.empty());
  // Searching backwards from position 0 can match only at the start, so this tests the prefix and
  // leaves the rest of the line free.
  EXPECT_EQ(lines.front().rfind("SL urgence place a ", 0), 0U) << lines.front();
}

TEST_F(ProtectionPassTest, AFailingPartNeverStopsTheOtherAndItsFailureIsLoggedOnce) {
  // Management fails on every call (its scenario folder lies under a plain file); the emergency
  // stop still goes out.
  platform::write_file_atomically(folder.path() / "blocker", "not a folder");
  // The override is in place before connect() and its object lives to the end of the test, so all
  // three passes run with it.
  testing::EnvironmentOverride unusable("KELVORAN_TRADE_DATA_DIR",
                                        (folder.path() / "blocker" / "trade").c_str());
  connect();
  fake->add_position(open_position(7, SIGNAL_SYMBOL, gateway::MT5Gateway::AUTO_MAGIC, 0.0, *plan.entry));
  std::vector<std::string> first;
  // Passes run 1.5 seconds apart and their lines are gathered together. Three management failures
  // must yield one log line, and three passes one stop request.
  for (int call = 0; call < 3; ++call) {
    std::vector<std::string> lines = pass();
    first.insert(first.end(), lines.begin(), lines.end());
    clock->advance(1.5);
  }
  EXPECT_EQ(stop_requests(), 1U);
  const std::vector<terminal::Position> positions = fake->positions();
  ASSERT_EQ(positions.size(), 1U) << ::testing::PrintToString(first);
  // A missing stop reads as 0.0 and fails the check, so the request must really have changed the
  // position.
  EXPECT_GT(positions.front().sl.value_or(0.0), 0.0);
  std::size_t failures = 0;
  for (const std::string& line : first)
    if (line.rfind("Protection AUTO: ", 0) == 0) ++failures;
  EXPECT_EQ(failures, 1U);
}

TEST_F(ProtectionPassTest, AWaitThatRepeatsIsLoggedOnceUntilTheWorkResumes) {
  connect("demo", {{"early_exit_simulation", false}});
  fake->set_fault(testing::FakeOperation::positions_get, testing::FakeFault::absent);
  std::vector<std::string> lines;
  for (int call = 0; call < 4; ++call) {
    std::vector<std::string> produced = pass();
    lines.insert(lines.end(), produced.begin(), produced.end());
  }
  // The lambda refers to `lines` itself, so it counts whatever the vector holds when called: four
  // passes at first, then only the last one.
  const auto waits = [&] {
    return std::count(lines.begin(), lines.end(), "Protection en attente: positions MT5 indisponibles");
  };
  EXPECT_EQ(waits(), 1) << ::testing::PrintToString(lines);

  // One pass with positions available ends the wait. The next absence is a new one and must be
  // logged again.
  fake->set_fault(testing::FakeOperation::positions_get, testing::FakeFault::none);
  pass();
  fake->set_fault(testing::FakeOperation::positions_get, testing::FakeFault::absent);
  lines = pass();
  EXPECT_EQ(waits(), 1) << ::testing::PrintToString(lines);
}

}  // namespace
}  // namespace kelvoran_trading::app::test
