// `TradingApi`: the one object through which the page drives the system. A facade: the page's
// operations are its public face, each delegating to the component of its concern; the state
// behind them is private, each group a small value type in its own header:
//   connected_session.hpp         gateway, configuration, `connected`
//   real_authorization_state.hpp  the real-account authorization of the session
//   auto_mode.hpp                 the automatic switch, status record and message log
//   auto_trading_memory.hpp       cooldowns, last sides, watch list, cursor, focus, pending
//                                 scenarios, due times; reset through one function
// and the logic in components: auto_guards.hpp (every guard of the automatic mode, pure),
// watch_list.hpp and exposure_rules.hpp (rotation, correlation, cooldowns), worker_scheduler.hpp
// (the two workers and the passes their ticks run), account_mode.hpp and order_side.hpp (the
// enums of the program), systematic_order.hpp, signal_analysis.hpp, updates.hpp. Each operation's
// .cpp is named after its concern (session_lifecycle, live_views, account_mode, auto_switch,
// auto_cycle, auto_order, signal_execution, protection, workers, ...).
//
// Workers: "KelvoranAutoTrader" every 0.5 s (the protection pass, then the automatic cycle when on
// and due, cycle starts spaced by `auto_interval`, at least 0.25 s) and "KelvoranSpikeProtector"
// every 0.05-0.5 s (the Boom and Crash price protection). The destructor stops them before any
// member is gone; tests replace a tick's pass through `TradingApiServices::passes`.
//
// Locking: the recursive timed mutex `lock_` guards every piece of state and every call into the
// gateway. Page operations take it for their whole body; members whose names end in "_locked"
// expect the caller to hold it. Each worker tick holds it for the whole tick and never while waiting
// for the next one. `integrations` and the update operations never take it; `shutdown` stops the
// workers without it. Tests reach the private members through `TradingApiTestPeer` only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "app/account_identity.hpp"
#include "app/account_mode.hpp"
#include "app/account_standing.hpp"
#include "app/auto_guards.hpp"
#include "app/auto_mode.hpp"
#include "app/auto_trading_memory.hpp"
#include "app/connected_session.hpp"
#include "app/real_authorization_state.hpp"
#include "app/signal_analysis.hpp"
#include "app/systematic_order.hpp"
#include "app/tick_memo.hpp"
#include "app/trading_constants.hpp"
#include "app/updates.hpp"
#include "app/worker_scheduler.hpp"
#include "config/config_store.hpp"
#include "management/trade_story.hpp"
#include "platform/clock.hpp"
#include "terminal/simulator_control.hpp"

namespace kelvoran_trading::gateway {
class MT5Gateway;
struct ProfitProtectionOptions;
struct LiveManagementOptions;
}  // namespace kelvoran_trading::gateway

namespace kelvoran_trading::app {

// Whether the constructor starts the two workers (the application always does; tests drive the
// tick bodies themselves).
enum class WorkerStart { start, none };

// Whether an enrichment records its pending entry (an order just accepted) or retries one.
enum class PendingScenario { remember, retry };

// What `disconnect` does with the saved configuration and password.
enum class SavedAccount { forget, keep };

// Builds the gateway for a configuration: MT5 over the terminal factory for "MT5", else the MT4
// file bridge. Tests inject gateways over a scripted terminal.
using GatewayFactory = std::function<std::unique_ptr<gateway::Gateway>(const config::BrokerConfig&)>;

// Whether the automatic cycle evaluates a symbol again when its closed bars have not changed since
// an evaluation that gave no signal. The strategy reads closed bars only, so reusing that result
// changes no decision; a backtest reuses it, the live program evaluates afresh.
enum class EvaluationReuse { never, unchanged_bars };

// What the API works with besides its own state. Every member left empty takes the program's own:
// the system clock, the configuration store under APPDATA, the platform's gateways and the build's
// update server.
struct TradingApiServices {
  std::shared_ptr<platform::Clock> clock{};
  std::optional<config::ConfigStore> store{};
  GatewayFactory gateway_factory{};
  std::shared_ptr<const Updater> updater{};
  EvaluationReuse evaluation_reuse = EvaluationReuse::never;
  TickPasses passes{};
};

class TradingApi {
 public:
  explicit TradingApi(WorkerStart start_worker = WorkerStart::start,
                      double auto_interval = DEFAULT_AUTO_INTERVAL, TradingApiServices services = {});
  // Shuts down (idempotent): the workers end before any member they use.
  ~TradingApi();
  TradingApi(const TradingApi&) = delete;
  TradingApi& operator=(const TradingApi&) = delete;

