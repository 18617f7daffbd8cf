// The backtest's statistics and its files: "report.json", "trades.csv" (one row per position, our
// columns in a fixed order) and "equity.csv" (one row per simulated minute), and the reply the
// page's panel reads. Every number is written in one fixed form, so the same record always gives
// the same bytes.
//
// Pure functions over a record, except `write_backtest_files`, which writes into the folder given.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "backtest/backtest_record.hpp"

namespace kelvoran_trading::backtest {

inline constexpr const char* TRADES_HEADER =
    "ticket,symbol,side,volume,magic,open_time,open_price,initial_sl,tp,close_time,close_price,profit,"
    "exit_reason,min_sl_distance";
inline constexpr const char* EQUITY_HEADER = "time,balance,equity,open_positions";

struct BacktestStatistics {
  std::int64_t trades = 0;  // closed positions
  std::int64_t open_at_end = 0;
  std::int64_t wins = 0;
  std::int64_t losses = 0;
  double net_result = 0.0;  // closed positions, net
  double gross_profit = 0.0;
  double gross_loss = 0.0;              // positive
  double win_rate = 0.0;                // percent of closed positions
  std::optional<double> profit_factor;  // absent without a losing position
  double max_drawdown = 0.0;            // account currency, over the minute samples of equity
  double max_drawdown_percent = 0.0;
  double roi_percent = 0.0;  // final equity against the starting balance
};

BacktestStatistics backtest_statistics(const BacktestRecord& record);

nlohmann::ordered_json backtest_report(const BacktestRecord& record, const BacktestStatistics& statistics);
std::string trades_csv(const BacktestRecord& record);
std::string equity_csv(const BacktestRecord& record);
// One compact story per line, in the order of the trades.
std::string stories_jsonl(const BacktestRecord& record);

// The files a user may download from the page, by name: the only names `backtest_file` answers.
inline constexpr std::array<const char*, 3> DOWNLOADABLE_FILES = {"trades.csv", "equity.csv", "report.json"};

// The bytes of one of DOWNLOADABLE_FILES, or of "stories.jsonl", as `write_backtest_files` writes
// them; absent for any other name.
std::optional<std::string> backtest_file(const BacktestRecord& record, std::string_view name);

// Writes the three files and "stories.jsonl" into `folder` (created), each atomically.
void write_backtest_files(const BacktestRecord& record, const std::filesystem::path& folder);

// The page's reply: {"ok": true, "report", "seed_text", "equity" (at most `max_points` samples,
// with their drawdown), "trades", "candles"}.
nlohmann::ordered_json backtest_page_result(const BacktestRecord& record, std::size_t max_points = 2000);

}  // namespace kelvoran_trading::backtest
