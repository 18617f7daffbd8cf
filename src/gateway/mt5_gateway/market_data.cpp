#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "gateway/mt5_gateway/mt5_gateway.hpp"
#include "market/collection.hpp"
#include "platform/ascii.hpp"

namespace kelvoran_trading::gateway {
namespace {

// The name becomes the key in the answered map or is matched against the caller's text; the
// constant is what the terminal is asked for.
struct TimeframeCode {
  std::string_view name;
  int constant;
};

// Loading order of the analysis map.
constexpr std::array<TimeframeCode, 9> kAnalysisTimeframes = {{
    {"MN", terminal::TIMEFRAME_MN1},
    {"W1", terminal::TIMEFRAME_W1},
    {"D1", terminal::TIMEFRAME_D1},
    {"H4", terminal::TIMEFRAME_H4},
    {"H1", terminal::TIMEFRAME_H1},
    {"M30", terminal::TIMEFRAME_M30},
    {"M15", terminal::TIMEFRAME_M15},
    {"M5", terminal::TIMEFRAME_M5},
    {"M1", terminal::TIMEFRAME_M1},
}};

struct StrategyTimeframe {
  std::string_view name;
  int constant;
  int minimum;  // fewer candles are kept, but earn a second attempt
};

constexpr std::array<StrategyTimeframe, 6> kStrategyTimeframes = {{
    {"D1", terminal::TIMEFRAME_D1, 30},
    {"H4", terminal::TIMEFRAME_H4, 30},
    {"H1", terminal::TIMEFRAME_H1, 30},
    {"M15", terminal::TIMEFRAME_M15, 30},
    {"M5", terminal::TIMEFRAME_M5, 60},
    {"M1", terminal::TIMEFRAME_M1, 3},
}};

// The timeframes that live position management reads, in reading order.
constexpr std::array<TimeframeCode, 3> kManagementTimeframes = {{
    {"M15", terminal::TIMEFRAME_M15},
    {"M5", terminal::TIMEFRAME_M5},
    {"M1", terminal::TIMEFRAME_M1},
}};
constexpr int kFewestManagementBars = 20;
constexpr int kMostManagementBars = 500;

// Position 0 is the bar still forming; position 1 the last closed bar.
constexpr int kFromFormingBar = 0;
constexpr int kFromLastClosedBar = 1;
// Longest time a management answer is served again without reading the bars.
constexpr double MANAGEMENT_CANDLES_KEPT_SECONDS = 60.0;

// Tests that each field is present, not its value, so a tick volume of 0 still counts as complete.
bool complete(const terminal::RateRow& row) {
  return row.time && row.open && row.high && row.low && row.close && row.tick_volume;
}

// Fails with the candle's own error on an incoherent row, and on a row that lacks a field.
market::Candle candle_of(const terminal::RateRow& row) {
  if (!complete(row)) throw std::runtime_error("Barre MT5 incomplete");
  const platform::UtcTime time{std::chrono::seconds{*row.time}};
  return market::Candle(platform::Timestamp::in_utc(time), *row.open, *row.high, *row.low, *row.close,
                        static_cast<double>(*row.tick_volume));
}

// All or nothing: the first bad row throws, and the candles already converted are dropped with it.
std::vector<market::Candle> candles_of(const std::vector<terminal::RateRow>& rows) {
  std::vector<market::Candle> candles;
  candles.reserve(rows.size());
  for (const auto& row : rows) candles.push_back(candle_of(row));
  return candles;
}

// An attempt is acceptable when its report holds candles and nothing fatal but a short history.
bool acceptable(const market::QualityReport& report) {
  if (report.candles.empty()) return false;
  return std::none_of(report.issues.begin(), report.issues.end(), [](const market::DataIssue& issue) {
    return issue.fatal && issue.code != market::issue_code::INSUFFICIENT_DATA;
  });
}

// The report of `rows`, whose content checks are kept from the last read while the rows are the same.
market::QualityReport strategy_report(StrategyBars& kept, std::string_view timeframe,
                                      const std::vector<terminal::RateRow>& rows,
                                      const market::QualityOptions& options) {
  if (!kept.read || kept.rows != rows || kept.minimum != options.minimum ||
      kept.gaps_fatal != options.gaps_fatal) {
    kept = StrategyBars{};  // an incomplete row fails below and leaves nothing kept
    market::QualityReport content = market::validate_candle_content(timeframe, candles_of(rows), options);
    kept = StrategyBars{true, rows, options.minimum, options.gaps_fatal, std::move(content)};
  }
  market::QualityReport report = kept.content;
  market::add_timing_issues(report, options);
  return report;
}

}  // namespace

// At most two selections: the pause is spent only after a failure, and the second answer is final.
bool MT5Gateway::_select_symbol_with_retry(const std::string& name) {
  if (_terminal->symbol_select(name)) return true;
  // A symbol just added to the watch list is sometimes not ready on the first call.
  _clock->sleep(SELECT_RETRY_PAUSE_SECONDS);
  return _terminal->symbol_select(name);
}

std::vector<double> MT5Gateway::market_series(const std::string& symbol, int count) {
  const std::string name = resolve_symbol(symbol);
  if (!_terminal->symbol_select(name)) return {};
  const auto rows = _terminal->copy_rates_from_pos(name, terminal::TIMEFRAME_M1, kFromFormingBar, count);
  std::vector<double> closes;
  if (!rows) return closes;
  closes.reserve(rows->size());
  for (const auto& row : *rows) {
    if (row.close) closes.push_back(*row.close);
  }
  return closes;
}

std::vector<ChartBar> MT5Gateway::chart_candles(const std::string& symbol, const std::string& timeframe,
                                                int count) {
  // The newest bars; a terminal that does not answer shows none.
  return chart_bars_before(symbol, chart_timeframe(timeframe), std::nullopt, count)
      .value_or(std::vector<ChartBar>{});
}

std::vector<ChartBar> MT5Gateway::_chart_bars_of(const std::vector<terminal::RateRow>& rows) {
  std::vector<ChartBar> bars;
  bars.reserve(rows.size());
  for (const auto& row : rows) {
    if (!complete(row)) continue;
    bars.push_back(ChartBar{static_cast<double>(*row.time), *row.open, *row.high, *row.low, *row.close,
                            static_cast<double>(*row.tick_volume)});
  }
  return bars;
}

market::MarketMap MT5Gateway::analysis_candles(const std::string& symbol, int count) {
  const std::string name = resolve_symbol(symbol);
  if (!_select_symbol_with_retry(name)) return {};
  market::MarketMap market;
  for (const auto& timeframe : kAnalysisTimeframes) {
    const auto rows = _terminal->copy_rates_from_pos(name, timeframe.constant, kFromLastClosedBar, count);
    if (!rows) continue;
    market.emplace(std::string(timeframe.name), candles_of(*rows));
  }
  return market;
}

market::MarketMap MT5Gateway::position_management_candles(const std::string& symbol, int count) {
  const auto market = _read_management_candles(symbol, count).first;
  return market ? *market : market::MarketMap{};
}

std::pair<std::shared_ptr<const market::MarketMap>, std::uint64_t> MT5Gateway::_read_management_candles(
    const std::string& symbol, int count) {
  const std::string name = resolve_symbol(symbol);
  // A request for 5 bars reads 20 and one for 1000 reads 500. The clamped value is also what the
  // kept answer is compared on.
  const int bars = std::clamp(count, kFewestManagementBars, kMostManagementBars);
  if (!_terminal->symbol_select(name)) return {nullptr, 0};
  // Read before the bars on purpose. If an M1 bar closes in between, the new bars are kept under
  // the older time, so the next call sees a different time and reads again.
  const std::optional<std::int64_t> newest = last_closed_m1_time(name);
  const double now = _clock->monotonic();
  // An answer read at 100.0 is served at 159.9 and read afresh at 160.0, or earlier if the newest
  // M1 bar or the bar count differs.
  if (const auto kept = _management_candles.find(name);
      newest && kept != _management_candles.end() && kept->second.newest_m1 == *newest &&
      kept->second.bars == bars && now - kept->second.read_at < MANAGEMENT_CANDLES_KEPT_SECONDS)
    return {kept->second.market, kept->second.generation};
  // Each read fills a new map, so holders of an earlier shared answer never see it change.
  auto market = std::make_shared<market::MarketMap>();
  for (const auto& timeframe : kManagementTimeframes) {
    const auto rows = _terminal->copy_rates_from_pos(name, timeframe.constant, kFromLastClosedBar, bars);
    if (!rows || rows->empty()) continue;
    market->emplace(std::string(timeframe.name), candles_of(*rows));
  }
  // Only a complete answer is kept: a missing timeframe is asked again at the next call.
  if (newest && market->size() == kManagementTimeframes.size()) {
    // Incremented before use, so the first kept read is generation 1 and 0 stays free to mean not
    // kept.
    const std::uint64_t generation = ++_management_candles_generation;
    _management_candles[name] = {*newest, bars, now, market, generation};
    return {market, generation};
  }
  // Drops an older entry too, for instance one kept for another bar count, so the next call reads
  // the bars again.
  _management_candles.erase(name);
  return {market, 0};
}

market::MarketMap MT5Gateway::strategy_candles(const std::string& symbol, int count) {
  const std::string name = resolve_symbol(symbol);
  if (!_select_symbol_with_retry(name)) return {};
  market::QualityOptions options;
  options.now = platform::Timestamp::in_utc(_clock->utc_now());  // one reference for every check
  options.gaps_fatal = false;
  options.clock = _clock.get();

  market::MarketMap market;
  for (const auto& timeframe : kStrategyTimeframes) {
    options.minimum = timeframe.minimum;
    std::optional<market::QualityReport> report;
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (attempt > 0) _clock->sleep(LOAD_RETRY_PAUSE_SECONDS);
      report.reset();
      const auto rows = _terminal->copy_rates_from_pos(name, timeframe.constant, kFromLastClosedBar, count);
      try {
        report =
            rows ? strategy_report(_strategy_bars[{name, timeframe.constant}], timeframe.name, *rows, options)
                 : market::validate_candles(timeframe.name, std::vector<market::Candle>{}, options);
      } catch (const std::exception&) {
        // An incomplete or incoherent row leaves this attempt without a report.
      }
      if (report && acceptable(*report) &&
          report->candles.size() >= static_cast<std::size_t>(timeframe.minimum)) {
        break;
      }
    }
    if (report && acceptable(*report))
      market.emplace(std::string(timeframe.name), std::move(report->candles));
  }
  return market;
}

// Neither resolves nor selects, so the caller must pass a resolved name; the management read
// selects it first.
std::optional<std::int64_t> MT5Gateway::last_closed_m1_time(const std::string& name) {
  const auto rows = _terminal->copy_rates_from_pos(name, terminal::TIMEFRAME_M1, kFromLastClosedBar, 1);
  if (!rows || rows->empty()) return std::nullopt;
  // The time is itself optional, so a row without one also answers absent.
  return rows->front().time;
}

}  // namespace kelvoran_trading::gateway
