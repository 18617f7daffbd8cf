// The trading terminal as the gateway sees it: the operation list, the records it answers and the
// constants with the values a MetaTrader 5 terminal uses.
//
// Contract:
// - An operation answers std::nullopt when the terminal has no answer (not attached, unknown symbol,
//   request rejected before reaching the server...); `last_error` then tells why. An empty list is
//   an answer, not a failure. An implementation may also fail with std::runtime_error (a broken
//   link); callers decide what such a failure means.
// - Record fields that a terminal may leave out are std::optional, so that every "missing counts
//   as" rule is decided by the caller, never here. Identifying keys (tickets, names) are always set.
// - Times in records are seconds (or milliseconds for *_msc) since 1970-01-01 UTC. The bounds of
//   `history_deals_get` are UTC instants: callers that reason in local time convert their local
//   bounds to instants first, so no implementation has to guess a time zone.
// - Implementations are not required to be thread-safe: the gateway calls one terminal from one
//   thread at a time, under the API lock. `SimulatedTerminal` nevertheless guards itself.
// - Secrets: the password passed to `initialize` is never logged, shown or stored in clear.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/clock.hpp"

namespace kelvoran_trading::terminal {

// ---- Constants (MetaTrader 5 values) ------------------------------------------------------------

inline constexpr int TIMEFRAME_M1 = 1;
inline constexpr int TIMEFRAME_M5 = 5;
inline constexpr int TIMEFRAME_M15 = 15;
inline constexpr int TIMEFRAME_M30 = 30;
inline constexpr int TIMEFRAME_H1 = 16385;
inline constexpr int TIMEFRAME_H4 = 16388;
inline constexpr int TIMEFRAME_D1 = 16408;
inline constexpr int TIMEFRAME_W1 = 32769;
inline constexpr int TIMEFRAME_MN1 = 49153;
// Every timeframe, shortest first.
inline constexpr std::array<int, 9> ALL_TIMEFRAMES = {TIMEFRAME_M1,  TIMEFRAME_M5, TIMEFRAME_M15,
                                                      TIMEFRAME_M30, TIMEFRAME_H1, TIMEFRAME_H4,
                                                      TIMEFRAME_D1,  TIMEFRAME_W1, TIMEFRAME_MN1};

inline constexpr int ORDER_TYPE_BUY = 0;
inline constexpr int ORDER_TYPE_SELL = 1;
inline constexpr int POSITION_TYPE_BUY = 0;
inline constexpr int POSITION_TYPE_SELL = 1;

inline constexpr int DEAL_TYPE_BUY = 0;
inline constexpr int DEAL_TYPE_SELL = 1;
inline constexpr int DEAL_TYPE_BALANCE = 2;

inline constexpr int TRADE_ACTION_DEAL = 1;
inline constexpr int TRADE_ACTION_SLTP = 6;

inline constexpr int ORDER_TIME_GTC = 0;

inline constexpr int ORDER_FILLING_FOK = 0;
inline constexpr int ORDER_FILLING_IOC = 1;
inline constexpr int ORDER_FILLING_RETURN = 2;
// Bits of `SymbolInfo::filling_mode`.
inline constexpr int SYMBOL_FILLING_FOK = 1;
inline constexpr int SYMBOL_FILLING_IOC = 2;

inline constexpr int ORDER_STATE_FILLED = 4;
inline constexpr int ORDER_STATE_REJECTED = 6;

inline constexpr int DEAL_ENTRY_IN = 0;
inline constexpr int DEAL_ENTRY_OUT = 1;
inline constexpr int DEAL_ENTRY_INOUT = 2;
inline constexpr int DEAL_ENTRY_OUT_BY = 3;

// Who or what made a deal, as the terminal records it.
inline constexpr int DEAL_REASON_CLIENT = 0;  // the terminal's own user, on the desktop
inline constexpr int DEAL_REASON_MOBILE = 1;
inline constexpr int DEAL_REASON_WEB = 2;
inline constexpr int DEAL_REASON_EXPERT = 3;  // a program through the terminal's interface
inline constexpr int DEAL_REASON_SL = 4;
inline constexpr int DEAL_REASON_TP = 5;
inline constexpr int DEAL_REASON_SO = 6;  // stop out

inline constexpr int ACCOUNT_TRADE_MODE_DEMO = 0;
inline constexpr int ACCOUNT_TRADE_MODE_CONTEST = 1;
inline constexpr int ACCOUNT_TRADE_MODE_REAL = 2;

// Result codes of `order_check` (0 = passed) and `order_send`.
inline constexpr int TRADE_RETCODE_CHECK_OK = 0;
inline constexpr int TRADE_RETCODE_REQUOTE = 10004;
inline constexpr int TRADE_RETCODE_REJECT = 10006;
inline constexpr int TRADE_RETCODE_PLACED = 10008;
inline constexpr int TRADE_RETCODE_DONE = 10009;
inline constexpr int TRADE_RETCODE_DONE_PARTIAL = 10010;
inline constexpr int TRADE_RETCODE_ERROR = 10011;
inline constexpr int TRADE_RETCODE_INVALID = 10013;
inline constexpr int TRADE_RETCODE_INVALID_VOLUME = 10014;
inline constexpr int TRADE_RETCODE_INVALID_PRICE = 10015;
inline constexpr int TRADE_RETCODE_INVALID_STOPS = 10016;
inline constexpr int TRADE_RETCODE_TRADE_DISABLED = 10017;
inline constexpr int TRADE_RETCODE_MARKET_CLOSED = 10018;
inline constexpr int TRADE_RETCODE_NO_MONEY = 10019;
inline constexpr int TRADE_RETCODE_PRICE_CHANGED = 10020;
inline constexpr int TRADE_RETCODE_PRICE_OFF = 10021;
inline constexpr int TRADE_RETCODE_NO_CHANGES = 10025;
inline constexpr int TRADE_RETCODE_SERVER_DISABLES_AT = 10026;
inline constexpr int TRADE_RETCODE_CLIENT_DISABLES_AT = 10027;
inline constexpr int TRADE_RETCODE_FROZEN = 10029;
inline constexpr int TRADE_RETCODE_INVALID_FILL = 10030;
inline constexpr int TRADE_RETCODE_CONNECTION = 10031;
inline constexpr int TRADE_RETCODE_POSITION_CLOSED = 10036;

// Codes of `last_error`.
inline constexpr int RES_S_OK = 1;
inline constexpr int RES_E_FAIL = -1;
inline constexpr int RES_E_INVALID_PARAMS = -2;
inline constexpr int RES_E_NOT_FOUND = -4;
inline constexpr int RES_E_AUTH_FAILED = -6;
inline constexpr int RES_E_UNSUPPORTED = -7;
inline constexpr int RES_E_INTERNAL_FAIL_INIT = -10003;
inline constexpr int RES_E_INTERNAL_FAIL_CONNECT = -10004;
// A terminal reached over a link: the request was written and its reply never came, so the
// terminal may have carried it out. Nothing sends it again; the caller looks for what it did.
inline constexpr int REQUEST_REPLY_LOST = -32012;

// ---- Records ------------------------------------------------------------------------------------

struct TerminalError {
  int code = RES_S_OK;
  std::string description;  // e.g. "Authorization failed", "terminal introuvable: /opt/mt5"
};

// The printable form used inside messages: "{description} (code {code})", or "code {code}" when
// the description is empty.
std::string describe(const TerminalError& error);

struct InitializeRequest {
  std::string path;                     // empty or "simulator": the built-in simulated terminal
  std::optional<std::int64_t> login;    // absent: attach to the running session
  std::optional<std::string> password;  // secret: never logged
  std::optional<std::string> server;
  std::optional<int> timeout_ms;
};

struct AccountInfo {
  std::optional<std::int64_t> login;
  std::optional<std::string> server;
  std::optional<std::string> company;
  std::optional<std::string> currency;
  std::optional<std::string> name;
  std::optional<double> balance;
  std::optional<double> credit;
  std::optional<double> profit;
  std::optional<double> equity;
  std::optional<double> margin;
  std::optional<double> margin_free;
  std::optional<double> margin_level;  // percent; 0 without margin
  std::optional<int> leverage;
  std::optional<int> trade_mode;  // ACCOUNT_TRADE_MODE_*
  std::optional<bool> trade_allowed;
  std::optional<bool> trade_expert;
};

struct TerminalInfo {
  std::optional<std::string> name;
  std::optional<std::string> company;
  std::optional<std::string> path;
  std::optional<bool> connected;
  std::optional<bool> trade_allowed;  // the Algo Trading button
  std::optional<bool> tradeapi_disabled;
};

struct SymbolEntry {
  std::string name;
  std::optional<bool> visible;
};

struct SymbolInfo {
  std::string name;
  std::optional<std::string> description;
  std::optional<std::string> path;
  std::optional<std::string> currency_profit;
  std::optional<bool> visible;
  std::optional<int> digits;
  std::optional<double> point;
  std::optional<double> bid;
  std::optional<double> ask;
  std::optional<int> spread;  // points
  std::optional<double> trade_tick_size;
  std::optional<double> trade_tick_value;
  std::optional<double> trade_tick_value_profit;
  std::optional<double> trade_tick_value_loss;
  std::optional<double> trade_contract_size;
  std::optional<int> trade_stops_level;   // points
  std::optional<int> trade_freeze_level;  // points
  std::optional<double> volume_min;
  std::optional<double> volume_max;
  std::optional<double> volume_step;
  std::optional<int> filling_mode;  // SYMBOL_FILLING_* bits
};

struct Tick {
  std::optional<std::int64_t> time;      // seconds
  std::optional<std::int64_t> time_msc;  // milliseconds
  std::optional<double> bid;
  std::optional<double> ask;
  std::optional<double> last;
};

struct RateRow {
  std::optional<std::int64_t> time;  // bar open, seconds
  std::optional<double> open;
  std::optional<double> high;
  std::optional<double> low;
  std::optional<double> close;
  std::optional<std::int64_t> tick_volume;
  std::optional<int> spread;
  std::optional<std::int64_t> real_volume;

