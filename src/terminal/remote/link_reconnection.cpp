/*
 * Runs one opening at a time on a background task. `start` stores the plan and wakes the task,
 * `attempt` opens the link without holding the lock, and the outcome waits for `take_outcome`. The
 * presence of `plan_` is what marks an attempt as running.
 */
#include "terminal/remote/link_reconnection.hpp"

#include <utility>

namespace kelvoran_trading::terminal::remote {

double next_attempt_due(double outage_started, double attempt_started) {
  // For an outage begun at 100, an attempt at 129 puts the next at 130; one at 130 is no longer
  // early, and the next is due at 135.
  const bool early = attempt_started - outage_started < FAST_PHASE_SECONDS;
  return attempt_started + (early ? FAST_ATTEMPT_SECONDS : SLOW_ATTEMPT_SECONDS);
}

ReconnectionAttempts::ReconnectionAttempts() : task_("KelvoranLinkRetry", [this] { attempt(); }) {}

ReconnectionAttempts::~ReconnectionAttempts() { cancel(); }

bool ReconnectionAttempts::start(OpeningPlan plan) {
  {
    std::lock_guard lock(mutex_);
    if (plan_) return false;
    plan_ = std::move(plan);
    // Remembers the generation the attempt belongs to; a `cancel` before its end makes the two
    // numbers differ, and the outcome is dropped.
    attempt_generation_ = generation_;
    outcome_.reset();
    // Reached only when no attempt runs, so clearing the flag cannot revive one that was just
    // cancelled.
    interrupt_.reset();
  }
  task_.request();
  return true;
}

bool ReconnectionAttempts::running() const {
  std::lock_guard lock(mutex_);
  return plan_.has_value();
}

std::optional<OpenedLink> ReconnectionAttempts::take_outcome() {
  std::lock_guard lock(mutex_);
  return std::exchange(outcome_, std::nullopt);
}

void ReconnectionAttempts::cancel() {
  std::lock_guard lock(mutex_);
  // `plan_` stays set: `start` keeps returning false until the interrupted attempt has really
  // ended.
  ++generation_;
  outcome_.reset();
  interrupt_.interrupt();
}

void ReconnectionAttempts::wait_until_idle() { task_.wait_until_idle(); }

void ReconnectionAttempts::attempt() {
  std::optional<OpeningPlan> plan;
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(mutex_);
    plan = plan_;
    generation = attempt_generation_;
  }
  if (!plan) return;
  // Works on a copy of the plan with the lock released, so `cancel` can get in and interrupt it.
  OpenedLink opened = open_link(*plan, &interrupt_);
  std::lock_guard lock(mutex_);
  plan_.reset();
  if (generation == generation_) outcome_ = std::move(opened);
}

}  // namespace kelvoran_trading::terminal::remote
