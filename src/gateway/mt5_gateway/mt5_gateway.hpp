// `MT5Gateway`: the single object through which the program talks to a MetaTrader 5 terminal.
//
// It owns its `Terminal` handle (shared with nobody but tests), the per-ticket state of one
// connection and the caches below; everything starts empty with each new object, so nothing
// survives a reconnection. Its operations are grouped one concern per source file: session.cpp
// (construction, connect, shutdown), symbols.cpp (catalogue cache, listing, resolution),
// account.cpp (snapshot, metrics, account mode, execution status), market_data.cpp (chart, series,
// analysis and strategy candles), sizing.cpp (loss of one lot, risk volume, volume grid),
// daily_guard.cpp (deal history, daily statistics, risk guard), exposure.cpp (open risk and
// position counters, with unlisted_auto_orders.cpp for accepted orders not listed yet),
// order_levels.cpp (levels of a systematic order), orders.cpp (placement and stop changes),
// closing.cpp (closing with confirmation), scenario_lifecycle.cpp (scenario store, registration,
// journal of confirmed closes), scenario_reconciliation.cpp (reconciliation with the open
// positions, settlement), profit_protection.cpp with protection_prices.cpp and reversal_signals.cpp
// (profit and spike protection on the live price) and live_management.cpp (structural
// management of open positions against their scenarios).
//
// Locking: the gateway holds no lock. Every call comes from `TradingApi` with the API's re-entrant
// lock held, so the terminal, the maps and the caches are touched by one thread at a time. Pauses
// (selection retries, second attempts) go through the injected clock while that lock is held.
//
// Failures: a French message that reaches the caller is a platform::ValidationError; terminal
// answers that are absent never escape as errors from `connect`, the guards or the listing
// operations.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/broker_config.hpp"
#include "gateway/gateway.hpp"
#include "gateway/mt5_gateway/protection_options.hpp"
#include "gateway/records.hpp"
#include "gateway/mt5_gateway/ticket_records.hpp"
#include "gateway/mt5_gateway/unlisted_auto_orders.hpp"
#include "management/journal_file.hpp"
#include "management/management_plan.hpp"
#include "management/scenario_creation.hpp"
#include "management/trade_scenario.hpp"
#include "management/typed_market.hpp"
#include "market/domain.hpp"
#include "platform/clock.hpp"
#include "terminal/terminal.hpp"

namespace kelvoran_trading::management {
class ScenarioMap;
class TradeScenarioStore;
struct PositionSimulation;
}

namespace kelvoran_trading::gateway {

// The options of a scenario registration besides its levels. Without a plan the scenario records
// the confirmed order alone; the automatic cycle and the signal execution register again with the
// plan and the market of their decision.
struct ScenarioRegistration {
  std::optional<management::ScenarioPlan> plan{};
  // The market of the decision; null counts as an empty market. Shared, not copied: it can hold
  // several hundred candles.
  std::shared_ptr<const management::TypedMarket> market{};
  std::string entry_timeframe = "M1";
  std::optional<std::string> entry_trend{};
  std::optional<double> support_level{};
  std::optional<double> resistance_level{};
  std::optional<std::vector<double>> order_block{};
  std::optional<std::vector<double>> fair_value_gap{};
};

// Today's completed automatic positions, as the daily guard counts them.
struct DailyAutoStatistics {
  std::int64_t entries = 0;  // distinct automatic positions opened today
  std::int64_t wins = 0;
  std::int64_t losses = 0;
  std::vector<double> outcomes;  // net results of positions completed today, oldest exit first

  bool operator==(const DailyAutoStatistics&) const = default;
};

// What the daily guard draws from one read of the deal history, before it looks at the open
// positions: computed once per fetched history, since the history is served again for seconds.
struct DailyDealDigest {
  struct AutoExit {
    std::uint64_t identifier = 0;
    double result = 0.0;      // net of every exit deal of the position
    std::int64_t latest = 0;  // time of its latest exit deal, seconds
    bool today = false;       // one of its exit deals is dated today
  };
  double closed_today = 0.0;    // net of every exit deal of the day, manual ones included
  std::int64_t entries = 0;     // distinct automatic positions opened today
  std::vector<AutoExit> exits;  // automatic positions, in order of each one's first exit deal
};

// What a position counter makes of a terminal that answers absent. The views show none; a guard
// must not pass on an unread exposure, so its count fails with "Positions MT5 indisponibles".
enum class AbsentPositions { count_as_none, fail };

// The settings of live position management (`MT5Gateway::manage_open_positions`): the management
// plan's own settings, whose `simulation_only` is replaced by the one here, plus which positions are
// managed. Simulation, the default, sends nothing to the broker.
struct LiveManagementOptions {
  bool simulation_only = true;
  bool protect_manual_positions = false;
  management::ManagementOptions plan;  // minimum_opposite_signals, close_on_..., break_even_trigger_r, ...
};

class MT5Gateway : public Gateway {
 public:
  static constexpr std::int64_t MANUAL_MAGIC = 750024;
  static constexpr std::int64_t AUTO_MAGIC = 750025;
  static constexpr std::array<std::string_view, 2> BOOM_CRASH_WORDS = {"boom", "crash"};
  static constexpr double MAX_ABSOLUTE_VOLUME = 10.0;
  static constexpr std::size_t MAX_LISTED_SYMBOLS = 800;