  bool operator==(const RateRow&) const = default;
};

struct Position {
  std::uint64_t ticket = 0;
  std::optional<std::uint64_t> identifier;
  std::string symbol;
  std::optional<int> type;  // POSITION_TYPE_*
  std::optional<std::int64_t> magic;
  std::optional<double> volume;
  std::optional<double> price_open;
  std::optional<double> price_current;
  std::optional<double> sl;  // 0 = none
  std::optional<double> tp;  // 0 = none
  std::optional<double> profit;
  std::optional<double> swap;
  std::optional<std::int64_t> time;      // opening, seconds
  std::optional<std::int64_t> time_msc;  // opening, milliseconds
  std::optional<std::int64_t> time_update;
  std::optional<std::string> comment;
};

struct Deal {
  std::uint64_t ticket = 0;
  std::optional<std::uint64_t> order;
  std::optional<std::uint64_t> position_id;
  std::optional<std::string> symbol;
  std::optional<int> type;   // DEAL_TYPE_*
  std::optional<int> entry;  // DEAL_ENTRY_*
  std::optional<std::int64_t> magic;
  std::optional<double> volume;
  std::optional<double> price;
  std::optional<double> profit;
  std::optional<double> commission;
  std::optional<double> swap;
  std::optional<double> fee;
  std::optional<std::int64_t> time;  // seconds
  std::optional<std::int64_t> time_msc;
  std::optional<std::string> comment;
  std::optional<int> reason;  // DEAL_REASON_*; absent from older links
};

struct HistoryOrder {
  std::uint64_t ticket = 0;
  std::optional<std::uint64_t> position_id;
  std::optional<std::string> symbol;
  std::optional<int> type;   // ORDER_TYPE_*
  std::optional<int> state;  // ORDER_STATE_*
  std::optional<std::int64_t> magic;
  std::optional<double> volume_initial;
  std::optional<double> price_open;
  std::optional<double> sl;
  std::optional<double> tp;
  std::optional<std::int64_t> time_setup;  // seconds
  std::optional<std::int64_t> time_setup_msc;
  std::optional<std::int64_t> time_done_msc;
  std::optional<std::string> comment;
};

// A trade request as a map of optional keys: a key the caller leaves out is absent (an `sl` of
// 0 is "no stop", an absent `sl` is "not given").
struct TradeRequest {
  int action = TRADE_ACTION_DEAL;
  std::string symbol;
  std::optional<double> volume;
  std::optional<int> type;  // ORDER_TYPE_*
  std::optional<double> price;
  std::optional<double> sl;
  std::optional<double> tp;
  std::optional<int> deviation;  // points
  std::optional<std::int64_t> magic;
  std::optional<std::string> comment;
  std::optional<int> type_time;
  std::optional<int> type_filling;
  std::optional<std::uint64_t> position;  // the position to close or modify
};

struct CheckResult {
  std::optional<int> retcode;  // 0 when the request would pass
  std::optional<std::string> comment;
  std::optional<double> balance;
  std::optional<double> equity;
  std::optional<double> profit;
  std::optional<double> margin;
  std::optional<double> margin_free;
  std::optional<double> margin_level;
};

struct SendResult {
  std::optional<int> retcode;
  std::optional<std::string> comment;
  std::optional<std::uint64_t> order;
  std::optional<std::uint64_t> deal;
  std::optional<double> volume;
  std::optional<double> price;
  std::optional<double> bid;
  std::optional<double> ask;
};

// Which positions `positions_get` answers: all, those of one symbol, or one ticket.
struct PositionFilter {
  std::optional<std::string> symbol;
  std::optional<std::uint64_t> ticket;

