// The server side of the built-in simulated terminal: one per state folder and process, shared by
// every `SimulatedTerminal` handle (a reconnecting gateway finds the session it left). It owns the
// market, the accounts with their books, the sessions, the terminal and account flags and the state
// files (state_store.hpp: every change durable before its call returns), and keeps them current with the
// injected clock: before every answer the ticks since the last answer are checked against every stop and
// target (a stop fills at the first price at or beyond it) and the margin level (stop out at 50 %). After a
// restart the same pass runs over the time the program was closed, so stops reached meanwhile fill at the
// time and price they were reached.
//
// Memory only (`MemoryOnlySetup`): the same broker with everything given in code, reading and writing
// no file; its books last as long as it does. Each such broker is independent of every other (its own
// market, books and sessions), and two built alike answer the same ticks, bars and fills. The backtest
// runs one per replay.
//
// Thread-safe: every public member takes the broker's own mutex. Methods ending in `_locked` expect
// the caller to hold it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.hpp"
#include "terminal/simulator/book_records.hpp"
#include "terminal/simulator/market/simulated_market.hpp"
#include "terminal/simulator/simulator_settings.hpp"
#include "terminal/simulator/state_store.hpp"
#include "terminal/simulator/trade_validation.hpp"
#include "terminal/simulator_control.hpp"
#include "terminal/terminal.hpp"

namespace kelvoran_trading::terminal::simulator {

inline constexpr const char* DEMO_SERVER = "Kelvoran-Demo";
inline constexpr const char* CONTEST_SERVER = "Kelvoran-Contest";
inline constexpr const char* REAL_SIMULATION_SERVER = "Kelvoran-Real-Simulation";
inline constexpr const char* BROKER_COMPANY = "Kelvoran Simulated Markets";
inline constexpr double STOP_OUT_LEVEL = 50.0;

// A broker that keeps no file, given everything in code.
struct MemoryOnlySetup {
  // `settings.seed` keys the market (absent: a random seed, as for a new state folder).
  SimulatorSettings settings;
  // The first instant of history, floored to the minute.
  platform::UtcTime origin;
  // The only symbols that exist (absent: the whole catalogue); each must be a catalogue name
  // (`SimulatedBroker::catalogue_names`), or construction throws std::invalid_argument.
  CatalogueFilter symbols;
};

struct LoginOutcome {
  std::optional<AccountKey> account;  // absent: refused
  TerminalError error;
};

class SimulatedBroker final {
 public:
  // Reads the settings and the state in `folder` (created when missing), or starts a new state,
  // then catches up with the clock.
  SimulatedBroker(std::filesystem::path folder, std::shared_ptr<platform::Clock> clock);
  // Memory only: no file is read or written, ever.
  SimulatedBroker(MemoryOnlySetup setup, std::shared_ptr<platform::Clock> clock);
  ~SimulatedBroker();
  SimulatedBroker(const SimulatedBroker&) = delete;
  SimulatedBroker& operator=(const SimulatedBroker&) = delete;

  // ---- Sessions ----
  LoginOutcome login(std::int64_t login, const std::optional<std::string>& password,
                     const std::string& server);
  // The account logged in last by this process, if any.
  std::optional<AccountKey> running_session() const;
  std::vector<std::string> servers() const;

  // ---- Views ----
  std::optional<AccountInfo> account_info(const AccountKey& key);
  TerminalInfo terminal_info() const;
  std::vector<SymbolEntry> symbols() const;
  bool select_symbol(const std::string& name, SymbolVisibility visibility);
  std::optional<SymbolInfo> symbol_info(const std::string& name);
  std::optional<Tick> tick(const std::string& name);
  std::optional<std::vector<RateRow>> rates(const std::string& symbol, int timeframe, int start,
                                            int count);
  std::optional<std::vector<Position>> positions(const AccountKey& key, const PositionFilter& filter);
  std::optional<std::vector<Deal>> deals(const AccountKey& key, platform::UtcTime from,
                                         platform::UtcTime to);
  std::optional<std::vector<Deal>> deals_of_position(const AccountKey& key, std::uint64_t position);
  std::optional<std::vector<HistoryOrder>> orders_of_position(const AccountKey& key,
                                                              std::uint64_t position);
  std::optional<double> calc_profit(int order_type, const std::string& symbol, double volume,
                                    double price_open, double price_close);

  // ---- Trading ----
  std::optional<CheckResult> check(const AccountKey& key, const TradeRequest& request);
  std::optional<SendResult> send(const AccountKey& key, const TradeRequest& request);

  // ---- Control (broker_control.cpp): what `SimulatorControl` does for the account `key` ----
  std::optional<SimulatorOverview> overview(const AccountKey& key);
  // False for an account flag of an unknown account.
  bool set_switch(const AccountKey& key, SimulatorSwitch which, bool on);
  std::optional<SendResult> open_as_user(const AccountKey& key, const UserOrder& order);
  std::optional<SendResult> close_as_user(const AccountKey& key, std::uint64_t ticket,
                                          std::optional<double> volume);
  // The same switches, the account ones on the running session's account (false without one).
  void set_terminal_trade_allowed(bool allowed);
  void set_tradeapi_disabled(bool disabled);
  bool set_account_trade_allowed(bool allowed);
  bool set_account_trade_expert(bool allowed);