  // How long a fetched catalogue and a fetched deal history are served again (monotonic seconds).
  static constexpr double SYMBOLS_CACHE_SECONDS = 3.0;
  static constexpr double DAILY_DEALS_CACHE_SECONDS = 5.0;
  // Days of deal history read by the daily guard, so that positions opened earlier are recognised.
  static constexpr int DAILY_HISTORY_DAYS = 30;
  // Pause before the second selection of a symbol, and between two loads of one timeframe.
  static constexpr double SELECT_RETRY_PAUSE_SECONDS = 0.15;
  static constexpr double LOAD_RETRY_PAUSE_SECONDS = 0.05;

  // Takes the terminal as the object's only terminal handle. A null terminal fails with
  // "Le composant MetaTrader5 ne peut pas demarrer: terminal absent".
  MT5Gateway(std::shared_ptr<terminal::Terminal> terminal, std::shared_ptr<platform::Clock> clock);
  // Builds the terminal with `load_terminal` (the terminal factory); any failure of it becomes
  // std::runtime_error "Le composant MetaTrader5 ne peut pas demarrer: {reason}".
  MT5Gateway(const std::function<std::shared_ptr<terminal::Terminal>()>& load_terminal,
             std::shared_ptr<platform::Clock> clock);
  ~MT5Gateway() override;

  MT5Gateway(const MT5Gateway&) = delete;
  MT5Gateway& operator=(const MT5Gateway&) = delete;

  // ---- Session (session.cpp) --------------------------------------------------------------------

  // Reuses a running session of the configured account, otherwise logs in. Reads only `login`,
  // `server` and `terminal_path` of the configuration.
  ConnectionStatus connect(const config::BrokerConfig& config,
                           const std::string& password) override;
  void shutdown() override;
  // The built-in simulator's control interface when the terminal is the simulator, else null; valid
  // as long as this gateway.
  terminal::SimulatorControl* simulator_control();
  // The simulator's preparation of these symbols' history, as a task to run once the API lock is
  // released (the simulator guards itself; the task keeps the terminal alive); empty on any other
  // terminal.
  std::function<void()> simulator_warm_up(std::vector<std::string> names);

  // ---- Symbols (symbols.cpp) --------------------------------------------------------------------

  // True when the normalised name contains "boom" or "crash". Needs no instance.
  static bool is_spike_synthetic_symbol(std::string_view symbol);
  // Distinct names, preferred families first, then by folded name; at most MAX_LISTED_SYMBOLS.
  std::vector<std::string> available_symbols() override;
  // Exact normalised match first, else the shortest name containing the query, else the query.
  std::string resolve_symbol(const std::string& query) override;
  std::string default_symbol() override;

  // ---- Account (account.cpp) --------------------------------------------------------------------

  // Fails with "Compte MT5 deconnecte" when the terminal reports no account.
  LiveSnapshot snapshot() override;
  nlohmann::ordered_json performance_metrics(int days = 30) override;
  nlohmann::ordered_json account_metadata() override;
  // "demo", "contest", "real" or "unknown", from the terminal's trade mode.
  std::string account_mode();
  bool is_demo_account();
  // Whether the terminal and the account allow this program to send orders, with the reason.
  Outcome execution_status();

  // ---- Market data (market_data.cpp) ------------------------------------------------------------

  std::vector<double> market_series(const std::string& symbol, int count = 100) override;
  std::vector<ChartBar> chart_candles(const std::string& symbol,
                                      const std::string& timeframe = "M5",
                                      int count = 120) override;
  // Fails with the candle's error on an incoherent row.
  market::MarketMap analysis_candles(const std::string& symbol, int count = 220) override;
  // The six strategy timeframes, quality-checked, each tried at most twice.
  market::MarketMap strategy_candles(const std::string& symbol, int count = 220);
  // Opening time (seconds) of the newest closed M1 bar of a terminal name: every strategy
  // timeframe closes on an M1 boundary, so while it stays the same no closed bar changed. Absent
  // when the terminal has none.
  std::optional<std::int64_t> last_closed_m1_time(const std::string& name);
  // Selects the symbol, once more after a short pause when the first selection fails.
  bool _select_symbol_with_retry(const std::string& name);

