// The two background workers and what they run. The scheduler owns the threads and their stop
// event and knows nothing of trading: it calls the tick callbacks it was started with, paced by
// the stop event (real time, never `sleep_for`), until told to stop. The tick bodies, and the
// passes a tick runs, are plain callbacks, so a test or a replay drives them without threads and
// replaces a pass without deriving from the API.
//
//   "KelvoranAutoTrader"     the auto tick, every 0.5 s;
//   "KelvoranSpikeProtector" the spike tick, at the interval its callback answers before each wait.
//
// Threads: `start` and the destructor run on the owner's thread; `stop`, `stopping` and `finished`
// from any thread, also a worker's own (a worker never waits for itself). The callbacks take
// whatever lock they need; the scheduler holds none while it calls them.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "gateway/log_entry.hpp"
#include "platform/stop_event.hpp"
#include "platform/worker_thread.hpp"

namespace kelvoran_trading::app {

struct WorkerTicks {
  std::function<void()> auto_tick;
  std::function<void()> spike_tick;
  // Seconds before the next spike tick; nothing keeps the interval of the previous wait.
  std::function<std::optional<double>()> spike_interval;
};

// The passes the ticks run, each with the API lock held by the tick. A pass left empty is the API's
// own; tests give their own through the API's services.
struct TickPasses {
  // The protection pass; its messages go to the log in order.
  std::function<std::vector<gateway::LogEntry>()> protect_positions;
  // One automatic cycle.
  std::function<void()> auto_cycle;
  // The Boom and Crash price protection of one spike tick; its messages go to the log.
  std::function<std::vector<gateway::LogEntry>()> spike_protection;
};

class WorkerScheduler {
 public:
  WorkerScheduler() = default;
  WorkerScheduler(const WorkerScheduler&) = delete;
  WorkerScheduler& operator=(const WorkerScheduler&) = delete;
  // Stops the workers (see `stop`) before the callbacks they run are gone.
  ~WorkerScheduler();

  // Starts both workers; a tick that throws does not end its worker.
  void start(WorkerTicks ticks);
  // Sets the stop event, then waits for each worker at most `join_seconds` of real time.
  // Idempotent.
  void stop(double join_seconds);
  bool stopping() const { return stop_.is_set(); }
  // True when no worker is still running (never started, or both ended).
  bool finished() const;

 private:
  void auto_loop();
  void spike_loop();

  WorkerTicks ticks_;
  platform::StopEvent stop_;
  platform::WorkerThread auto_worker_;
  platform::WorkerThread spike_worker_;
};

}  // namespace kelvoran_trading::app