  static PositionFilter all() { return {}; }
  static PositionFilter of_symbol(std::string name) { return {std::move(name), std::nullopt}; }
  static PositionFilter of_ticket(std::uint64_t ticket_number) { return {std::nullopt, ticket_number}; }
};

enum class SymbolVisibility { shown, hidden };

// The link of a terminal reached over one that may drop (remote/remote_terminal.hpp).
enum class LinkCondition {
  closed,         // never opened, or shut down
  attached,       // every call goes to the terminal
  reconnecting,   // lost: calls answer absent at once while attempts run beside them
  other_account,  // back, but on another account: detached until the next initialize
};

struct LinkState {
  LinkCondition condition = LinkCondition::closed;
  int attempts = 0;          // attempts since the last loss
  TerminalError last_error;  // why the link was lost, then why the last attempt failed
  // Reconnections since the last initialize: when it moves, what the outage may have changed
  // (positions, orders, deals) is to be read again. Nothing is ever sent again by the link.
  std::uint64_t reconnections = 0;
};

class SimulatorControl;

// ---- The operation list -------------------------------------------------------------------------

class Terminal {
 public:
  virtual ~Terminal() = default;

  // True when attached (and logged in when a login is given).
  virtual bool initialize(const InitializeRequest& request) = 0;
  virtual void shutdown() = 0;
  virtual TerminalError last_error() = 0;