  // ---- Sizing (sizing.cpp) ----------------------------------------------------------------------

  // Loss in account currency of one lot between entry and stop (positive).
  double _one_lot_loss_cash(const std::string& name, double entry, double stop_loss);
  double risk_volume(const std::string& symbol, double entry, double stop_loss,
                     double risk_percent) override;
  // Puts a requested volume on the broker's grid under the ceilings.
  double normalize_volume(const std::string& symbol, double volume);

  // ---- Daily guard (daily_guard.cpp) ------------------------------------------------------------

  // profit + commission + swap + fee, each 0 when missing.
  static double _deal_net(const terminal::Deal& deal);
  // position_id, else order, else ticket (a zero counts as missing).
  static std::uint64_t _deal_identifier(const terminal::Deal& deal);
  // The deals from `day_start` minus 30 days to `now` with their digest, served from the cache for
  // 5 seconds within one day while the account's balance is the one read with them; null when the
  // terminal answers absent (the cache is then left as it was).
  std::shared_ptr<const DailyDealDigest> _fetch_daily_deals(platform::UtcTime day_start,
                                                            platform::UtcTime now,
                                                            std::optional<double> balance);
  static DailyDealDigest _digest_daily_deals(const std::vector<terminal::Deal>& deals,
                                             platform::UtcTime day_start);
  // Reads the open positions to tell completed positions from partly closed ones.
  DailyAutoStatistics _daily_auto_statistics(const DailyDealDigest& digest);
  DailyAutoStatistics _daily_auto_statistics(const std::vector<terminal::Deal>& deals,
                                             platform::UtcTime day_start);
  Outcome risk_guard(double daily_loss_percent, std::int64_t max_consecutive_losses = 3,
                     std::int64_t max_daily_auto_trades = 0, std::int64_t daily_win_target = 0,
                     std::int64_t max_daily_auto_losses = 0) override;

  // ---- Order ticket and the day's trades (ticket_terms.cpp, day_trades.cpp) ------------------

  // Prices, digits and volume grid of the resolved symbol. Fails with "Symbole indisponible",
  // "Prix indisponible pour {symbol}" or "Pas de volume broker indisponible".
  TicketTerms ticket_terms(const std::string& symbol);
  // The positions with a deal since local midnight, latest activity first, read from 30 days of
  // deal history so that earlier entries are known. Absent when the terminal answers no history or
  // no open positions: without them a position cannot be called closed.
  std::optional<std::vector<DayTrade>> day_trades();

  // ---- Exposure (exposure.cpp) ------------------------------------------------------------------

  // Cash at risk at the stops of all open positions, in percent of equity; a position without a
  // usable stop counts the whole equity. Here and in the counters below, an accepted automatic
  // order the terminal does not list yet counts as an open position (unlisted_auto_orders.hpp).
  double aggregate_open_risk_percent();
  bool has_auto_position(const std::string& symbol);
  // Open automatic positions on the resolved symbol, or on all symbols for an empty one.
  std::int64_t auto_position_count(const std::string& symbol = "",
                                   AbsentPositions absent = AbsentPositions::count_as_none);
  // Every open position, any magic; fails with "Positions MT5 indisponibles".
  std::int64_t total_position_count();
  // Distinct symbols of the open automatic positions, in order of first appearance.
  std::vector<std::string> auto_position_symbols(AbsentPositions absent = AbsentPositions::count_as_none);
  std::vector<std::string> auto_position_sides(const std::string& symbol);

  // ---- Order levels (order_levels.cpp) ----------------------------------------------------------

  // Entry (ask for a BUY, bid for a SELL), hard stop and take profit on the symbol's tick grid, from
  // an invalidation level and a reward-to-risk ratio. The stop keeps the broker's minimum distance
  // from the price it triggers on (bid for a BUY, ask for a SELL), rounded away from the price.
  // Fails with platform::ValidationError carrying the refusal; sends nothing.
  TradePreparation prepare_market_levels(const std::string& side, const std::string& symbol,
                                         double invalidation, double reward_risk);

  // ---- Orders (orders.cpp) ---------------------------------------------------------------------

  // Largest accepted price deviation of a market deal, in points.
  static constexpr int ORDER_DEVIATION_POINTS = 30;
  static constexpr const char* MANUAL_ORDER_COMMENT = "Kelvoran manual trade";
  static constexpr const char* AUTO_ORDER_COMMENT = "Kelvoran auto trade";
  // Stands in messages for a result code the terminal left out.
  static constexpr int MISSING_RETCODE = -1;

