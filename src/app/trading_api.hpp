// `TradingApi`: the one object through which the page drives the system.
//
// It owns the active gateway (present only while connected), the active configuration (an
// immutable record replaced as a whole), the automatic-trading status record, the 100-line message
// log and the two background workers:
//   "KelvoranAutoTrader"     every 0.5 s: the protection pass, then the automatic cycle when it is on
//                            and due (cycle starts spaced by `auto_interval`, at least 0.25 s);
//   "KelvoranSpikeProtector" every 0.05-0.5 s: the price protection of Boom and Crash positions.
//
// Locking: the recursive timed mutex `lock` guards every field below and every call into the
// gateway. Page operations take it for their whole body; methods whose names end in "_locked"
// expect the caller to hold it. Each worker tick holds it for the whole tick and never while
// waiting for the next one. `integrations` never takes it; `shutdown` stops the workers without it.
//
// Each operation of the page lives in the .cpp of its concern (trading_api.cpp: construction,
// status, integrations, shutdown; workers.cpp: the two loops). The page reaches the operations
// through the bridge's table (host/page_operations.cpp). Each tick body is a plain function so tests
// drive the workers with a manual clock, without threads or waiting.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/account_identity.hpp"
#include "app/auto_status.hpp"
#include "app/message_log.hpp"
#include "app/pending_auto_scenario.hpp"
#include "app/updates.hpp"
#include "gateway/gateway.hpp"
#include "platform/clock.hpp"
#include "platform/stop_event.hpp"
#include "platform/worker_thread.hpp"

namespace kelvoran_trading::config {
class BrokerConfig;
}

namespace kelvoran_trading::app {

// Aliased at namespace scope because the API's field is itself named `gateway`.
using ActiveGateway = gateway::Gateway;
using ActiveConfig = config::BrokerConfig;

// Whether the constructor starts the two workers (the application always does; tests drive the
// tick bodies themselves).
enum class WorkerStart { start, none };

class TradingApi {
 public:
  static constexpr double DEFAULT_AUTO_INTERVAL = 2.0;
  static constexpr double MINIMUM_AUTO_INTERVAL = 0.25;
  static constexpr double AUTO_WORKER_TICK_SECONDS = 0.5;
  static constexpr double WORKER_JOIN_SECONDS = 2.0;
  static constexpr double REAL_AUTO_DEFAULT_RISK_PERCENT = 0.25;
  static constexpr double DEFAULT_SPIKE_PROTECTION_INTERVAL = 0.1;
  static constexpr double MINIMUM_SPIKE_PROTECTION_INTERVAL = 0.05;
  static constexpr double MAXIMUM_SPIKE_PROTECTION_INTERVAL = 0.5;

  explicit TradingApi(WorkerStart start_worker = WorkerStart::start,
                      double auto_interval = DEFAULT_AUTO_INTERVAL,
                      std::shared_ptr<platform::Clock> clock = platform::system_clock());
  // Shuts down (idempotent). A subclass that overrides a hook must call `shutdown` in its own
  // destructor, before its part of the object is gone.
  virtual ~TradingApi();
  TradingApi(const TradingApi&) = delete;
  TradingApi& operator=(const TradingApi&) = delete;

  // ---- operations of the page ----

  // {"cloud": both KELVORAN_CLOUD_API_URL and KELVORAN_CLOUD_TOKEN set and not empty}. No lock.
  nlohmann::ordered_json integrations() const;
  // Stops both workers (each waited for at most 2.0 s, never from its own thread), switches
  // automatic trading off, clears the real-account authorization and shuts the gateway down.
  // Idempotent; safe from any thread, including a worker's.
  void shutdown();
  // The update check and the installer hand-off (app/updates.hpp). No lock: a download of up to
  // 120 s must not hold up the workers or the other operations.
  nlohmann::ordered_json check_for_updates() const;
  nlohmann::ordered_json download_and_install_update(std::string_view url,
                                                     std::string_view expected_sha256 = {}) const;

  // ---- internal operations ----

  // Records a new automatic-trading status; adds "AUTO {symbol}: {message}" (or "AUTO: {message}")
  // to the log when the (state, message, symbol) triple changed, unless the journal is silent.
  void _set_auto_status(std::string_view state, std::string_view message,
                        const AutoStatusDetails& details = {});
  // Current UTC time, "2026-01-05T12:00:00.250000Z" (no fraction when it is zero).
  std::string _timestamp() const;
  void _clear_real_auto_authorization_locked();

  // Body of "KelvoranAutoTrader": waits 0.5 s on the stop event, then runs one tick, until stopped.
  void _auto_worker_loop();
  // One tick: protection pass (when `auto_protect`), then the automatic cycle when on and due.
  void _auto_worker_tick();
  // Body of "KelvoranSpikeProtector".
  void _spike_protection_loop();
  // One tick of the spike protection, under the lock.
  void _spike_protection_tick();
  // Seconds between spike ticks: 0.1 without configuration, else the setting held to 0.05..0.5.
  double _spike_protection_interval_locked() const;

  // ---- hooks filled by the protection and automatic-trading features ----

  // The protection pass; its messages go to the log in order. Caller holds the lock.
  virtual std::vector<std::string> _protect_positions_locked();
  // One automatic cycle. Caller holds the lock.
  virtual void _auto_cycle_locked();
  // The Boom and Crash price protection of one spike tick; its messages go to the log. Caller
  // holds the lock.
  virtual std::vector<std::string> _spike_protection_messages_locked();

  platform::Clock& clock() const { return *clock_; }
  // True when no worker is still running (never started, or both ended).
  bool workers_finished() const;

  // The build's update server, libcurl and the real launch and exit. Not guarded by `lock` (the
  // update operations never take it); tests replace it before the first call.
  std::shared_ptr<const Updater> updater;

  // ---- state, guarded by `lock` ----

  mutable std::recursive_timed_mutex lock;
  std::unique_ptr<ActiveGateway> gateway;
  std::shared_ptr<const ActiveConfig> config;
  bool connected = false;
  bool auto_trade = false;
  bool auto_protect = true;
  std::optional<AccountIdentity> _real_auto_account_identity;
  double _real_auto_risk_percent = REAL_AUTO_DEFAULT_RISK_PERCENT;
  bool _protect_manual_positions = false;
  std::map<std::string, double> cooldown;                 // symbol -> wall-clock seconds
  std::map<std::string, std::string> _last_auto_side;     // symbol -> "BUY" or "SELL"
  double auto_interval;                                   // seconds, at least 0.25
  double _auto_next_due = 0.0;                            // monotonic seconds
  double _management_next_due = 0.0;                      // monotonic seconds
  std::vector<std::string> _auto_candidates;
  std::size_t _auto_cursor = 0;
  std::string _auto_focus_symbol;
  PendingAutoScenarios _pending_auto_scenarios;
  MessageLog _auto_logs;
  AutoStatus _auto_status_data;

 private:
  void start_workers();
  // The lock for one worker tick; not owned when the workers were told to stop meanwhile.
  std::unique_lock<std::recursive_timed_mutex> lock_for_tick();

  std::shared_ptr<platform::Clock> clock_;
  platform::StopEvent _worker_stop;
  platform::WorkerThread _worker_thread;
  platform::WorkerThread _spike_worker_thread;
};

// The spike interval rule: 0.1 for a missing or non-finite setting, else held between 0.05 and 0.5.
double spike_protection_interval(std::optional<double> setting);

}  // namespace kelvoran_trading::app
