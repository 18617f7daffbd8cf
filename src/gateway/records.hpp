// The value records that leave a gateway, shared by the MetaTrader 5 gateway and the MetaTrader 4
// bridge: the connection answer, the live account view with its positions, the prepared order
// levels, the chart bar and the (accepted, message) outcome of guarded operations.
//
// Plain immutable values: a changed record is a modified copy. No locks; safe to copy between
// threads. The JSON converters give the page's key names in a fixed order.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kelvoran_trading::gateway {

// Whether the terminal checked the password of a connection: a session that was already open is
// reused without a login, so a wrong password goes unnoticed there.
enum class PasswordCheck { verified, unverified };

// Result of `connect` on either gateway. Balance, equity and server may be left out (a refusal
// carries only its message), hence the constructor with defaults.
struct ConnectionStatus {
  ConnectionStatus(bool is_connected = false, std::string text = "", double account_balance = 0.0,
                   double account_equity = 0.0, std::string server_name = "")
      : connected(is_connected),
        message(std::move(text)),
        balance(account_balance),
        equity(account_equity),
        server(std::move(server_name)) {}

  bool connected = false;
  std::string message;  // French text shown to the user
  double balance = 0.0;
  double equity = 0.0;
  std::string server;
  PasswordCheck password_check = PasswordCheck::verified;
  // The terminal's own words in `message` ("Authorization failed"), untranslated, for the page to
  // show them as the terminal's; empty when the message quotes none.
  std::string terminal_words;

  bool operator==(const ConnectionStatus&) const = default;
};

// One open position as the page shows it.
struct PositionView {
  std::uint64_t ticket = 0;
  std::string symbol;  // as the terminal spells it
  std::string side;    // "BUY" or "SELL"
  double volume = 0.0;
  double entry = 0.0;
  double current = 0.0;
  double stop_loss = 0.0;    // 0 when the position has none
  double take_profit = 0.0;  // 0 when the position has none
  double profit = 0.0;       // floating, account currency
  std::optional<int> digits;  // the symbol's decimals, when the terminal told them

  bool operator==(const PositionView&) const = default;
};

// The account and its open positions, in the terminal's order.
struct LiveSnapshot {
  double balance = 0.0;
  double equity = 0.0;
  double margin_free = 0.0;
  std::vector<PositionView> positions;

  bool operator==(const LiveSnapshot&) const = default;
};

// Order levels prepared against live prices, already on the symbol's tick grid.
struct TradePreparation {
  std::string symbol;  // resolved terminal name
  std::string side;    // "BUY" or "SELL"
  double entry = 0.0;
  double stop_loss = 0.0;
  double take_profit = 0.0;

  bool operator==(const TradePreparation&) const = default;
};

// One bar of the page's chart; the bar still forming may be the last one.
struct ChartBar {
  double time = 0.0;  // bar open, seconds since the epoch (UTC)
  double open = 0.0;
  double high = 0.0;
  double low = 0.0;
  double close = 0.0;
  double volume = 0.0;  // tick volume

  bool operator==(const ChartBar&) const = default;
};

// A timeframe the chart serves: its name, the terminal's constant and its length.
struct ChartTimeframe {
  std::string name;  // "M1" ... "D1"
  int constant = 0;
  std::int64_t seconds = 0;

  bool operator==(const ChartTimeframe&) const = default;
};

// Why a guard or a trade operation refused. Logic decides on this code, never on the message beside
// it, which is for people and keeps its own words. `other` is a refusal no rule tells apart.
enum class RefusalReason {
  none,  // accepted
  other,
  disconnected,
  terminal_blocked,  // Algo Trading off, trading disabled for the terminal or the account
  account_unavailable,
  history_unavailable,
  positions_unavailable,
  daily_loss,  // the day's loss limit reached, or a limit that is not valid
  money_management_invalid,
  consecutive_losses,
  daily_auto_losses,
  daily_win_target,
  daily_attempts,
  margin_level,
  symbol_limit,  // the positions a symbol may hold
  invalid_order,
  symbol_unavailable,
  price_unavailable,
  terminal_refused,  // the terminal's pre-check or send said no
  reply_lost,        // sent, and its answer lost: it may have been executed
  // The automatic mode's own guards (app/auto_guards.hpp).
  unsupported_platform,         // automatic orders need the MetaTrader 5 gateway
  account_mode,                 // the account's mode is not confirmed by both sides
  real_authorization_required,  // a real account without this session's authorization
  position_limit,               // the global number of positions
  hedge,                        // the opposite side of an open automatic position
  hard_stop,                    // a stop loss that does not protect the entry
  cooldown,                     // the symbol's wait after its last automatic order
  correlation,                  // a correlated automatic position is already open
  aggregate_risk,               // the whole open risk would pass its cap
  aggregate_risk_unavailable,   // the open risk could not be read
  spike_symbols_disabled,       // Boom and Crash kept out of automatic orders
  strategy_not_confirmed,       // the strategy gives no executable plan
  signal_unauthenticated,       // no analysed direction to execute
  direction_changed,            // the market no longer gives the analysed direction
  signal_expired,               // a new bar closed since the analysis
};

// The (accepted, message) answer of guards and trade operations, with the reason of a refusal; a
// refusal is not an error.
struct Outcome {
  bool accepted = false;
  std::string message;
  RefusalReason reason = RefusalReason::none;

  bool operator==(const Outcome&) const = default;
};

// What became of a market order. Only an executed order is accepted; a reply lost on the way back
// leaves the order unknown, never resent.
enum class OrderState { refused, executed, reply_lost };

// A market order's outcome and its facts, as far as the terminal told them.
struct OrderResult : Outcome {
  OrderState state = OrderState::refused;
  std::optional<std::uint64_t> ticket;  // the new position's ticket, when it could be identified
  std::optional<double> price;          // the fill price the order was sent at
  std::optional<double> volume;
  std::optional<double> stop_loss;
  std::optional<double> take_profit;  // absent when none was sent
  std::optional<int> retcode;         // the terminal's, absent when its reply was lost
  std::string comment;                // the terminal's own words

  static OrderResult refused(std::string text, RefusalReason why) {
    OrderResult result;
    result.message = std::move(text);
    result.reason = why;
    return result;
  }
};

// Keys are exactly the field names: "ticket", "symbol", "side", "volume", "entry", "current",
// "stop_loss", "take_profit", "profit".
void to_json(nlohmann::ordered_json& json, const PositionView& position);
// Keys "time", "open", "high", "low", "close", "volume".
void to_json(nlohmann::ordered_json& json, const ChartBar& bar);
// The "ticket" of an order's reply to the page: the position's ticket, null when unknown.
nlohmann::ordered_json ticket_json(const OrderResult& order);

}  // namespace kelvoran_trading::gateway