  // ---- operations of the page ----

  // {"cloud": both KELVORAN_CLOUD_API_URL and KELVORAN_CLOUD_TOKEN set and not empty}. No lock.
  nlohmann::ordered_json integrations() const;
  // Stops both workers (each waited for at most 2.0 s, never from its own thread), switches AUTO
  // off, clears the real authorization and shuts the gateway down. Idempotent; any thread.
  void shutdown();
  // The update check and the installer hand-off (app/updates.hpp). No lock: a download of up to
  // 120 s must not hold up the workers or the other operations.
  nlohmann::ordered_json check_for_updates() const;
  nlohmann::ordered_json download_and_install_update(std::string_view url,
                                                     std::string_view expected_sha256 = {}) const;

  // Reconnects the saved account, if any; failures escape to the bridge. Loads outside the lock.
  nlohmann::ordered_json bootstrap();
  // The connection form: validated and saved outside the lock, connected under it; every failure
  // is {"connected": false, "message": ...}.
  nlohmann::ordered_json connect(const nlohmann::ordered_json& payload);
  // Closes the connection and resets every automatic-trading memory; {"ok": true}.
  nlohmann::ordered_json disconnect(SavedAccount saved_account = SavedAccount::forget);
  // The full periodic view; drains the message log. Under the lock. While the terminal's link is
  // lost, {"connected": true, "stale": true, "logs", "log_entries", "link"} instead of failing.
  nlohmann::ordered_json snapshot(const std::string& symbol = "", const std::string& timeframe = "M5");
  // Balance, equity, margin and positions; {"connected": ..., "stale": true} when the lock is not
  // free within 0.2 s, with the "link" when its link is lost.
  nlohmann::ordered_json live_metrics();

  // The risk panel. Under the lock.
  nlohmann::ordered_json risk_settings();
  nlohmann::ordered_json update_risk_settings(const nlohmann::ordered_json& payload);

  // The strategy's decision for one symbol, resolved first, with its report and signal token;
  // {"ok": false, "message": "Compte deconnecte"} without a gateway. Failures of the resolution or
  // of the market loading escape to the bridge. The lock is held for the gateway calls only.
  nlohmann::ordered_json analyze(const std::string& symbol);
  // Rows of up to 15 symbols matching the query, by falling confidence; a symbol that fails is
  // left out; [] without a gateway. Takes the lock once per symbol, so that the protection loops
  // never wait behind a whole scan, and stops when the connection changed meanwhile.
  nlohmann::ordered_json scan(const std::string& query = "");

