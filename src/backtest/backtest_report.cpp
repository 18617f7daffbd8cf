/*
 * Turns a finished record into statistics, file texts and the page's reply. The statistics come
 * from one pass over the trades and one over the equity samples, and both the report file and the
 * page's reply compute them afresh from the record. Amounts stay unrounded through the sums and
 * are rounded only when written out. Each file's text is built in memory by name, so a download
 * and the file on disk come from the same code.
 */
#include "backtest/backtest_report.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>

#include "app/optional_json.hpp"
#include "app/trade_story_reply.hpp"
#include "gateway/mt5_gateway/exit_reason.hpp"
#include "platform/files.hpp"
#include "platform/format.hpp"
#include "platform/json_text.hpp"
#include "platform/time_text.hpp"

namespace kelvoran_trading::backtest {

namespace {

// Significant digits of a computed price or distance (an average of fills, a difference of
// prices): enough for every symbol's quotes, without the binary noise of the arithmetic.
constexpr int PRICE_DIGITS = 12;

// Rounds halves away from zero: 0.125 gives 0.13 and -0.125 gives -0.13.
double cents(double amount) { return std::round(amount * 100.0) / 100.0; }
// Also used for the profit factor, which is a ratio and not a percentage.
double hundredths(double percent) { return std::round(percent * 100.0) / 100.0; }

std::string iso(std::int64_t seconds) {
  return platform::format_iso_z(platform::UtcTime{std::chrono::seconds{seconds}});
}

std::string iso(platform::UtcTime time) { return platform::format_iso_z(time); }

// A CSV field: quoted only when it holds a delimiter, a quote or a line end.
std::string csv_field(const std::string& text) {
  // Inside a quoted field each quote is doubled, so a"b is written as "a""b".
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char c : text) {
    quoted += c;
    if (c == '"') quoted += '"';
  }
  return quoted + "\"";
}

// A price, or a distance between prices, with the symbol's decimals when known.
std::string price_text(double value, std::optional<int> digits) {
  return digits ? platform::format_fixed(value, *digits) : platform::format_general(value, PRICE_DIGITS);
}

// A position still open gets null for its close time and price, and its profit is the floating
// one. Profits are rounded one by one here while the report rounds their unrounded sum, so adding
// up the rows can differ from "net_result" by some cents.
nlohmann::ordered_json trade_json(const TradeRow& trade) {
  return {{"ticket", trade.ticket},
          {"symbol", trade.symbol},
          {"side", trade.side},
          {"volume", trade.volume},
          {"open_time", trade.open_time},
          {"open_price", trade.open_price},
          {"close_time", app::optional_json(trade.close_time)},
          {"close_price", app::optional_json(trade.close_price)},
          {"profit", cents(trade.profit)},
          {"exit_reason", trade.exit_reason},
          {"exit_reason_text", gateway::exit_reason_text(trade.exit_reason)}};
}

}  // namespace