  virtual std::optional<AccountInfo> account_info() = 0;
  virtual std::optional<TerminalInfo> terminal_info() = 0;

  // The catalogue in the terminal's order.
  virtual std::optional<std::vector<SymbolEntry>> symbols_get() = 0;
  virtual bool symbol_select(const std::string& name,
                             SymbolVisibility visibility = SymbolVisibility::shown) = 0;
  virtual std::optional<SymbolInfo> symbol_info(const std::string& name) = 0;
  virtual std::optional<Tick> symbol_info_tick(const std::string& name) = 0;
  // The newest bars, oldest first: `start` 0 includes the bar still forming, 1 is the last closed.
  virtual std::optional<std::vector<RateRow>> copy_rates_from_pos(const std::string& symbol, int timeframe,
                                                                  int start, int count) = 0;

  virtual std::optional<std::vector<Position>> positions_get(
      const PositionFilter& filter = PositionFilter::all()) = 0;

  // Deals whose time lies in [from, to].
  virtual std::optional<std::vector<Deal>> history_deals_get(platform::UtcTime from,
                                                             platform::UtcTime to) = 0;
  // Deals of one position (its identifier).
  virtual std::optional<std::vector<Deal>> history_deals_get_for_position(std::uint64_t position) = 0;

  // Optional operation: ask `supports_history_orders` before calling.
  virtual bool supports_history_orders() const = 0;
  // Orders of one position (its identifier), with their stop.
  virtual std::optional<std::vector<HistoryOrder>> history_orders_get(std::uint64_t position) = 0;

  // Optional operation: ask `supports_order_calc_profit` before calling.
  virtual bool supports_order_calc_profit() const = 0;
  // Signed profit in the account currency of `volume` lots opened at `price_open` and closed at
  // `price_close`, for ORDER_TYPE_BUY or ORDER_TYPE_SELL.
  virtual std::optional<double> order_calc_profit(int order_type, const std::string& symbol, double volume,
                                                  double price_open, double price_close) = 0;

  virtual std::optional<CheckResult> order_check(const TradeRequest& request) = 0;
  virtual std::optional<SendResult> order_send(const TradeRequest& request) = 0;

  // The built-in simulator's control interface (simulator_control.hpp), valid as long as this
  // terminal; null for every other terminal.
  virtual SimulatorControl* simulator_control() { return nullptr; }
  // The state of the link to the terminal, for one reached over a link that may drop; absent for
  // every other terminal.
  virtual std::optional<LinkState> link_state() { return std::nullopt; }
};

}  // namespace kelvoran_trading::terminal