  // Immediate-or-cancel when the symbol allows it, else fill-or-kill, else return.
  int _filling_mode(const std::string& name);
  // Send codes that mean the deal was taken: done, placed, done partially.
  static bool _accepted_send_code(int retcode);
  // Pre-check codes that let a request go: 0 and done.
  static bool _accepted_check_code(int retcode);
  // Checks, pre-checks and sends a market order with its hard stop; never sends twice. An
  // accepted automatic order remembers its initial risk and registers its scenario.
  OrderResult place_market(const std::string& side, const std::string& symbol, double volume,
                           double stop_loss, double take_profit,
                           OrderOrigin origin = OrderOrigin::manual) override;
  // The ticket of the position an accepted order opened with `magic`: its order number, when the
  // terminal lists it or its history shows the entry; 0 when neither does yet.
  std::uint64_t _listed_position_of_order(const std::string& symbol, std::int64_t magic,
                                          const terminal::SendResult& result);
  // Stores |entry - stop| under the order number and under the ticket of the new automatic
  // position found on the symbol (one not in `auto_tickets_before`); answers that ticket, 0 when
  // none can be identified.
  std::uint64_t _remember_auto_risk_after_order(const std::string& symbol, double entry, double stop_loss,
                                                const terminal::SendResult& result,
                                                const std::set<std::uint64_t>& auto_tickets_before);
  // A level of 0 or below keeps the current one, so a stop is never removed; a stop farther from
  // the price than the current one is refused, so it is never loosened either.
  Outcome modify_position(std::int64_t ticket, double stop_loss, double take_profit) override;

  // ---- Closing (closing.cpp) --------------------------------------------------------------------

  // Pauses of the close: between confirmation reads, and the base of the pause between attempts.
  static constexpr double CLOSE_CONFIRM_PAUSE_SECONDS = 0.05;
  static constexpr int CLOSE_CONFIRM_READS = 5;
  static constexpr double CLOSE_RETRY_PAUSE_SECONDS = 0.05;
  // New closes wait this long after an accepted but unconfirmed one.
  static constexpr double CLOSE_PENDING_SECONDS = 2.0;
  // Automatic closes of a ticket that failed too often wait this long after the last failure.
  static constexpr double CLOSE_SUSPENSION_SECONDS = 30.0;

  // True for the reasons of the automatic exits; any other reason ("manual"...) is the user's.
  static bool _is_automatic_close_reason(std::string_view reason);
  // Closes all (volume absent) or part of a position, and reports done only once the terminal
  // shows it gone or reduced; the hard stop is never touched.
  Outcome close_position(std::int64_t ticket, const std::string& reason = "manual",
                         std::optional<double> volume = std::nullopt, int max_retries = 2) override;

  // ---- Scenario lifecycle (scenario_lifecycle.cpp, scenario_reconciliation.cpp) ----------------
  //
  // Ties the stored trade scenarios to the positions open in the terminal. The store is opened on
  // first need in the folder given to `use_scenario_folder`, else `_default_scenario_folder()`, and
  // kept for the gateway's lifetime.

  // Keeps the scenarios and the journal in `folder` instead of the user's. Only before the store's
  // first use (a backtest sets it on its fresh gateway, the folder's only writer); later calls
  // change nothing.
  void use_scenario_folder(std::filesystem::path folder,
                           management::FileWriters writers = management::FileWriters::shared);

  // Which open positions have a scenario: the automatic ones, plus the manual ones while the user
  // asks for their protection.
  enum class ManagedPositions { automatic_only, automatic_and_manual };

  // KELVORAN_TRADE_DATA_DIR (trimmed) when set and not empty, else
  // APPDATA (or home)/"KELVORAN-AI-TRADING"/"trade-management". A value ending in ".json" names the
  // scenarios file itself.
  static std::filesystem::path _default_scenario_folder();
  management::TradeScenarioStore& _scenario_repository();

  // Entry-to-first-stop distance of the position (BUY or SELL by its own type), remembered under
  // its ticket: the remembered value, else the first stop on the losing side among its history
  // orders, else its own stop when on the losing side; 0.0 when none is known (a stop already at or
  // beyond the entry never counts).
  double _initial_risk_for_position(const terminal::Position& position);

  // Stores a new scenario for a confirmed automatic position (replacing any scenario of the same
  // ticket), journals it and remembers its initial risk under that ticket. Fails with
  // "Ticket ou direction du scenario invalide", "Prix du scenario invalide", the scenario's or the
  // store's error.
  management::TradeScenario register_auto_scenario(std::int64_t ticket, const std::string& symbol,
                                                   const std::string& side, double entry, double stop_loss,
                                                   double take_profit = 0.0,
                                                   std::optional<double> volume = std::nullopt,
                                                   const ScenarioRegistration& options = {});

