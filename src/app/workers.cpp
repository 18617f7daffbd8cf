// The tick bodies the scheduler runs (worker_scheduler.hpp) and the driver's access to them. A tick
// takes the lock, runs its passes and logs their failures; tests and the backtest call it directly.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/trading_api.hpp"
#include "config/broker_config.hpp"
#include "platform/errors.hpp"

namespace kelvoran_trading::app {

double spike_protection_interval(std::optional<double> setting) {
  if (!setting || !std::isfinite(*setting)) return DEFAULT_SPIKE_PROTECTION_INTERVAL;
  return std::clamp(*setting, MINIMUM_SPIKE_PROTECTION_INTERVAL, MAXIMUM_SPIKE_PROTECTION_INTERVAL);
}

std::unique_lock<std::recursive_timed_mutex> TradingApi::lock_for_tick() {
  // Gives up once the workers are told to stop: a shutdown running under the lock on the other
  // worker's thread then never waits its full 2 s for a tick that cannot start.
  // An uncontended lock is taken without reading a clock: a timed wait starts by reading one, and a
  // replay takes this lock a million times.
  std::unique_lock guard(lock_, std::try_to_lock);
  while (!guard.owns_lock() && !guard.try_lock_for(std::chrono::milliseconds(50))) {
    if (scheduler_.stopping()) break;
  }
  return guard;
}

bool TradingApi::_auto_worker_tick() {
  const auto guard = lock_for_tick();
  if (!guard.owns_lock()) return false;
  const TickMemoScope memo(tick_memo_);
  if (session_.gateway && session_.connected) _follow_link_locked();
  if (auto_mode_.auto_protect) {
    try {
      for (LogEntry& line : passes_.protect_positions()) auto_mode_.logs.add(std::move(line));
    } catch (...) {
      auto_mode_.logs.add(pass_failure(PROTECTION_FAILURE, platform::current_exception_message()));
    }
  }
  const double now = clock_->monotonic();
  if (!auto_mode_.auto_trade || now < memory_.auto_next_due) return false;
  // Set before the cycle runs, so cycle starts (not ends) are spaced by the interval.
  memory_.auto_next_due = now + auto_mode_.auto_interval;
  try {
    passes_.auto_cycle();
  } catch (...) {
    _set_auto_status(AutoState::error, "erreur du moteur: " + platform::current_exception_message());
  }
  return true;
}

std::optional<std::string> TradingApi::drive_auto_worker_tick() {
  if (!_auto_worker_tick()) return std::nullopt;
  std::lock_guard guard(lock_);
  return std::string(auto_state_code(auto_mode_.status.state));
}

gateway::RefusalReason TradingApi::daily_guard_reason() {
  std::lock_guard guard(lock_);
  const gateway::Outcome outcome = _risk_guard_locked();
  return outcome.accepted ? gateway::RefusalReason::none : outcome.reason;
}

void TradingApi::drive_spike_protection_tick() { _spike_protection_tick(); }

std::vector<std::string> TradingApi::watched_symbols() {
  std::lock_guard guard(lock_);
  return memory_.watch_list.candidates();
}

double TradingApi::spike_protection_interval_seconds() {
  std::lock_guard guard(lock_);
  return _spike_protection_interval_locked();
}

void TradingApi::_spike_protection_tick() {
  const auto guard = lock_for_tick();
  if (!guard.owns_lock()) return;
  const TickMemoScope memo(tick_memo_);
  try {
    for (LogEntry& line : passes_.spike_protection()) auto_mode_.logs.add(std::move(line));
  } catch (...) {
    auto_mode_.logs.add(pass_failure(SPIKE_PROTECTION_FAILURE, platform::current_exception_message()));
  }
}

void TradingApi::start_workers() {
  scheduler_.start({.auto_tick = [this] { _auto_worker_tick(); },
                    .spike_tick = [this] { _spike_protection_tick(); },
                    .spike_interval = [this]() -> std::optional<double> {
                      // Read without waiting for the lock: a long tick of the other worker keeps
                      // the previous interval instead of delaying this one.
                      std::unique_lock guard(lock_, std::try_to_lock);
                      if (!guard.owns_lock()) return std::nullopt;
                      return _spike_protection_interval_locked();
                    }});
}

double TradingApi::_spike_protection_interval_locked() const {
  if (!session_.config) return spike_protection_interval(std::nullopt);
  return spike_protection_interval(session_.config->spike_tick_protection_interval_seconds);
}

}  // namespace kelvoran_trading::app