  // The analysed signal sent as an automatic order, under every guard of the automatic mode, when
  // the market still gives the same decision on the same closed M1 bar (the analysis's token).
  nlohmann::ordered_json execute_signal(const std::string& symbol, const std::string& expected_direction = "",
                                        const std::string& signal_token = "");
  // The same run as `execute_signal` up to the order, without sending it: the market analysed
  // again, the same guards, levels and sizing, and no side effect (no order, log line, journal
  // row, status or switch change). {"ok": true, "message", "symbol", "side", "digits", "entry", "stop_loss",
  // "take_profit", "volume", "risk_cash", "risk_percent", "risk_limit_percent", "currency",
  // "authorization_required"} when it would be sent; a real account not yet authorised passes the
  // other guards with "authorization_required": true, execution then asking for the authorization.
  // A refusal is {"ok": false, "message"}, a failed preparation or sizing included.
  nlohmann::ordered_json execute_signal_preview(const std::string& symbol,
                                                const std::string& expected_direction = "",
                                                const std::string& signal_token = "");
  // Switches automatic trading; on, it recomputes the watch list and restarts the rotation, so the
  // first cycle runs at the worker's next tick. A real account not yet authorised for this session
  // answers the confirmation reply, or grants with `authorization` (null: none given). The lock is
  // released before the simulator prepares the watched symbols' history, so no cycle waits behind
  // that first use.
  nlohmann::ordered_json toggle_auto_trade(bool enabled);
  nlohmann::ordered_json toggle_auto_trade(bool enabled, const nlohmann::ordered_json& authorization);
  // The early-exit simulation's results (early_exit_reply.cpp): {"ok": true, "report"}; MT5 only;
  // a failure to read the report is a refusal with its reason. Under the lock.
  nlohmann::ordered_json simulation_report();
  // The user's own order; a missing or non-finite stop is refused before any terminal call.
  nlohmann::ordered_json place_order(const std::string& side, const std::string& symbol, double volume,
                                     double stop_loss = 0.0, double take_profit = 0.0);
  // Closes the whole position, or `volume` lots of it on the broker's grid (MT5 only) when the rest
  // stays at least the symbol's minimum volume.
  nlohmann::ordered_json close_position(std::int64_t ticket, std::optional<double> volume = std::nullopt);
  // Moves a stop or target; a stop can be moved but never removed.
  nlohmann::ordered_json modify_position(std::int64_t ticket, double stop_loss, double take_profit);
  // The built-in simulator's panel (simulator_control.cpp, simulator_panel.hpp): its state, and one
  // action of its control interface; {"ok": false, "message": "Simulateur non connecte"} unless the
  // connected terminal is the simulator. Under the lock.
  nlohmann::ordered_json simulator_state();
  nlohmann::ordered_json simulator_control(const std::string& action,
                                           const nlohmann::ordered_json& arguments);

  // The order ticket's view of one order before it is sent: the symbol's prices and volume grid,
  // the volume put on that grid and the cash lost at the stop (order_ticket.cpp); with
  // `risk_percent` above 0 the volume is sized for that risk at the stop (`risk_volume`) instead of
  // the `volume` typed. The trades of a range ("today", "7d" or "30d"; empty is today) from the deal
  // history: closed positions with their net results and exit reasons, and the open positions'
  // entries in the range (day_history_reply.cpp). The `count` (1 to 1000) chart bars that opened
  // before `before` (ISO text or epoch seconds; null, "" or 0 is now), for a trade older than the
  // snapshot's bars (chart_bars_reply.cpp). MT5 only; {"ok": false, "message"} when refused. Under
  // the lock.
  nlohmann::ordered_json order_ticket_quote(const std::string& symbol, const std::string& side, double volume,
                                            double stop_loss, double risk_percent = 0.0);
  nlohmann::ordered_json trade_history(const std::string& range = "today");
  nlohmann::ordered_json chart_bars(const std::string& symbol, const std::string& timeframe,
                                    const nlohmann::ordered_json& before, std::int64_t count);
  // The story of one position, open or closed, automatic or manual (trade_story_reply.cpp):
  // {"ok": true, "story"}, or {"ok": false, "message": "Aucune histoire pour la position {ticket}"}.
  // MT5 only. Under the lock.
  nlohmann::ordered_json trade_story(std::int64_t ticket);
  // The same story as its record (the backtest's); absent when unknown or without the MT5 gateway.
  std::optional<management::TradeStory> trade_story_record(std::uint64_t ticket);

  // For the host: true when no worker is still running (never started, or both ended).
  bool workers_finished() const;

  // ---- for a driver that owns the clock (the backtest) ----
  //
  // One tick of each worker, exactly as the workers run them; only for an API built with
  // `WorkerStart::none`, whose clock the driver moves between ticks. `drive_auto_worker_tick`
  // answers the state the automatic cycle recorded when a cycle ran in this tick.
  std::optional<std::string> drive_auto_worker_tick();
  // Why the daily guard refuses new automatic entries now (`none` when it accepts them), asked
  // once more with the facts the last cycle read, so that a driver can say why a day stopped.
  gateway::RefusalReason daily_guard_reason();
  void drive_spike_protection_tick();
  // Seconds between two spike ticks for the current configuration.
  double spike_protection_interval_seconds();
  // The automatic mode's watch list, in rotation order.
  std::vector<std::string> watched_symbols();

 private:
  friend class TradingApiTestPeer;

  platform::Clock& clock() const { return *clock_; }

