// The operations the API calls on whichever gateway is connected (the MT5 terminal gateway or the
// MT4 file bridge), with the same arguments and result shapes on both. Operations that only the
// MT5 gateway offers (strategy candles, account mode, exposure counters...) are reached by the API
// through `MT5Gateway` itself.
//
// The API owns the one active gateway and calls it only under its own lock; a gateway holds no
// lock. Failures carrying a French message are platform::ValidationError; refusals of guards are
// `Outcome` values, not errors.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "config/broker_config.hpp"
#include "gateway/records.hpp"
#include "market/domain.hpp"
#include "terminal/terminal.hpp"

namespace kelvoran_trading::gateway {

// Who asked for an order: the user (manual magic number and comment) or the automatic mode.
enum class OrderOrigin { manual, automatic };

class MT5Gateway;

class Gateway {
 public:
  virtual ~Gateway() = default;

  // The MT5 terminal gateway this is, null for any other: the way to its own operations, asked
  // several times per worker tick.
  virtual MT5Gateway* terminal_gateway() { return nullptr; }
  // The terminal's link, for a terminal reached over one (absent otherwise). Reading it is also
  // when the gateway learns of a reconnection, and reads again what the outage may have changed.
  virtual std::optional<terminal::LinkState> link_state() { return std::nullopt; }

  // Attaches to the terminal and logs in; every refusal is a not-connected status with its message.
  virtual ConnectionStatus connect(const config::BrokerConfig& config,
                                   const std::string& password) = 0;
  // Detaches from the terminal; called on every reconnect, disconnect and shutdown.
  virtual void shutdown() = 0;

  // The account and its open positions.
  virtual LiveSnapshot snapshot() = 0;
  // Summary of closed trades over the last `days` days ("net_profit", "win_rate", ...).
  virtual nlohmann::ordered_json performance_metrics(int days = 30) = 0;
  // Account identity and figures; an empty object when there is no account.
  virtual nlohmann::ordered_json account_metadata() = 0;

  // Instrument names for the page's list.
  virtual std::vector<std::string> available_symbols() = 0;
  // The terminal's name for what the user typed; the query itself when nothing matches.
  virtual std::string resolve_symbol(const std::string& query) = 0;
  // The instrument shown first; empty when there is none.
  virtual std::string default_symbol() = 0;

  // Closes of the last `count` M1 bars, the forming bar included, oldest first.
  virtual std::vector<double> market_series(const std::string& symbol, int count = 100) = 0;
  // Bars of the page's chart, the forming bar included.
  virtual std::vector<ChartBar> chart_candles(const std::string& symbol,
                                              const std::string& timeframe = "M5",
                                              int count = 120) = 0;
  // Closed candles per timeframe ("MN" to "M1"); a timeframe that could not be read has no key.
  virtual market::MarketMap analysis_candles(const std::string& symbol, int count = 220) = 0;

  // Lots for a cash risk of `risk_percent` of equity between entry and stop.
  virtual double risk_volume(const std::string& symbol, double entry, double stop_loss,
                             double risk_percent) = 0;
  // Whether the day still allows a new entry, with the reason.
  virtual Outcome risk_guard(double daily_loss_percent, std::int64_t max_consecutive_losses = 3,
                             std::int64_t max_daily_auto_trades = 0,
                             std::int64_t daily_win_target = 0,
                             std::int64_t max_daily_auto_losses = 0) = 0;

  // ---- Trading: every refusal is a false outcome with its message, never an error ----
  // Overrides repeat these defaults, so a call reads the same through either static type.

  // A market order with its mandatory hard stop loss; a take profit of 0 sends none. Answers its
  // facts: executed (with the ticket when known), refused, or sent with its reply lost.
  virtual OrderResult place_market(const std::string& side, const std::string& symbol, double volume,
                                   double stop_loss, double take_profit,
                                   OrderOrigin origin = OrderOrigin::manual) = 0;
  // Moves the stop loss and take profit of an open position; a level of 0 keeps the current one.
  virtual Outcome modify_position(std::int64_t ticket, double stop_loss, double take_profit) = 0;
  // Closes all of a position (volume absent) or part of it; `reason` tells who asks ("manual" for
  // the user). A gateway may ignore what its terminal cannot do.
  virtual Outcome close_position(std::int64_t ticket, const std::string& reason = "manual",
                                 std::optional<double> volume = std::nullopt, int max_retries = 2) = 0;
};

}  // namespace kelvoran_trading::gateway