  // Brings the stored scenarios in line with the open positions: rebuilds a minimal scenario for a
  // managed position without one (or journals why it cannot), refreshes stop, volume and status of
  // the others, closes out those whose position is not managed any more, and settles the early-exit
  // simulation of positions no longer open. Returns the scenario of every managed open position
  // that has one, by ticket. The first form reads the open positions and fails with
  // "Positions MT5 indisponibles" when the terminal has no answer, having changed nothing; the
  // second takes them, and they must be all the open positions (any magic number): a simulation is
  // settled only for a ticket absent from them. Store and terminal errors reach the caller, except
  // the settlement of one position, which is retried at the next call and reported once through
  // `drain_scenario_messages`.
  std::map<std::uint64_t, management::TradeScenario> reconcile_auto_scenarios(
      ManagedPositions managed = ManagedPositions::automatic_only);
  std::map<std::uint64_t, management::TradeScenario> reconcile_auto_scenarios(
      const std::vector<terminal::Position>& open_positions,
      ManagedPositions managed = ManagedPositions::automatic_only);
  // Settles the early-exit simulation of a closed position at most once: needs an early-exit row
  // of action "CLOSE" or "REDUCE" and the position's exit deals. Stops silently when the terminal
  // has no history to give; a failing history call reaches the caller.
  void _record_simulation_outcome(const management::TradeScenario& scenario);
  // Messages for the automatic-trading log, oldest first (a settlement that keeps failing is
  // reported once); the call empties them.
  std::vector<std::string> drain_scenario_messages();

  // The store's simulation report as its JSON object.
  nlohmann::ordered_json early_exit_simulation_report();
  // Closed "M15", "M5" and "M1" bars (market_data.cpp); `count` clamped to 20..500; empty when the
  // symbol cannot be selected. Candle validation errors reach the caller. Management asks every
  // second, but closed bars change only when an M1 bar closes: while the newest closed M1 bar is
  // the same, the last complete answer is served again (read afresh at least once a minute, so a
  // history the broker corrects is seen).
  market::MarketMap position_management_candles(const std::string& symbol, int count = 120);
  // The same read, shared, with the generation of the kept read it came from (0: not kept).
  std::pair<std::shared_ptr<const market::MarketMap>, std::uint64_t> _read_management_candles(
      const std::string& symbol, int count);
  // The market the invalidation detection reads for one scenario: the candles (the entry
  // timeframe's since the entry), "trends" of M5 and M15, and "opposite_bos_confirmed" /
  // "opposite_choch_confirmed" against the scenario's direction. Typed bars go straight in.
  static management::TypedMarket _management_market(const management::TradeScenario& scenario,
                                                    market::MarketMap market);

  // Journals a close the broker confirmed: full when `remaining_volume` is absent, else partial.
  // `position` is the position as it was before the close. Works only on a store already open and
  // holding the ticket's scenario. Never fails.
  void _journal_confirmed_position_change(const terminal::Position& position, const std::string& reason,
                                          std::optional<double> remaining_volume);

  // An exit deal: entry DEAL_ENTRY_OUT or DEAL_ENTRY_OUT_BY (daily_guard.cpp).
  static bool _is_exit_deal(const terminal::Deal& deal);

 private:
  // The stored scenarios a pass may have to act on when their position is not managed: the open
  // ones, and the closed ones with an early exit still awaiting settlement. Kept while the
  // scenarios file and what the journal says about simulations stay the same, so that a settled
  // scenario costs nothing at a pass.
  struct ScenarioWatch {
    std::shared_ptr<const management::ScenarioMap> scenarios;
    std::uint64_t simulation_version = 0;
    std::vector<std::size_t> pending;  // indexes into `scenarios`, in file order
  };
  const std::vector<std::size_t>& _pending_scenarios(
      const std::shared_ptr<const management::ScenarioMap>& stored);
  std::optional<management::TradeScenario> _rebuilt_scenario(const terminal::Position& position);
  void _settle_closed_positions(const std::vector<const management::TradeScenario*>& scenarios,
                                const std::vector<std::string>& keys);
  void _settle_simulation(const management::TradeScenario& scenario,
                          const management::PositionSimulation& simulation);

  std::vector<std::string> _scenario_messages;
  std::set<std::string> _settlement_failures_reported;  // scenario keys, until they settle
  std::optional<ScenarioWatch> _scenario_watch;

