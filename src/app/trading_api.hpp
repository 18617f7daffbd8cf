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
// status, integrations, shutdown; workers.cpp: the two loops; connection.cpp: bootstrap, connect,
// disconnect; live_views.cpp: snapshot, live_metrics; account_mode.cpp, real_authorization.cpp,
// effective_limits.cpp, auto_status_object.cpp and risk_settings.cpp: account mode, authorization,
// limits and the risk panel). The page reaches the operations
// through the bridge's table (host/page_operations.cpp). Each tick body is a plain function so tests
// drive the workers with a manual clock, without threads or waiting.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/account_identity.hpp"
#include "app/account_standing.hpp"
#include "app/auto_status.hpp"
#include "app/message_log.hpp"
#include "app/pending_auto_scenario.hpp"
#include "app/updates.hpp"
#include "config/broker_config.hpp"
#include "config/config_store.hpp"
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

// What `disconnect` does with the saved configuration and password.
enum class SavedAccount { forget, keep };

// Builds the gateway for a configuration; empty means the platform's own (MT5 over the terminal
// factory for "MT5", else the MT4 file bridge). Tests inject gateways over a scripted terminal.
using GatewayFactory = std::function<std::unique_ptr<gateway::Gateway>(const config::BrokerConfig&)>;

class TradingApi {
 public:
  static constexpr double DEFAULT_AUTO_INTERVAL = 2.0;
  static constexpr double MINIMUM_AUTO_INTERVAL = 0.25;
  static constexpr double AUTO_WORKER_TICK_SECONDS = 0.5;
  static constexpr double WORKER_JOIN_SECONDS = 2.0;
  static constexpr double REAL_AUTO_DEFAULT_RISK_PERCENT = 0.25;
  static constexpr std::string_view REAL_AUTO_PHRASE_PREFIX = "ACTIVER AUTO REEL";
  static constexpr double REAL_AUTO_MIN_RISK_PERCENT = 0.1;
  static constexpr double REAL_AUTO_MAX_RISK_PERCENT = 1000000.0;
  static constexpr double REAL_AUTO_MAX_DAILY_LOSS_PERCENT = 1000000.0;
  static constexpr double REAL_AUTO_MAX_AGGREGATE_RISK_PERCENT = 1000000.0;
  static constexpr int CHART_BARS = 120;
  static constexpr int PERFORMANCE_DAYS = 30;
  static constexpr double LIVE_METRICS_LOCK_WAIT_SECONDS = 0.2;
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

  // Connection lifecycle and live views (connection.cpp, live_views.cpp).
  // Reconnects the saved account, if any; failures escape to the bridge. Loads outside the lock.
  nlohmann::ordered_json bootstrap();
  // The connection form: validated and saved outside the lock, connected under it; every failure
  // is {"connected": false, "message": ...}.
  nlohmann::ordered_json connect(const nlohmann::ordered_json& payload);
  // Closes the connection and resets every automatic-trading memory; {"ok": true}.
  nlohmann::ordered_json disconnect(SavedAccount saved_account = SavedAccount::forget);
  // The full periodic view; drains the message log. Under the lock.
  nlohmann::ordered_json snapshot(const std::string& symbol = "", const std::string& timeframe = "M5");
  // Balance, equity, margin and positions; {"connected": ..., "stale": true} when the lock is not
  // free within 0.2 s.
  nlohmann::ordered_json live_metrics();

  // Risk settings (risk_settings.cpp). Under the lock.
  nlohmann::ordered_json risk_settings();
  nlohmann::ordered_json update_risk_settings(const nlohmann::ordered_json& payload);

  // ---- internal operations ----

  // Records a new automatic-trading status; adds "AUTO {symbol}: {message}" (or "AUTO: {message}")
  // to the log when the (state, message, symbol) triple changed, unless the journal is silent.
  void _set_auto_status(std::string_view state, std::string_view message,
                        const AutoStatusDetails& details = {});
  // Current UTC time, "2026-01-05T12:00:00.250000Z" (no fraction when it is zero).
  std::string _timestamp() const;
  void _clear_real_auto_authorization_locked();

  // The connect step, under the lock: replaces any gateway, starts with automatic trading off.
  nlohmann::ordered_json _connect(const ActiveConfig& config, const std::string& password);

  // Account mode and real-account authorization (account_mode.cpp, real_authorization.cpp,
  // effective_limits.cpp). All expect the lock. A null configuration means the active one.
  bool _is_demo_account_locked(const ActiveConfig* configuration = nullptr);
  std::string _account_mode_locked(const ActiveConfig* configuration = nullptr);
  std::optional<AccountIdentity> _current_account_identity_locked();
  // May revoke a stale authorization (another account in the terminal).
  bool _real_auto_authorized_locked();
  AccountStanding _account_standing_locked();
  std::string _real_confirmation_phrase_locked();
  static std::string _normalized_confirmation(const nlohmann::ordered_json& value);
  // The grant of the real-account authorization; a refusal carries its message.
  gateway::Outcome _authorize_real_auto_locked(const nlohmann::ordered_json& authorization);
  nlohmann::ordered_json _real_confirmation_response_locked(std::string_view message);
  ActiveConfig _secure_real_config_locked(const ActiveConfig& configuration) const;
  double _effective_auto_risk_percent_locked(std::string_view symbol = {});
  double _effective_aggregate_risk_percent_locked();
  double _configured_real_risk_percent_locked() const;
  double _effective_daily_loss_percent_locked();
  std::int64_t _effective_max_positions_locked() const;
  std::string _effective_risk_summary_locked();
  // The status record with the current flags, as the page receives it.
  nlohmann::ordered_json _auto_status();
  nlohmann::ordered_json _auto_status_locked(const AccountStanding& standing);
  bool _legacy_profit_protection_live_locked();
  bool _early_exit_simulation_locked();
  nlohmann::ordered_json _risk_settings_payload_locked();
  nlohmann::ordered_json _risk_settings_payload_locked(const AccountStanding& standing);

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

  // Saved configuration and protected password (default folder under APPDATA). Its methods run
  // outside the lock in `connect` and `bootstrap`; tests point it elsewhere before the first call.
  config::ConfigStore store;
  // How `_connect` creates a gateway; set before the first connection.
  GatewayFactory gateway_factory;

  // ---- state, guarded by `lock` ----

  mutable std::recursive_timed_mutex lock;
  std::unique_ptr<ActiveGateway> gateway;
  std::shared_ptr<const ActiveConfig> config;
  // Atomic so that `live_metrics` can report it without the lock when the lock is busy.
  std::atomic<bool> connected = false;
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