// Positions still open only count in open_at_end: their floating profit stays out of the net
// result but reaches the return through the equity. A closed trade at exactly zero counts as a
// trade, neither won nor lost. Closed profits of 10, -5 and 0 give 3 trades, a win rate of 33.33,
// a gross loss of 5 and a profit factor of 2.
BacktestStatistics backtest_statistics(const BacktestRecord& record) {
  BacktestStatistics statistics;
  for (const TradeRow& trade : record.trades) {
    if (!trade.closed()) {
      ++statistics.open_at_end;
      continue;
    }
    ++statistics.trades;
    statistics.net_result += trade.profit;
    if (trade.profit > 0.0) {
      ++statistics.wins;
      statistics.gross_profit += trade.profit;
    } else if (trade.profit < 0.0) {
      ++statistics.losses;
      statistics.gross_loss -= trade.profit;
    }
  }
  if (statistics.trades > 0)
    statistics.win_rate =
        100.0 * static_cast<double>(statistics.wins) / static_cast<double>(statistics.trades);
  if (statistics.gross_loss > 0.0) statistics.profit_factor = statistics.gross_profit / statistics.gross_loss;

  // The peak starts at the starting balance, so a loss from the very first sample counts as
  // drawdown. The largest amount and the largest percentage are kept apart and may come from
  // different moments: from 1000, equities of 1100, 990, 2000 and 1850 give falls of 110 (10%) and
  // 150 (7.5%), hence 150 and 10%.
  double peak = record.request.balance;
  for (const EquityRow& row : record.equity) {
    peak = std::max(peak, row.equity);
    const double drawdown = peak - row.equity;
    statistics.max_drawdown = std::max(statistics.max_drawdown, drawdown);
    // Avoids a division by zero for a record whose balance did not pass through
    // resolve_backtest_request, which requires a positive one.
    if (peak > 0.0)
      statistics.max_drawdown_percent = std::max(statistics.max_drawdown_percent, 100.0 * drawdown / peak);
  }
  // The last equity sample counts as the final equity, and the record's own figure serves only
  // when there are no samples. A balance of 1000 ending at 1050 gives 5; the division relies on a
  // starting balance other than zero.
  const double final_equity = record.equity.empty() ? record.final_equity : record.equity.back().equity;
  statistics.roi_percent = 100.0 * (final_equity - record.request.balance) / record.request.balance;
  return statistics;
}

// ordered_json keeps the keys in the order written here, and the status counts follow their map's
// sorted names, so the layout does not vary between runs. Without a gross loss the profit factor
// is null, since the ratio has no value.
nlohmann::ordered_json backtest_report(const BacktestRecord& record, const BacktestStatistics& statistics) {
  nlohmann::ordered_json statuses = nlohmann::ordered_json::object();
  for (const auto& [state, count] : record.status_counts) statuses[state] = count;
  nlohmann::ordered_json stops = nlohmann::ordered_json::array();
  // The first ten characters of the ISO text are its YYYY-MM-DD part.
  for (const DayStop& stop : record.day_stops)
    stops.push_back(
        {{"day", iso(stop.day).substr(0, 10)}, {"time", iso(stop.time)}, {"reason", stop.reason}});
  return {{"symbols", record.symbols},
          {"seed", record.request.seed},
          {"origin", iso(record.request.market_origin())},
          {"from", iso(record.request.from)},
          {"to", iso(record.request.to)},
          {"cancelled", record.cancelled},
          {"settings", record.settings},
          {"starting_balance", record.request.balance},
          {"final_balance", cents(record.final_balance)},
          {"final_equity", cents(record.final_equity)},
          {"trades", statistics.trades},
          {"open_at_end", statistics.open_at_end},
          {"wins", statistics.wins},
          {"losses", statistics.losses},
          {"net_result", cents(statistics.net_result)},
          {"gross_profit", cents(statistics.gross_profit)},
          {"gross_loss", cents(statistics.gross_loss)},
          {"win_rate", hundredths(statistics.win_rate)},
          {"profit_factor", statistics.profit_factor
                                ? nlohmann::ordered_json(hundredths(*statistics.profit_factor))
                                : nlohmann::ordered_json(nullptr)},
          {"max_drawdown", cents(statistics.max_drawdown)},
          {"max_drawdown_percent", hundredths(statistics.max_drawdown_percent)},
          {"roi_percent", hundredths(statistics.roi_percent)},
          {"status_counts", statuses},
          {"day_stops", std::move(stops)},
          {"early_exit", record.early_exit}};
}

std::string trades_csv(const BacktestRecord& record) {
  std::string text = std::string(TRADES_HEADER) + "\n";
  // The order of the fields must follow TRADES_HEADER, which is kept separately: a column added to
  // one has to be added to the other at the same place. A position still open leaves its close
  // time and close price empty but keeps their commas, so the later columns do not shift.
  for (const TradeRow& trade : record.trades) {
    text += std::to_string(trade.ticket) + "," + csv_field(trade.symbol) + "," + trade.side + "," +
            platform::format_shortest(trade.volume) + "," + std::to_string(trade.magic) + "," +
            iso(trade.open_time) + "," + platform::format_shortest(trade.open_price) + "," +
            platform::format_shortest(trade.initial_sl) + "," + platform::format_shortest(trade.tp) + "," +
            (trade.close_time ? iso(*trade.close_time) : "") + "," +
            (trade.close_price ? price_text(*trade.close_price, trade.digits) : "") + "," +
            platform::format_fixed(trade.profit, 2) + "," + csv_field(trade.exit_reason) + "," +
            price_text(trade.min_sl_distance, trade.digits) + "\n";
  }
  return text;
}

