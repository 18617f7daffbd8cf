/*
 * Each worker loops on its own thread, paced by one shared stop event: a wait that times out leads
 * to a tick, and a wait that finds the event set ends the loop. The callbacks are stored before
 * either thread starts, so no loop reads them half assigned.
 */
#include "app/worker_scheduler.hpp"

#include <utility>

#include "app/trading_constants.hpp"

namespace kelvoran_trading::app {

WorkerScheduler::~WorkerScheduler() { stop(WORKER_JOIN_SECONDS); }

void WorkerScheduler::start(WorkerTicks ticks) {
  ticks_ = std::move(ticks);
  auto_worker_.start("KelvoranAutoTrader", [this] { auto_loop(); });
  spike_worker_.start("KelvoranSpikeProtector", [this] { spike_loop(); });
}

void WorkerScheduler::stop(double join_seconds) {
  // Set before either wait, so both loops wind down together; the waits themselves run in turn and
  // can add up to twice `join_seconds`.
  stop_.set();
  auto_worker_.wait_until_finished(join_seconds);
  spike_worker_.wait_until_finished(join_seconds);
}

bool WorkerScheduler::finished() const {
  const auto ended = [](const platform::WorkerThread& worker) {
    return !worker.started() || worker.has_finished();
  };
  return ended(auto_worker_) && ended(spike_worker_);
}

void WorkerScheduler::auto_loop() {
  while (!stop_.wait_for(AUTO_WORKER_TICK_SECONDS)) {
    try {
      ticks_.auto_tick();
    } catch (...) {
      // The tick reports its own failures; anything left must still not end the worker.
    }
  }
}

void WorkerScheduler::spike_loop() {
  // Holds the last interval answered: if the callback gives 0.5, then nothing, the second wait is
  // 0.5 again.
  double interval = DEFAULT_SPIKE_PROTECTION_INTERVAL;
  for (;;) {
    try {
      if (const std::optional<double> current = ticks_.spike_interval()) interval = *current;
    } catch (...) {
      // The previous interval stays.
    }
    if (stop_.wait_for(interval)) return;
    try {
      ticks_.spike_tick();
    } catch (...) {
      // The tick reports its own failures.
    }
  }
}

}  // namespace kelvoran_trading::app
