// Crash safety of a large scenario store: a child process keeps changing scenarios of a store of
// 10,000 and folds its change log now and then; it is killed with SIGKILL at a random point, also in
// the middle of a fold. Every change the child was told had been made must read back afterwards.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <map>
#include <random>
#include <string>

#include "management/scenario_store.hpp"
#include "platform/clock.hpp"
#include "support/temporary_folder.hpp"

namespace kelvoran_trading::soak {
namespace {

using management::TradeScenario;
using management::TradeScenarioFields;
using management::TradeScenarioStore;

constexpr int STORED = 10000;
constexpr int ROUNDS = 12;
constexpr int FOLD_EVERY = 64;

TradeScenario scenario(std::int64_t ticket, double mfe, const platform::Clock& clock) {
  TradeScenarioFields fields;
  fields.position_id = ticket;
  fields.symbol = "Volatility 75 Index";
  fields.direction = "BUY";
  fields.entry_price = 100.0;
  fields.initial_stop_loss = 98.0;
  fields.entry_reasons = {"BULLISH_STRUCTURE", "PULLBACK"};
  fields.status = ticket % 3 == 0 ? "OPEN" : "CLOSED";
  fields.mfe = mfe;
  return TradeScenario(std::move(fields), clock);
}

// The child: changes scenarios one after another and writes "ticket counter" to `acknowledged`
// once each save has returned. Never returns.
[[noreturn]] void keep_changing(const std::filesystem::path& folder, int acknowledged, std::uint64_t seed) {
  const auto clock = platform::system_clock();
  TradeScenarioStore store(folder, clock);
  std::mt19937_64 random(seed);
  for (std::uint64_t counter = seed * 1000000;; ++counter) {
    const auto ticket = static_cast<std::int64_t>(1 + random() % STORED);
    store.save(scenario(ticket, static_cast<double>(counter), *clock), management::SavedRow::SKIP);
    const std::string line = std::to_string(ticket) + " " + std::to_string(counter) + "\n";
    if (::write(acknowledged, line.data(), line.size()) != static_cast<ssize_t>(line.size())) std::_Exit(2);
    if (counter % FOLD_EVERY == 0) store.fold();
  }
}

TEST(ScenarioStoreCrashTest, EveryAcknowledgedChangeOfALargeStoreSurvivesKills) {
  testing::TemporaryFolder folder;
  const auto clock = platform::system_clock();
  {
    management::ScenarioMap seeded;
    for (std::int64_t ticket = 1; ticket <= STORED; ++ticket)
      seeded.assign(std::to_string(ticket), scenario(ticket, 0.0, *clock));
    TradeScenarioStore(folder.path(), clock)._write(seeded);
  }
  std::map<std::int64_t, double> last_acknowledged;
  std::mt19937 random(7);
  for (int round = 1; round <= ROUNDS; ++round) {
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(pipe_ends[0]);
      keep_changing(folder.path(), pipe_ends[1], static_cast<std::uint64_t>(round));
    }
    ::close(pipe_ends[1]);
    // Killed after a number of acknowledgements: anywhere in a save or a fold that follows.
    const int wanted = 1 + static_cast<int>(random() % 300);
    FILE* acknowledgements = ::fdopen(pipe_ends[0], "r");
    long long ticket = 0;
    double counter = 0;
    int read = 0;
    while (read < wanted && std::fscanf(acknowledgements, "%lld %lf", &ticket, &counter) == 2) {
      last_acknowledged[ticket] = counter;
      ++read;
    }
    ::kill(child, SIGKILL);
    // What was acknowledged before the kill took effect counts too.
    while (std::fscanf(acknowledgements, "%lld %lf", &ticket, &counter) == 2) last_acknowledged[ticket] = counter;
    std::fclose(acknowledgements);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "round " << round << ": the child stopped by itself";

    TradeScenarioStore reader(folder.path(), clock);
    const auto stored = reader.scenarios();
    ASSERT_EQ(stored->size(), static_cast<std::size_t>(STORED)) << "round " << round;
    for (const auto& [key, mfe] : last_acknowledged) {
      const TradeScenario* found = stored->find(std::to_string(key));
      ASSERT_NE(found, nullptr) << "round " << round << " ticket " << key;
      // The last change acknowledged, or one made after it whose acknowledgement the kill cut.
      EXPECT_GE(found->mfe(), mfe) << "round " << round << " ticket " << key;
    }
  }
}

}  // namespace
}  // namespace kelvoran_trading::soak
