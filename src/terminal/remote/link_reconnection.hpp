// Reconnection of the terminal link after a loss: the pace of the attempts, and the attempts
// themselves, one at a time on a thread of their own, so that no caller ever waits through a
// connect (5 s) or a login (15 s) time-out.
//
// The pace is decided on the caller's clock (monotonic seconds), never by waiting: the owner asks
// when the next attempt is due and starts it from its own calls. An attempt is a whole opening
// (link_opening.hpp) of the session kept in memory; its outcome waits to be taken by the owner.
//
// `ReconnectionAttempts` is thread-safe; it takes only its own lock, never while an attempt runs,
// so an owner may call it with its own lock held. Its destructor interrupts an attempt in progress
// and joins the thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>

#include "platform/background_task.hpp"
#include "terminal/remote/link_opening.hpp"

namespace kelvoran_trading::terminal::remote {

// At most one attempt a second for the first 30 s of an outage, then one every 5 s.
inline constexpr double FAST_ATTEMPT_SECONDS = 1.0;
inline constexpr double FAST_PHASE_SECONDS = 30.0;
inline constexpr double SLOW_ATTEMPT_SECONDS = 5.0;

// When the attempt after one begun at `attempt_started` is due, in an outage begun at
// `outage_started` (the first attempt: `next_attempt_due(outage_started, outage_started)`).
double next_attempt_due(double outage_started, double attempt_started);

class ReconnectionAttempts {
 public:
  ReconnectionAttempts();
  ~ReconnectionAttempts();
  ReconnectionAttempts(const ReconnectionAttempts&) = delete;
  ReconnectionAttempts& operator=(const ReconnectionAttempts&) = delete;

  // Begins opening `plan` in the background; false (and nothing begun) while an attempt runs.
  bool start(OpeningPlan plan);
  bool running() const;
  // The outcome of the last attempt once it has ended, taken once.
  std::optional<OpenedLink> take_outcome();
  // Drops the outcome of the attempt in progress or ended, and interrupts the one in progress.
  void cancel();
  // Returns once no attempt runs (tests and benchmarks, which then take the outcome at once).
  void wait_until_idle();

 private:
  void attempt();

  mutable std::mutex mutex_;
  std::optional<OpeningPlan> plan_;  // of the attempt in progress
  std::uint64_t generation_ = 0;     // moved on by `cancel`: an older attempt's outcome is dropped
  std::uint64_t attempt_generation_ = 0;
  std::optional<OpenedLink> outcome_;
  LinkInterrupt interrupt_;
  platform::BackgroundTask task_;  // last: its thread ends before the members it uses
};

}  // namespace kelvoran_trading::terminal::remote
