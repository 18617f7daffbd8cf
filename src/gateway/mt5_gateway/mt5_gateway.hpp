// `MT5Gateway`: the single object through which the program talks to a MetaTrader 5 terminal. A
// facade: the gateway operations are its public face; what has state of its own beyond a
// cache lives in a component it owns: `ProfitProtection` (profit_protection.hpp), `LiveManagement`
// (live_management.hpp) and `ScenarioLifecycle` (scenario_lifecycle.hpp), which reach back to it for
// the terminal, the clock and the trade operations.
//
// It owns its `Terminal` handle (shared with nobody but tests), the close state of each ticket and
// the caches below; everything starts empty with each new object, so nothing survives a
// reconnection. Its own operations are grouped one concern per source file: session.cpp,
// symbols.cpp, account.cpp, market_data.cpp, sizing.cpp, daily_guard.cpp, ticket_terms.cpp,
// day_trades.cpp, exposure.cpp (with unlisted_auto_orders.cpp), order_levels.cpp, orders.cpp and
// closing.cpp; component_operations.cpp hands the components' operations to their owners.
//
// Locking: the gateway holds no lock. Every call comes from `TradingApi` with the API's re-entrant
// lock held, so the terminal, the components and the caches are touched by one thread at a time.
// Pauses (selection retries, second attempts) go through the injected clock while that lock is held.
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
#include "gateway/mt5_gateway/daily_records.hpp"
#include "gateway/mt5_gateway/gateway_caches.hpp"
#include "gateway/mt5_gateway/live_management.hpp"
#include "gateway/mt5_gateway/profit_protection.hpp"
#include "gateway/mt5_gateway/protection_options.hpp"
#include "gateway/mt5_gateway/scenario_lifecycle.hpp"
#include "gateway/mt5_gateway/stop_watch.hpp"
#include "gateway/records.hpp"
#include "gateway/mt5_gateway/ticket_records.hpp"
#include "gateway/mt5_gateway/unlisted_auto_orders.hpp"
#include "management/journal_events.hpp"
#include "management/trade_story.hpp"
#include "market/domain.hpp"
#include "platform/clock.hpp"
#include "terminal/terminal.hpp"

namespace kelvoran_trading::gateway {

// Who asked for a stop or target change: the user's changes are journalled here, live management
// journals its own.
enum class ChangeAuthor { user, management };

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
  MT5Gateway* terminal_gateway() override { return this; }
  std::optional<terminal::LinkState> link_state() override;

  MT5Gateway(const MT5Gateway&) = delete;
  MT5Gateway& operator=(const MT5Gateway&) = delete;

  // ---- Session (session.cpp) --------------------------------------------------------------------

  // Reuses a running session of the configured account, otherwise logs in. Reads only `login`,
  // `server` and `terminal_path` of the configuration.
  ConnectionStatus connect(const config::BrokerConfig& config, const std::string& password) override;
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
  std::vector<ChartBar> chart_candles(const std::string& symbol, const std::string& timeframe = "M5",
                                      int count = 120) override;
  // The chart's timeframe for a name of any case: M1 to D1, anything else M5.
  static ChartTimeframe chart_timeframe(const std::string& timeframe);
  // The `count` chart bars of the resolved symbol that opened before `before` (absent: the newest,
  // the forming bar included), oldest first, so that an older trade can be drawn (chart_history.cpp).
  // Empty when the symbol cannot be selected or the history does not reach back; absent when the
  // terminal does not answer.
  std::optional<std::vector<ChartBar>> chart_bars_before(const std::string& symbol,
                                                         const ChartTimeframe& timeframe,
                                                         std::optional<platform::UtcTime> before, int count);
  // The complete rows as chart bars, in the terminal's order (market_data.cpp).
  static std::vector<ChartBar> _chart_bars_of(const std::vector<terminal::RateRow>& rows);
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
  double risk_volume(const std::string& symbol, double entry, double stop_loss, double risk_percent) override;
  // Puts a requested volume on the broker's grid under the ceilings.
  double normalize_volume(const std::string& symbol, double volume);

  // ---- Daily guard (daily_guard.cpp) ------------------------------------------------------------