  // ---- the API's own tick passes (protection.cpp, auto_cycle.cpp); caller holds the lock ----

  std::vector<gateway::LogEntry> _protect_positions_locked();
  void _auto_cycle_locked();
  std::vector<gateway::LogEntry> _spike_protection_messages_locked();

  // ---- status (trading_api.cpp, auto_status_object.cpp) ----

  // Records a new automatic-trading status; adds "AUTO {symbol}: {message}" (or "AUTO: {message}")
  // to the log when the (state, message, symbol) triple changed, unless the journal is silent.
  void _set_auto_status(AutoState state, std::string_view message, const AutoStatusDetails& details = {});
  // Current UTC time, "2026-01-05T12:00:00.250000Z" (no fraction when it is zero).
  std::string _timestamp() const;
  // The status record with the current flags, as the page receives it.
  nlohmann::ordered_json _auto_status();
  nlohmann::ordered_json _auto_status_locked(const AccountStanding& standing);

  // ---- session lifecycle (session_lifecycle.cpp) ----

  // The connect step, under the lock: replaces any gateway, starts with automatic trading off. Tells
  // `password_check`, when given, whether the terminal checked the password.
  nlohmann::ordered_json _connect(const ActiveConfig& config, const std::string& password,
                                  gateway::PasswordCheck* password_check = nullptr);
  // Saves a connection the terminal accepted, outside the lock. A password it did not check is never
  // saved: the one already saved for that account stays, and the reply's message says so otherwise.
  void _save_connection(const ActiveConfig& config, const std::string& password,
                        gateway::PasswordCheck password_check, nlohmann::ordered_json& reply);
  // What connect and disconnect both do to the session's automatic trading: off, authorization
  // cleared, memory emptied, and the status "OFF" recorded without a log line. A new connection
  // focuses the gateway's default symbol. Caller holds the lock; the gateway is already in place
  // (connected) or gone (disconnected).
  void _reset_session_locked(SessionChange change);

  // ---- account policy (account_mode.cpp, real_authorization.cpp, effective_limits.cpp) ----
  // All expect the lock. A null configuration means the active one.

  bool _is_demo_account_locked(const ActiveConfig* configuration = nullptr);
  AccountMode _account_mode_locked(const ActiveConfig* configuration = nullptr);
  // The terminal's own account mode, from the tick's memo while a worker tick runs.
  AccountMode _reported_account_mode_locked(gateway::MT5Gateway& mt5);
  std::optional<AccountIdentity> _current_account_identity_locked();
  AccountStanding _account_standing_locked();
  // The snapshot's reads and reply; `logs` holds the lines gathered before them.
  nlohmann::ordered_json _snapshot_view_locked(const std::string& symbol, const std::string& timeframe,
                                               std::vector<StampedEntry>& logs);
  // Reads the link's state now, and logs a change.
  void _follow_link_locked();
  // `_follow_link_locked`, then true while it is lost and being reconnected, or back on another
  // account.
  bool _link_down_locked();
  // May revoke a stale authorization (another account in the terminal).
  bool _real_auto_authorized_locked();
  void _clear_real_auto_authorization_locked();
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
  bool _legacy_profit_protection_live_locked();
  bool _early_exit_simulation_locked();
  nlohmann::ordered_json _risk_settings_payload_locked(const AccountStanding& standing);

  // ---- analysis (analysis_operations.cpp) ----

  // The market the strategy reads: the MT5 gateway's quality-checked strategy candles, else the
  // gateway's analysis candles (empty on the MT4 bridge). Caller holds the lock; failures escape.
  market::MarketMap _load_market_locked(const std::string& symbol);
  static std::string _signal_token(std::string_view symbol, const market::StrategyPlan& plan,
                                   const market::MarketMap& market);
  // The analysis reply, stamped now. Needs no lock.
  AnalysisReply _plan_payload(std::string_view symbol, const market::StrategyPlan& plan,
                              const market::MarketMap& market) const;

  // ---- the facts of the watch list and the guards (auto_watch_guards.cpp) ----
  // All expect the lock. The rules are free functions (watch_list.hpp, exposure_rules.hpp) and the
  // guards' decisions pure (auto_guards.hpp); these members read the session's facts for them.