  // Back to the public interface for any block that follows this one.
 public:
  // ---- Profit protection (profit_protection.cpp, protection_prices.cpp, reversal_signals.cpp) ----
  //
  // Secures the gains of open positions against the live price on every protection tick: an
  // emergency stop where none exists, closes of automatic positions on a cash give-back, a rapid
  // reversal or a confirmed opposite signal, and otherwise a tighter stop (trailing, rapid lock,
  // break-even, cash lock). A stop is only ever sent on the protective side of the price, at the
  // broker's minimum distance at least, and never farther from the price than the current one.
  // The per-ticket memories (attempt times, favourable price, peak profit, initial risk, notes)
  // live for the connection and shrink to the listed positions at each pass. Cool-downs use the
  // monotonic clock.

  // Messages for the automatic-trading log. Fails with "Parametres de protection des gains
  // invalides" on invalid options, having read nothing; an absent position list changes nothing and
  // answers "Protection en attente: positions MT5 indisponibles". A failure on one position is
  // reported (once per ticket) and leaves the others protected.
  std::vector<std::string> protect_profitable_positions(const ProfitProtectionOptions& options = {});
  // Symbol to "SELL" when the last closed M5 and M1 bars both closed below their previous bar's low,
  // "BUY" when both closed above its high; for the symbols of the automatic positions.
  std::map<std::string, std::string> confirmed_reversal_signals();
  // The value on the tick grid, moved away from the price: down for a BUY stop, up for a SELL stop;
  // then rounded to `digits` decimals, halves to even.
  double _normalized_protection_price(double value, double tick_size, int digits, bool is_buy);
  // The stop price, between the entry and `current`, at which the position would still book
  // `target_cash`; none when the position is not in profit or nothing prices it.
  std::optional<double> _price_for_cash_profit(const terminal::Position& position, bool is_buy,
                                               double target_cash, double current,
                                               const terminal::SymbolInfo& info);
  // The stop that risks `risk_percent` of the equity on a position without one; none when any input
  // is missing or unusable. Reads the account.
  std::optional<double> _manual_stop_for_cash_risk(const terminal::Position& position, bool is_buy,
                                                   const terminal::SymbolInfo& info, double risk_percent);

 private:
  // What a pass knows of one position, and one stop it may send (protection_state.hpp).
  struct ProtectedPosition;
  struct ProtectionStop;
  // Problems reported once per ticket, so that a tick every 0.1 s does not flood the log.
  enum class ProtectionNote { unusable_symbol, unusable_price, unreachable_stop, failure };

  // The derived values of a position, or the note that makes its records unusable.
  static std::optional<ProtectedPosition> _read_protected_position(const terminal::Position& position,
                                                                   const terminal::SymbolInfo& info,
                                                                   const terminal::Tick& tick,
                                                                   ProtectionNote& problem);
  // Trailing, else the rapid lock, else break-even: the first rule the movement reaches.
  static std::optional<ProtectionStop> _risk_stop_target(const ProtectedPosition& state,
                                                         const ProfitProtectionOptions& options);
  // The stop of a position that has none (unprotected_stop.cpp): the further from the price of the
  // emergency stop and the stop of a bounded risk, among those the broker accepts; none (noted once)
  // when neither is, and none while the last request cools down. May read the account.
  std::optional<ProtectionStop> _stop_for_position_without_stop(const ProtectedPosition& state,
                                                                const terminal::SymbolInfo& info,
                                                                const ProfitProtectionOptions& options,
                                                                double now,
                                                                std::vector<std::string>& messages);
  // The level that bounds the risk of a position without stop: an automatic position's initial stop,
  // else the stop risking `manual_risk_percent` of the equity from the entry, or from the price when
  // the position already lost about that much.
  std::optional<double> _bounded_risk_stop(const ProtectedPosition& state, const terminal::SymbolInfo& info,
                                           const ProfitProtectionOptions& options);
  bool _stop_cooling_down(std::uint64_t ticket, double cooldown, double now) const;
  std::map<std::string, std::string> _reversal_signals_of(const std::vector<std::string>& symbols);
  std::map<std::string, std::string> _protection_reversal_signals(
      const ProfitProtectionOptions& options, const std::vector<terminal::Position>& positions);
  // Drops the memories of tickets no longer listed; keeps the initial risk of an accepted automatic
  // order the terminal does not list yet.
  void _forget_unlisted_protection(const std::vector<terminal::Position>& positions);
  void _forget_protection(std::uint64_t ticket);
  void _note_protection_once(std::uint64_t ticket, ProtectionNote note, std::string message,
                             std::vector<std::string>& messages);
  void _protect_position(const terminal::Position& position, const ProfitProtectionOptions& options,
                         const std::map<std::string, std::string>& signals, double now,
                         std::vector<std::string>& messages);
  // True when the position was closed or its close must wait; false lets the stop work go on.
  bool _close_for_protection(ProtectedPosition& state, const ProfitProtectionOptions& options,
                             const std::map<std::string, std::string>& signals, double now,
                             std::vector<std::string>& messages);
  void _request_protective_stop(const ProtectedPosition& state, const ProtectionStop& stop, double now,
                                std::vector<std::string>& messages);