  // profit + commission + swap + fee, each 0 when missing.
  static double _deal_net(const terminal::Deal& deal);
  // position_id, else order, else ticket (a zero counts as missing).
  static std::uint64_t _deal_identifier(const terminal::Deal& deal);
  // The deals from `day_start` minus 30 days to `now` with their digest, served from the cache for
  // 5 seconds within one day while the account's balance is the one read with them; null when the
  // terminal answers absent (the cache is then left as it was). The days before `day_start` are
  // read once a day (and again after the cache is dropped); a refresh reads today's deals only.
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
  // The positions with a deal in the last `days` local days (1: since local midnight, 7: today and
  // the six days before), latest activity first, read from 30 more days of deal history so that
  // earlier entries are known. Absent when the terminal answers no history or no open positions:
  // without them a position cannot be called closed.
  std::optional<std::vector<DayTrade>> day_trades(int days = 1);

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
  Outcome _modify_position_as(std::int64_t ticket, double stop_loss, double take_profit, ChangeAuthor author);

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

  // ---- Scenario lifecycle (the `ScenarioLifecycle` component) ------------------------------------

  // Keeps the scenarios and the journal in `folder` instead of the user's. Only before the store's
  // first use (a backtest sets it on its fresh gateway, the folder's only writer); later calls
  // change nothing.
  void use_scenario_folder(std::filesystem::path folder,
                           management::FileWriters writers = management::FileWriters::shared);
  using ManagedPositions = ::kelvoran_trading::gateway::ManagedPositions;
  static std::filesystem::path _default_scenario_folder();
  management::TradeScenarioStore& _scenario_repository();
  // The protection's remembered initial risk, else the one the history or the stop shows.
  double _initial_risk_for_position(const terminal::Position& position);

  // Stores the scenario of a confirmed automatic position (scenario_lifecycle.hpp).
  management::TradeScenario register_auto_scenario(std::int64_t ticket, const std::string& symbol,
                                                   const std::string& side, double entry, double stop_loss,
                                                   double take_profit = 0.0,
                                                   std::optional<double> volume = std::nullopt,
                                                   const ScenarioRegistration& options = {});

  // The stored scenarios brought in line with the open positions (scenario_lifecycle.hpp); this form
  // reads them, and fails with "Positions MT5 indisponibles" when the terminal has no answer.
  std::map<std::uint64_t, management::TradeScenario> reconcile_auto_scenarios(
      ManagedPositions managed = ManagedPositions::automatic_only);
  std::map<std::uint64_t, management::TradeScenario> reconcile_auto_scenarios(
      const std::vector<terminal::Position>& open_positions,
      ManagedPositions managed = ManagedPositions::automatic_only);
  void _record_simulation_outcome(const management::TradeScenario& scenario);
  std::vector<std::string> drain_scenario_messages();
  std::vector<LogEntry> drain_scenario_log();  // the same lines with their kind and position
  // The store's simulation report as its JSON object.
  nlohmann::ordered_json early_exit_simulation_report();
  // Journals a close the broker confirmed: full when `remaining_volume` is absent, else partial.
  // `position` is the position as it was before the close. Never fails.
  void _journal_confirmed_position_change(const terminal::Position& position, const std::string& reason,
                                          std::optional<double> remaining_volume);

  // Appends one row to the journal, opening the store when needed; a journal that cannot be written
  // never fails the action it tells of.
  void journal_event(const management::journal::Event& event);
  // The program's own accepted stops, so that `_stop_watch` (stop_watch.hpp) tells them from those
  // changed at the terminal, which the protection pass journals with the author "terminal".
  void _expect_stop(std::uint64_t ticket, double stop) { _stop_watch.expect(ticket, stop); }

  // The story of one position, open or closed, from its scenario, its journal rows and its deals
  // (trade_story.cpp); absent when none of them knows it. Fails with the store's error, and with
  // "Historique MT5 indisponible" when the terminal answers no deals for a position it does not
  // list (or answers no listing either).
  std::optional<management::TradeStory> trade_story(std::uint64_t ticket);

  // Closed "M15", "M5" and "M1" bars (market_data.cpp); `count` clamped to 20..500; empty when the
  // symbol cannot be selected. Candle validation errors reach the caller. Management asks every
  // second, but closed bars change only when an M1 bar closes: while the newest closed M1 bar is
  // the same, the last complete answer is served again (read afresh at least once a minute, so a
  // history the broker corrects is seen).
  market::MarketMap position_management_candles(const std::string& symbol, int count = 120);
  // The same read, shared, with the generation of the kept read it came from (0: not kept).
  std::pair<std::shared_ptr<const market::MarketMap>, std::uint64_t> _read_management_candles(
      const std::string& symbol, int count);