  // The fresh watch list; empty without a gateway.
  std::vector<std::string> _eligible_auto_symbols_locked();
  // Moves the rotation on and answers the next symbol, or why there is none.
  NextAutoSymbol _next_auto_symbol_locked();
  // A symbol holding a correlated open automatic position, or empty; empty without a gateway.
  std::string _correlated_auto_position_locked(std::string_view symbol);
  // The cooldown guard for this side at the current wall-clock time; passes without a configuration.
  GuardVerdict _cooldown_guard_locked(const std::string& symbol, OrderSide side);
  // Starts the symbol's cooldown after an accepted automatic order, at the current wall-clock time.
  void _record_auto_order_locked(const std::string& symbol, OrderSide side);
  // The gateway's daily guard with the effective daily loss percentage; "Compte deconnecte" without
  // a gateway or a configuration.
  gateway::Outcome _risk_guard_locked();

  // ---- manual commands (manual_commands.cpp, signal_execution.cpp, systematic_order_steps.cpp,
  //      scenario_enrichment.cpp) ----

  // Checks 1 to 3 of a signal execution: the connection and the account mode. A real account not
  // yet authorised refuses with `real_authorization_required`, which the execution answers with
  // the authorization dialog and its dry run only notes.
  GuardVerdict _signal_admission_locked();
  // Checks 4 to 9 of a signal execution: the resolved symbol's executable plan, authenticated by
  // the expected direction and the token; otherwise the refusal's message.
  std::variant<ConfirmedSignal, GuardRefusal> _confirmed_signal_locked(const std::string& symbol,
                                                                       const std::string& expected_direction,
                                                                       const std::string& signal_token);
  // Checks 4 to 18 of a signal execution: the confirmed signal, then the levels, the exposure and
  // risk guards and the volume, without sending. The one path of the execution and its dry run.
  std::variant<PreparedSignalOrder, GuardRefusal> _prepared_signal_locked(const std::string& symbol,
                                                                          const std::string& expected_direction,
                                                                          const std::string& signal_token);
  // The prepared order sent, and the enrichment and journal of its position.
  nlohmann::ordered_json _send_prepared_signal_locked(const PreparedSignalOrder& order);
  // The loss at the stop of `volume` lots, in cash and in percent of the account's equity
  // (`account` as `account_metadata` gives it). Fails when the terminal cannot price the symbol.
  StopRisk _stop_risk_locked(gateway::MT5Gateway& terminal_gateway, const std::string& symbol, double entry,
                             double stop_loss, double volume, const nlohmann::ordered_json& account);
  // The plan's levels against the live price (`prepare_market_levels` with the plan's ratio).
  gateway::TradePreparation _prepare_systematic_order_locked(gateway::MT5Gateway& terminal_gateway,
                                                             const market::StrategyPlan& plan,
                                                             const std::string& symbol);
  // The positions the global limit counts: every open position on a real account, the automatic
  // ones otherwise. Fails when the terminal cannot list them.
  std::int64_t _open_position_count_locked(gateway::MT5Gateway& terminal_gateway);
  // Lots for the risk percentage, under the configured caps, on the symbol's grid.
  double _systematic_volume_locked(gateway::MT5Gateway& terminal_gateway,
                                   const gateway::TradePreparation& preparation, double risk_percent);
  // Replaces the minimal scenario of the order just accepted with the one built from the plan and
  // the market; a position not yet listed stays pending (when remembered) and is retried. The
  // scenario is found by the order's ticket when known, else as the latest bare order of that
  // symbol and side.
  void _enrich_latest_auto_scenario_locked(const std::string& symbol, const std::string& side,
                                           const market::StrategyPlan& plan,
                                           std::shared_ptr<const market::MarketMap> market,
                                           std::optional<std::uint64_t> ticket,
                                           PendingScenario pending = PendingScenario::remember);
  // Where an accepted order's position came from, journalled under its ticket (entry_journal.cpp):
  // the origin, the plan and its analysis report for a systematic entry, the watch-list place for
  // the automatic cycle. Nothing without a ticket (the position is not identified yet).
  struct EntryContext {
    std::string_view origin;  // "ticket", "signal", "automatic"
    const market::StrategyPlan* plan = nullptr;
    const market::MarketMap* market = nullptr;
    std::string_view rotation_symbol{};  // the automatic cycle's watch-list symbol, for its place
  };
  void _journal_entry_locked(gateway::MT5Gateway& terminal_gateway, const gateway::OrderResult& order,
                             const std::string& symbol, const std::string& side, const EntryContext& context);
  // Retries the pending enrichments; gives each up after 300 seconds.
  void _reconcile_pending_auto_scenarios_locked();