  std::map<std::uint64_t, std::set<ProtectionNote>> _protection_notes_by_ticket;

 public:
  // ---- Live position management (live_management.cpp) ------------------------------------
  //
  // Applies the management plan to every managed open position, about once a second from the
  // protection worker. Simulation journals what would have been done; live mode moves stops, closes
  // part or all of a position, and never removes or loosens a hard stop. Journal rows are written
  // once per changed plan (or simulated decision); the per-ticket memories below only suppress
  // repeats, so after a restart every position is journalled again.

  using LiveManagementOptions = ::kelvoran_trading::gateway::LiveManagementOptions;

  static constexpr const char* TRADING_DISABLED_MESSAGE =
      "Gestion des sorties en attente: activez Algo Trading dans MT5; hard SL actif";

  // Messages for the automatic-trading log, in order. Fails with "partial_close_percent doit etre
  // compris entre 30 et 50" before anything else, with "Positions MT5 indisponibles" when the
  // terminal does not answer the open positions (nothing is then reconciled), and with store or
  // terminal errors of reconciliation; a failure while managing one position is journalled and
  // reported in its message, and the others go on.
  std::vector<std::string> manage_open_positions(const LiveManagementOptions& options = {});
  // Carries AUTO_MAGIC, or MANUAL_MAGIC when manual positions are managed too.
  static bool _is_managed_position(const terminal::Position& position, ManagedPositions managed);
  // The text compared to decide whether a plan is new: action, reason, current R (6 decimals),
  // recommended stop (8), partial fraction (4), signal codes, time of the last closed candle of the
  // entry timeframe (empty when none) and the simulation flag.
  static std::string _management_signature(const management::TradeManagementPlan& plan,
                                           const management::TypedMarket& market);

 private:
  // One managed position with its scenario; errors reach `manage_open_positions`.
  void _manage_position(const terminal::Position& position, const management::TradeScenario& scenario,
                        const LiveManagementOptions& options, std::vector<std::string>& messages);
  struct ManagementPlanMemo;
  // The plan for `scenario` with its signature. The plan is a function of the scenario, the closed
  // bars and the settings (only its detection time follows the clock, and that time is journalled
  // only with a new signature): while the three are the same, the ticket's last plan is served.
  const ManagementPlanMemo& _management_plan(const terminal::Position& position,
                                             const management::TradeScenario& scenario,
                                             const management::ManagementOptions& settings);
  // Live mode: the stop move towards the recommended stop, when it improves the position's stop.
  // Answers the managed scenario (with the new stop once moved).
  management::TradeScenario _move_stop_if_better(const terminal::Position& position,
                                                 const management::TradeManagementPlan& plan,
                                                 std::vector<std::string>& messages);
  // Live mode, a "REDUCE" plan: closes the plan's share of the volume, once per reason.
  void _reduce_position(const terminal::Position& position, const management::TradeManagementPlan& plan,
                        const management::TradeScenario& managed, std::vector<std::string>& messages);
  // Forgets what is remembered for tickets no longer managed.
  void _forget_unmanaged_tickets(const std::set<std::uint64_t>& managed_tickets);

  // The reason of the last live reduction that succeeded. A persisting invalidation reduces a
  // position once: its plan's signature changes with every price (the current R is part of it), and
  // repeated every second it would cut the position down to the broker's minimum. A new reason may
  // reduce again, and a close still closes.
  std::map<std::uint64_t, std::string> _reduced_reason_by_ticket;
  // The stop target last refused for lying beyond the current price, noted once.
  std::map<std::uint64_t, double> _wrong_side_stop_by_ticket;

 public:
 private:
  // Tests read the per-ticket state through this peer only.
  friend class MT5GatewayTestPeer;

  struct SymbolsCache {
    double fetched_at = 0.0;  // monotonic seconds, taken just before the fetch
    std::shared_ptr<const std::vector<terminal::SymbolEntry>> symbols;
    std::shared_ptr<const std::vector<std::string>> normalized_names;  // same order as `symbols`
  };
  struct DailyDealsCache {
    double fetched_at = 0.0;  // monotonic seconds
    std::shared_ptr<const std::vector<terminal::Deal>> deals;
    std::shared_ptr<const DailyDealDigest> digest;  // of `deals`
    platform::UtcTime day_start{};
    // The balance read with the deals: a position closed since moved it, and its deal is missing.
    std::optional<double> balance;
  };
  struct CloseRetryState {
    int failures = 0;
    double last_failure_at = 0.0;  // monotonic seconds
  };
  // One close as its checks settled it (closing.cpp).
  struct ClosePlan;

