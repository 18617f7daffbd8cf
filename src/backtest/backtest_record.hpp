// What a backtest leaves behind, as typed records: one row per position, one equity sample per
// simulated minute, the count of each automatic status, the early-exit simulation report and the
// settings in force. The report module turns them into statistics and files.
//
// Plain values; no locks.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "backtest/backtest_request.hpp"
#include "management/trade_story.hpp"

namespace kelvoran_trading::backtest {

struct TradeRow {
  std::uint64_t ticket = 0;
  std::string symbol;
  std::string side;  // "BUY" or "SELL"
  double volume = 0.0;
  std::int64_t magic = 0;
  std::int64_t open_time = 0;  // seconds since the epoch (UTC)
  double open_price = 0.0;
  double initial_sl = 0.0;                 // the stop the position was opened with (0: none)
  double tp = 0.0;                         // its first target (0: none)
  std::optional<std::int64_t> close_time;  // absent while still open at the end
  std::optional<double> close_price;       // volume-weighted over its exits
  double profit = 0.0;                     // net of commission, swap and fee; floating when still open
  std::string exit_reason;
  double min_sl_distance = 0.0;   // smallest price-to-stop distance seen while open; 0 if it ever had none
  std::optional<int> digits;      // the symbol's price decimals; close price and distance are rounded to them
  std::optional<double> last_sl;  // the stop last seen while open (0: none); not a column of trades.csv

  bool closed() const { return close_time.has_value(); }
};

struct EquityRow {
  std::int64_t time = 0;  // seconds since the epoch (UTC), on the minute
  double balance = 0.0;
  double equity = 0.0;
  std::int64_t open_positions = 0;
};

// A candle of a traded symbol, for the page's chart of the trades.
struct ChartCandle {
  std::int64_t time = 0;
  double open = 0.0;
  double high = 0.0;
  double low = 0.0;
  double close = 0.0;
};

// A day on which the daily guard stopped automatic entries: when it first did for this reason, and
// the reason's code ("DAILY_WIN_TARGET", "DAILY_LOSS", ...: backtest_run.hpp lists them).
struct DayStop {
  std::int64_t day = 0;   // midnight UTC, seconds since the epoch
  std::int64_t time = 0;  // the first cycle paused for this reason that day
  std::string reason;

  bool operator==(const DayStop&) const = default;
};

struct BacktestRecord {
  BacktestRequest request;
  std::vector<std::string> symbols;  // the symbols watched
  nlohmann::ordered_json settings = nlohmann::ordered_json::object();
  std::vector<TradeRow> trades;                 // by opening ticket
  std::vector<management::TradeStory> stories;  // one per trade, in the same order
  std::vector<EquityRow> equity;
  std::map<std::string, std::int64_t> status_counts;  // state of each automatic cycle
  std::vector<DayStop> day_stops;                     // in time order
  nlohmann::ordered_json early_exit = nlohmann::ordered_json::object();
  std::map<std::string, std::vector<ChartCandle>> candles;  // M5 over the period, symbols traded
  double final_balance = 0.0;
  double final_equity = 0.0;
  bool cancelled = false;
};

}  // namespace kelvoran_trading::backtest