  // ---- automatic switch and cycle (auto_switch.cpp, auto_cycle.cpp, auto_order.cpp) ----

  // The switch's rows in order (`authorization` null when none was given); `warm_up` receives the
  // simulator's preparation of the watched symbols, to run once the lock is released.
  nlohmann::ordered_json _toggle_auto_trade_locked(bool enabled, const nlohmann::ordered_json* authorization,
                                                   std::function<void()>& warm_up);
  // The switch's reply with the status object after the change.
  nlohmann::ordered_json _auto_toggle_reply_locked(bool ok, std::string_view message);
  // Switches the mode off and records the guard's state (guards 1 to 4 of the cycle, and the
  // switch's blocked rows).
  void _stop_auto_trade_locked(AutoState state, std::string_view message);
  // Checks 10 to 21 of the cycle for the rotation's symbol, ending in one recorded state.
  void _auto_trade_symbol_locked(gateway::MT5Gateway& terminal_gateway, const std::string& symbol);
  // Checks 11 to 21 for an executable plan; failures escape to the caller (ORDER_BLOCKED).
  void _auto_order_locked(gateway::MT5Gateway& terminal_gateway, const market::StrategyPlan& plan,
                          std::shared_ptr<const market::MarketMap> market, const std::string& symbol);

  // ---- protection (protection.cpp) ----

  // The profit protection's arguments from the configuration and the authorization; the manual
  // risk held to what the protection accepts (0.1 to 20 %).
  gateway::ProfitProtectionOptions _profit_protection_options_locked(const AccountStanding& standing);
  // The structural management's arguments: exits simulated or live, break-even and structural
  // trailing only while simulated, manual positions on demo or when protected on a real account.
  gateway::LiveManagementOptions _management_options_locked(const AccountStanding& standing);

  // ---- simulator panel (simulator_control.cpp) ----

  // The control interface of the connected terminal when it is the simulator, else null. Caller
  // holds the lock.
  terminal::SimulatorControl* _simulator_control_locked();

  // ---- workers (workers.cpp) ----

  void start_workers();
  // One tick: protection pass (when `auto_protect`), then the automatic cycle when on and due.
  // True when an automatic cycle ran.
  bool _auto_worker_tick();
  // One tick of the spike protection, under the lock.
  void _spike_protection_tick();
  // Seconds between spike ticks: 0.1 without configuration, else the setting held to 0.05..0.5.
  double _spike_protection_interval_locked() const;
  // The lock for one worker tick; not owned when the workers were told to stop meanwhile.
  std::unique_lock<std::recursive_timed_mutex> lock_for_tick();

  // ---- services, set once by the constructor ----

  std::shared_ptr<platform::Clock> clock_;
  // Saved configuration and protected password. Used outside the lock by `connect` and `bootstrap`.
  config::ConfigStore store_;
  GatewayFactory gateway_factory_;
  // Not guarded by the lock: the update operations never take it.
  std::shared_ptr<const Updater> updater_;
  EvaluationReuse evaluation_reuse_ = EvaluationReuse::never;
  // The passes the worker ticks run; the API's own unless the services gave others.
  TickPasses passes_;

  // ---- state, guarded by `lock_` ----

  mutable std::recursive_timed_mutex lock_;
  ConnectedSession session_;
  RealAuthorizationState real_authorization_;
  AutoMode auto_mode_;
  AutoTradingMemory memory_;
  TickMemo tick_memo_;

  // Last, so that even without `shutdown` the workers end before the state they use.
  WorkerScheduler scheduler_;
};

// The spike interval rule: 0.1 for a missing or non-finite setting, else held between 0.05 and 0.5.
double spike_protection_interval(std::optional<double> setting);

}  // namespace kelvoran_trading::app