  // Runs the stop, target and stop-out pass up to the clock's now (every view does it first).
  void keep_current();
  const SimulatorSettings& settings() const { return settings_; }
  // The full name of every symbol the catalogue can offer, in the terminal's order; builds nothing.
  static std::vector<std::string> catalogue_names();
  std::size_t market_memory_bytes() const;

 private:
  // Who sends a request: an expert (this program, through the terminal's API), which Algo Trading
  // and `trade_expert` may stop, or the terminal's own user, which they never stop.
  enum class RequestOrigin { expert, terminal_user };
  // The latest price of each symbol as a pass or a view sees it.
  struct Prices {
    std::map<std::string, PriceTick, std::less<>> ticks;
  };
  // One account's floating profit and used margin, kept up to date tick by tick during a pass.
  struct MarginTrack {
    Account* account = nullptr;
    double margin = 0.0;
    double floating = 0.0;
    std::map<std::uint64_t, double> profits;  // by ticket
  };
  struct Execution {
    std::uint64_t order = 0;
    std::uint64_t deal = 0;
    double price = 0.0;
  };
  // A close that `positions_get` does not show yet (`execution_delay_ms`): the position as it was
  // listed before the close, until the delay has passed.
  struct UnseenClose {
    AccountKey account;
    OpenPosition before;
    std::int64_t closed_msc = 0;
  };
  struct Assessment {
    std::optional<Verdict> refusal;
    std::optional<PriceTick> tick;
    double profit = 0.0;
    double equity = 0.0;
    double margin = 0.0;  // after the request
  };

  platform::UtcTime now() const;
  // The market over the state's seed and origin, then the catch-up to `start`.
  void start_locked(platform::UtcTime start, CatalogueFilter symbols);
  Account* find_account_locked(const AccountKey& key);
  int trade_mode_of(const std::string& server) const;
  bool server_allowed(const std::string& server) const;
  // Makes the changes since the last save durable before the call that made them returns.
  void save_locked();

  // The trigger pass (broker_triggers.cpp).
  std::vector<std::string> symbols_with_positions_locked() const;
  void process_until_locked(platform::UtcTime until);
  bool process_window_locked(const std::vector<std::string>& symbols, platform::UtcTime from,
                             platform::UtcTime to, Prices& prices);
  bool trigger_stops_locked(Account& account, const std::string& symbol, const PriceTick& tick);
  MarginTrack track_locked(Account& account, Prices& prices, platform::UtcTime at);
  void refresh_track_locked(MarginTrack& track, const std::string& symbol, const PriceTick& tick);
  bool stop_out_locked(MarginTrack& track, Prices& prices, platform::UtcTime at);

  // Money and records (broker_books.cpp).
  const PriceTick* price_of_locked(Prices& prices, const std::string& symbol, platform::UtcTime at);
  double position_profit_locked(const OpenPosition& position, const PriceTick& tick,
                                platform::UtcTime at);
  double floating_profit_locked(const Account& account, Prices& prices, platform::UtcTime at);
  double position_margin_locked(const Account& account, const std::string& symbol, double volume,
                                double price, platform::UtcTime at);
  double used_margin_locked(const Account& account, platform::UtcTime at);
  double commission_for(double volume) const;
  // Drops the closes that every view shows by now.
  void forget_seen_closes_locked(std::int64_t visible_before_msc);
  // `reason` is the deal's DEAL_REASON_*: who asked, or what triggered it.
  Execution open_position_locked(Account& account, const TradeRequest& request, const PriceTick& tick,
                                 platform::UtcTime at, int reason);
  Execution close_volume_locked(Account& account, std::size_t position_index, double volume, double price,
                                platform::UtcTime at, std::int64_t magic, const std::string& comment,
                                int reason);

  // The terminal's record of a position, valued at the latest prices (broker_views.cpp).
  Position position_view_locked(const OpenPosition& record, Prices& prices, platform::UtcTime at);

  // Checks before a trade, and the trade (broker_trading.cpp).
  Assessment assess_locked(Account& account, const TradeRequest& request, platform::UtcTime at,
                           RequestOrigin origin);
  SendResult execute_locked(Account& account, const TradeRequest& request, platform::UtcTime at,
                            RequestOrigin origin);

  std::shared_ptr<platform::Clock> clock_;
  SimulatorSettings settings_;
  mutable std::mutex mutex_;
  BrokerState state_;
  std::optional<StateStore> store_;  // absent in memory only
  std::unique_ptr<SimulatedMarket> market_;
  std::map<std::string, bool, std::less<>> visible_;
  std::optional<AccountKey> running_session_;
  // In time order; memory only: after a restart every close is shown at once.
  std::vector<UnseenClose> unseen_closes_;
  bool terminal_trade_allowed_ = true;
  bool tradeapi_disabled_ = false;
};

}  // namespace kelvoran_trading::terminal::simulator