  // An exit deal: entry DEAL_ENTRY_OUT or DEAL_ENTRY_OUT_BY (daily_guard.cpp).
  static bool _is_exit_deal(const terminal::Deal& deal);
  // The identifier the terminal's history knows a position by: its identifier, else its ticket.
  static std::uint64_t _history_identifier(const terminal::Position& position);

  // ---- Profit protection and live management (the `ProfitProtection` and `LiveManagement`
  //      components) ---------------------------------------------------------------------------

  // Secures the gains of open positions against the live price (profit_protection.hpp).
  std::vector<std::string> protect_profitable_positions(const ProfitProtectionOptions& options = {});
  std::vector<LogEntry> protection_log(const ProfitProtectionOptions& options);  // the lines, typed
  std::map<std::string, std::string> confirmed_reversal_signals();

  using LiveManagementOptions = ::kelvoran_trading::gateway::LiveManagementOptions;
  static constexpr const char* TRADING_DISABLED_MESSAGE = LiveManagement::TRADING_DISABLED_MESSAGE;
  // The management plan applied to the managed open positions (live_management.hpp).
  std::vector<std::string> manage_open_positions(const LiveManagementOptions& options = {});
  std::vector<LogEntry> management_log(const LiveManagementOptions& options);  // the lines, typed
  static bool _is_managed_position(const terminal::Position& position, ManagedPositions managed);
  static std::string _management_signature(const management::TradeManagementPlan& plan,
                                           const management::TypedMarket& market);
  static management::TypedMarket _management_market(const management::TradeScenario& scenario,
                                                    market::MarketMap market);

 private:
  // Tests read the per-ticket state through this peer only.
  friend class MT5GatewayTestPeer;
  // The components use the terminal, the clock and the operations of the gateway that owns them.
  friend class ProfitProtection;
  friend class LiveManagement;
  friend class ScenarioLifecycle;

  // The levels of a position before a change, and the stop the change sent (orders.cpp).
  struct LevelsBefore {
    std::optional<double> stop;
    std::optional<double> target;
    double sent_stop = 0.0;
  };
  Outcome send_position_levels(std::int64_t ticket, double stop_loss, double take_profit,
                               LevelsBefore& before);

  // One close as its checks settled it (closing.cpp).
  struct ClosePlan;

  // The symbol's decimals through `_symbol_digits`; absent when the terminal does not tell them (an
  // unanswered read is asked again next time).
  std::optional<int> _digits_of(const std::string& symbol);
  // The catalogue through the 3-second cache.
  const SymbolsCache& _symbol_catalogue();
  // The printable form of the terminal's last error, the same in every message.
  std::string _last_error_text();
  // Whether the call that just answered nothing had its request written before its reply was lost
  // (it may have been carried out), as the terminal's error code says.
  bool _reply_lost();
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

  std::map<std::uint64_t, CloseState> _close_states;
  std::map<std::string, ManagementCandles> _management_candles;  // by terminal name
  std::uint64_t _management_candles_generation = 0;
  std::map<std::pair<std::string, int>, StrategyBars> _strategy_bars;  // by terminal name, timeframe
  std::optional<SymbolsCache> _symbols_cache;
  // Each listed symbol's decimals, read once per symbol: a symbol's digits do not change, and the
  // snapshot, read every second, then costs no terminal call for them.
  std::map<std::string, std::optional<int>> _symbol_digits;  // by terminal name
  std::optional<DailyDealsCache> _daily_deals_cache;
  std::uint64_t _reconnections_seen = 0;  // the link's count when the gateway last looked
  UnlistedAutoOrders _unlisted_auto_orders{AUTO_MAGIC};
  StopWatch _stop_watch;
  // The components, declared last: they hold a reference to this gateway, whose members above they
  // use, so they are built after them and destroyed first.
  ProfitProtection _protection{*this};
  LiveManagement _management{*this};
  ScenarioLifecycle _scenarios{*this};
};

}  // namespace kelvoran_trading::gateway