  // The catalogue through the 3-second cache.
  const SymbolsCache& _symbol_catalogue();
  // The printable form of the terminal's last error, the same in every message.
  std::string _last_error_text();
  // True only when the terminal answers and says its Algo Trading button is off.
  bool _algo_trading_off();
  // After a send that answered nothing: the ticket of a position of this request (same magic
  // number and comment) that is not among `tickets_before`, the newest one; 0 when there is none
  // or the positions cannot be read.
  std::uint64_t _find_position_of_lost_reply(const terminal::TradeRequest& request,
                                             const std::set<std::uint64_t>& tickets_before);
  // Registers the minimal scenario of a new automatic position and answers the note that ends the
  // order message: empty when stored, the failure with "hard SL actif" otherwise, or the pending
  // reconciliation when the position is not identified (ticket 0).
  std::string _register_scenario_of_new_position(std::uint64_t ticket, const std::string& name,
                                                 const std::string& side, double entry, double stop_loss,
                                                 double take_profit, double volume);
  // The checks before a close, in order: a plan carrying its refusal, or what to send.
  ClosePlan _plan_close(std::int64_t ticket, const std::string& reason, std::optional<double> volume,
                        int max_retries);
  // The attempts of a planned close, with the ticket in flight throughout.
  Outcome _send_close(ClosePlan& plan);
  // One pre-checked send of `close_volume` lots: the final outcome once a send was accepted,
  // otherwise nothing, with the attempt's error in `error`.
  std::optional<Outcome> _attempt_close(ClosePlan& plan, double close_volume, std::string& error);
  // Reads the position until it shows gone or reduced; left pending for 2 seconds otherwise.
  Outcome _confirm_close(const ClosePlan& plan, double close_volume, int retcode, const std::string& comment);
  void _forget_close_state(std::uint64_t ticket);
  // Forgets the ticket's close state and journals the change (never failing the close).
  void _settle_confirmed_close(const ClosePlan& plan, const terminal::Position& before,
                               std::optional<double> remaining_volume);

  std::shared_ptr<terminal::Terminal> _terminal;
  std::shared_ptr<platform::Clock> _clock;

  // Per-ticket state, keyed by position ticket, kept for the lifetime of one connection. The stop
  // move times serve under both of their names (`_protection_attempts` is the older one). Attempt
  // times are monotonic seconds, so that a change of the wall clock neither stalls nor hurries them.
  std::map<std::uint64_t, double> _sl_protection_attempts;
  std::map<std::uint64_t, double> _close_protection_attempts;
  std::map<std::uint64_t, double> _initial_risk_by_ticket;  // price distance, positive
  std::map<std::uint64_t, double> _favorable_price_by_ticket;
  std::map<std::uint64_t, double> _peak_profit_cash_by_ticket;
  std::set<std::uint64_t> _close_inflight_tickets;
  std::map<std::uint64_t, CloseRetryState> _close_retry_state;
  std::map<std::uint64_t, double> _close_pending_until;  // monotonic seconds
  std::map<std::uint64_t, std::string> _simulation_action_by_ticket;
  std::map<std::uint64_t, std::string> _management_signature_by_ticket;
  std::shared_ptr<management::TradeScenarioStore> _trade_scenario_store;  // created on first need
  std::optional<std::filesystem::path> _scenario_folder;                   // `use_scenario_folder`
  management::FileWriters _scenario_writers = management::FileWriters::shared;
  struct ManagementCandles {
    std::int64_t newest_m1 = 0;  // opening time of the newest closed M1 bar read
    int bars = 0;
    double read_at = 0.0;  // monotonic seconds
    std::shared_ptr<const market::MarketMap> market;
    std::uint64_t generation = 0;  // distinct for every read kept
  };
  std::map<std::string, ManagementCandles> _management_candles;  // by terminal name
  std::uint64_t _management_candles_generation = 0;
  // The last plan computed for a ticket, with what it was computed from (`_management_plan`).
  struct ManagementPlanMemo {
    std::uint64_t candles_generation = 0;  // 0: candles not kept, never reused
    management::TradeScenario scenario;
    management::ManagementOptions settings;
    management::TradeManagementPlan plan;
    std::string signature;
  };
  std::map<std::uint64_t, ManagementPlanMemo> _management_plan_by_ticket;
  bool _trade_disabled_reported = false;
  std::optional<SymbolsCache> _symbols_cache;
  std::optional<DailyDealsCache> _daily_deals_cache;
  UnlistedAutoOrders _unlisted_auto_orders{AUTO_MAGIC};
};

}  // namespace kelvoran_trading::gateway
