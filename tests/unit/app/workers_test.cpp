/*
 * Calls the workers' tick functions directly under a manual clock, with no worker thread, and
 * checks when cycles start, how often protection runs and how failures are reported. A recording
 * API notes passes and cycle starts and can run a callback inside a step to take time or throw,
 * while the test peer reaches the switches, status and log lines.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <future>
#include <limits>
#include <memory>
#include <stdexcept>

#include "support/manual_clock.hpp"
#include "unit/app/recording_api.hpp"
#include "unit/app/trading_api_test_peer.hpp"

namespace kelvoran_trading::app {
namespace {

class AutoWorkerTick : public ::testing::Test {
 protected:
  // Ticks every half second of manual time, as the worker does.
  void tick_for(double seconds) {
    // Ticks before advancing, so the first falls at the current time: 2.0 s gives ticks at 0.0,
    // 0.5, 1.0 and 1.5, four in all.
    for (double elapsed = 0.0; elapsed < seconds; elapsed += AUTO_WORKER_TICK_SECONDS) {
      peer._auto_worker_tick();
      clock->advance(AUTO_WORKER_TICK_SECONDS);
    }
  }

  std::shared_ptr<testing::ManualClock> clock = std::make_shared<testing::ManualClock>();
  RecordingApi api{WorkerStart::none, 2.0, {.clock = clock}};
  TradingApiTestPeer peer{api};
};

TEST_F(AutoWorkerTick, WithAutomaticTradingOffProtectsOnEveryTickAndNeverCycles) {
  api.protection_messages = {"BE EURUSD", "Trailing EURUSD"};
  tick_for(2.0);
  EXPECT_EQ(api.protection_passes, 4);
  EXPECT_TRUE(api.cycle_starts.empty());
  EXPECT_EQ(peer.logs().size(), 8U);
  EXPECT_EQ(peer.logs().lines()[0], "BE EURUSD");
  EXPECT_EQ(peer.logs().lines()[1], "Trailing EURUSD");
}

TEST_F(AutoWorkerTick, CyclesStartOnTheFirstTickAndThenEveryInterval) {
  peer.auto_trade() = true;
  tick_for(6.0);
  // Twelve ticks run from 1000.0 to 1005.5, so a cycle due at 1006.0 is not reached.
  EXPECT_EQ(api.cycle_starts, (std::vector<double>{1000.0, 1002.0, 1004.0}));
  EXPECT_EQ(api.protection_passes, 12);
}

TEST_F(AutoWorkerTick, SpacingIsMeasuredBetweenCycleStarts) {
  peer.auto_trade() = true;
  // Each cycle takes 1.5 s; the next one is still due 2.0 s after the previous start.
  api.on_cycle = [this] { clock->advance(1.5); };
  // The first cycle ends at 1001.5 and the second tick falls at 1002.0. Counted from the end, the
  // next cycle would be due at 1003.5 and that tick would start none.
  peer._auto_worker_tick();
  clock->advance(0.5);
  peer._auto_worker_tick();
  EXPECT_EQ(api.cycle_starts, (std::vector<double>{1000.0, 1002.0}));
}

TEST(AutoInterval, IsAtLeastAQuarterSecond) {
  auto clock = std::make_shared<testing::ManualClock>();
  const auto interval = [&clock](double requested) {
    TradingApi api(WorkerStart::none, requested, {.clock = clock});
    return TradingApiTestPeer(api).auto_mode().auto_interval;
  };
  EXPECT_EQ(interval(0.1), 0.25);
  EXPECT_EQ(interval(std::nan("")), 0.25);
  EXPECT_EQ(interval(3.0), 3.0);

  RecordingApi fast(WorkerStart::none, 0.1, {.clock = clock});
  TradingApiTestPeer peer(fast);
  EXPECT_EQ(peer.memory().auto_next_due, 0.0);
  peer.auto_trade() = true;
  // Ticks fall 0.0, 0.1 and 0.2 s after the start, and the one after the loop at 0.3, the first
  // past the 0.25 s floor.
  for (int tick = 0; tick < 3; ++tick) {
    peer._auto_worker_tick();
    clock->advance(0.1);
  }
  peer._auto_worker_tick();
  // Ticks 0.1 s apart: cycles at 0.0 and 0.3 only (0.25 s floor).
  ASSERT_EQ(fast.cycle_starts.size(), 2U);
  EXPECT_NEAR(fast.cycle_starts[1] - fast.cycle_starts[0], 0.3, 1e-9);
}

TEST_F(AutoWorkerTick, FailingProtectionBecomesOneLineAndTheCycleStillRuns) {
  peer.auto_trade() = true;
  // The failure must stay inside the protection step: the same tick logs it and still starts its
  // cycle.
  api.on_protection = [] { throw std::runtime_error("terminal muet"); };
  peer._auto_worker_tick();
  EXPECT_EQ(peer.logs().lines(), (std::vector<std::string>{"Protection AUTO: terminal muet"}));
  EXPECT_EQ(api.cycle_starts.size(), 1U);
}

TEST_F(AutoWorkerTick, FailingCycleRecordsTheErrorStatusAndTheWorkerGoesOn) {
  peer.auto_trade() = true;
  api.on_cycle = [] { throw std::runtime_error("donnees absentes"); };
  tick_for(2.5);
  EXPECT_EQ(peer.status().state, AutoState::error);
  EXPECT_EQ(peer.status().message, "erreur du moteur: donnees absentes");
  // Five ticks run, from 1000.0 to 1002.0, but a failed cycle still uses up its interval, so only
  // the first and last tick start one.
  EXPECT_EQ(api.cycle_starts.size(), 2U);
  // The same failure twice is one log line.
  EXPECT_EQ(peer.logs().lines(), (std::vector<std::string>{"AUTO: erreur du moteur: donnees absentes"}));
}

TEST_F(AutoWorkerTick, WithoutAutomaticProtectionThePassIsSkipped) {
  peer.auto_mode().auto_protect = false;
  tick_for(1.0);
  EXPECT_EQ(api.protection_passes, 0);
}

TEST(SpikeProtectionTick, LogsMessagesAndTurnsAFailureIntoALine) {
  auto clock = std::make_shared<testing::ManualClock>();
  RecordingApi api(WorkerStart::none, 2.0, {.clock = clock});
  TradingApiTestPeer peer(api);
  api.spike_messages = {"Spike BOOM 1000: stop protege"};
  peer._spike_protection_tick();
  // The messages are still set, but a pass that throws adds only its failure line.
  api.on_spike = [] { throw std::runtime_error("prix absent"); };
  peer._spike_protection_tick();
  EXPECT_EQ(peer.logs().lines(), (std::vector<std::string>{"Spike BOOM 1000: stop protege",
                                                           "Protection spike AUTO: prix absent"}));
}

TEST(SpikeProtectionInterval, DefaultsAndHoldsTheSetting) {
  const double infinity = std::numeric_limits<double>::infinity();
  // Finite settings are held between 0.05 and 0.5. NaN and both infinities count as no setting and
  // give the default 0.1, so positive infinity does not become 0.5.
  const struct {
    std::optional<double> setting;
    double expected;
  } cases[] = {{std::nullopt, 0.1}, {0.01, 0.05}, {2.0, 0.5}, {0.2, 0.2},
               {std::nan(""), 0.1}, {infinity, 0.1}, {-infinity, 0.1}};
  for (const auto& entry : cases) {
    EXPECT_EQ(spike_protection_interval(entry.setting), entry.expected)
        << (entry.setting ? std::to_string(*entry.setting) : "absent");
  }
  TradingApi api(WorkerStart::none, 2.0, {.clock = std::make_shared<testing::ManualClock>()});
  TradingApiTestPeer peer(api);
  EXPECT_EQ(peer._spike_protection_interval_locked(), 0.1);
}

}  // namespace
}  // namespace kelvoran_trading::app