std::string equity_csv(const BacktestRecord& record) {
  std::string text = std::string(EQUITY_HEADER) + "\n";
  for (const EquityRow& row : record.equity)
    text += iso(row.time) + "," + platform::format_fixed(row.balance, 2) + "," +
            platform::format_fixed(row.equity, 2) + "," + std::to_string(row.open_positions) + "\n";
  return text;
}

std::string stories_jsonl(const BacktestRecord& record) {
  std::string out;
  for (const management::TradeStory& story : record.stories)
    out += platform::dump_json(app::trade_story_json(story), platform::JsonLayout::COMPACT) + "\n";
  return out;
}

std::optional<std::string> backtest_file(const BacktestRecord& record, std::string_view name) {
  if (name == "trades.csv") return trades_csv(record);
  if (name == "equity.csv") return equity_csv(record);
  if (name == "stories.jsonl") return stories_jsonl(record);
  if (name == "report.json")
    return platform::dump_json(backtest_report(record, backtest_statistics(record)),
                               platform::JsonLayout::INDENTED) +
           "\n";
  return std::nullopt;
}

void write_backtest_files(const BacktestRecord& record, const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  // Every name in this list needs a branch in backtest_file, as the result is dereferenced
  // unchecked. Only each single file is atomic: if one write throws, the files before it in the
  // list are already replaced.
  for (const char* name : {"report.json", "trades.csv", "equity.csv", "stories.jsonl"})
    platform::write_file_atomically(folder / name, *backtest_file(record, name));
}

nlohmann::ordered_json backtest_page_result(const BacktestRecord& record, std::size_t max_points) {
  nlohmann::ordered_json equity = nlohmann::ordered_json::array();
  // Sample count divided by max_points, rounded up: 2880 samples for 2000 points give (2880 +
  // 1999) / 2000 = 2, so every second one is kept. The outer max keeps the step at 1 or more, as
  // the loop takes a remainder by it.
  const std::size_t step = std::max<std::size_t>(
      1, (record.equity.size() + max_points - 1) / std::max<std::size_t>(1, max_points));
  double peak = record.request.balance;
  for (std::size_t index = 0; index < record.equity.size(); ++index) {
    const EquityRow& row = record.equity[index];
    // Updated before samples are skipped, so the drawdown of a kept point also counts peaks that
    // are not sent.
    peak = std::max(peak, row.equity);
    // The last sample is kept whatever the step, so the curve ends where the run did.
    if (index % step != 0 && index + 1 != record.equity.size()) continue;
    equity.push_back({{"time", row.time},
                      {"balance", cents(row.balance)},
                      {"equity", cents(row.equity)},
                      {"drawdown", cents(peak - row.equity)}});
  }
  nlohmann::ordered_json trades = nlohmann::ordered_json::array();
  for (const TradeRow& trade : record.trades) trades.push_back(trade_json(trade));
  nlohmann::ordered_json candles = nlohmann::ordered_json::object();
  for (const auto& [symbol, rows] : record.candles) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const ChartCandle& candle : rows)
      list.push_back({{"time", candle.time},
                      {"open", candle.open},
                      {"high", candle.high},
                      {"low", candle.low},
                      {"close", candle.close}});
    candles[symbol] = std::move(list);
  }
  return {{"ok", true},
          {"report", backtest_report(record, backtest_statistics(record))},
          // All 64 bits of it, which a number of the page would round.
          {"seed_text", std::to_string(record.request.seed)},
          {"equity", std::move(equity)},
          {"trades", std::move(trades)},
          {"candles", std::move(candles)}};
}

}  // namespace kelvoran_trading::backtest
