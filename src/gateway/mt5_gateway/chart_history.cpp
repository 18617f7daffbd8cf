// Chart bars further back than the snapshot's: the bars that opened before a given time, so that
// the page can draw a trade of last week. A terminal reads bars by position from the newest only,
// so the position of the newest bar older than that time is found first: the clock gives where it
// sits when the history has no gaps, two one-bar reads confirm it, and a closed market's gaps (or a
// terminal clock ahead of ours) are met by a gallop and a bisection over one-bar reads.
#include <array>
#include <chrono>
#include <string_view>

#include "gateway/mt5_gateway/mt5_gateway.hpp"
#include "platform/ascii.hpp"

namespace kelvoran_trading::gateway {
namespace {

struct ChartFrame {
  std::string_view name;
  int constant;
  std::int64_t seconds;
};

// The chart serves the intraday timeframes and D1; anything else falls back to M5.
constexpr std::array<ChartFrame, 7> kChartFrames = {{
    {"M1", terminal::TIMEFRAME_M1, 60},
    {"M5", terminal::TIMEFRAME_M5, 300},
    {"M15", terminal::TIMEFRAME_M15, 900},
    {"M30", terminal::TIMEFRAME_M30, 1800},
    {"H1", terminal::TIMEFRAME_H1, 3600},
    {"H4", terminal::TIMEFRAME_H4, 4 * 3600},
    {"D1", terminal::TIMEFRAME_D1, 86400},
}};
constexpr std::size_t kFallbackFrame = 1;  // M5

// Past this position the history is taken not to reach back (a terminal keeps far fewer bars).
constexpr int kFarthestPosition = 1 << 20;

std::int64_t bar_epoch_seconds(platform::UtcTime time) {
  return std::chrono::floor<std::chrono::seconds>(time).time_since_epoch().count();
}

}  // namespace

ChartTimeframe MT5Gateway::chart_timeframe(const std::string& timeframe) {
  const std::string code = platform::ascii_upper(timeframe);
  const ChartFrame* chosen = &kChartFrames[kFallbackFrame];
  for (const auto& frame : kChartFrames) {
    if (frame.name == code) chosen = &frame;
  }
  return {std::string(chosen->name), chosen->constant, chosen->seconds};
}

std::optional<std::vector<ChartBar>> MT5Gateway::chart_bars_before(const std::string& symbol,
                                                                   const ChartTimeframe& timeframe,
                                                                   std::optional<platform::UtcTime> before,
                                                                   int count) {
  const std::string name = resolve_symbol(symbol);
  if (!_terminal->symbol_select(name)) return std::vector<ChartBar>{};
  if (!before) {
    const auto rows =
        _terminal->copy_rates_from_pos(name, timeframe.constant, 0, count);  // 0: the forming bar
    if (!rows) return std::nullopt;
    return _chart_bars_of(*rows);
  }
  const std::int64_t limit = bar_epoch_seconds(*before);

  // Whether the bar at `position` opened at or after `before`; a position past the history holds
  // no bar and counts as older. Absent when the terminal does not answer.
  const auto opens_later = [&](int position) -> std::optional<bool> {
    const auto rows = _terminal->copy_rates_from_pos(name, timeframe.constant, position, 1);
    if (!rows) return std::nullopt;
    if (rows->empty() || !rows->back().time) return false;
    return *rows->back().time >= limit;
  };

  // Bars open on their timeframe's boundaries, so without gaps exactly this many opened from
  // `before` to now, the forming bar included.
  const std::int64_t now = bar_epoch_seconds(_clock->utc_now());
  const std::int64_t first_later = (limit + timeframe.seconds - 1) / timeframe.seconds;
  const std::int64_t estimate = std::max<std::int64_t>(0, now / timeframe.seconds - first_later + 1);
  if (estimate > kFarthestPosition) return std::vector<ChartBar>{};

  int low = 0;  // every position below opens later
  int high = static_cast<int>(estimate);
  for (;;) {  // until `high` holds an older bar
    const auto later = opens_later(high);
    if (!later) return std::nullopt;
    if (!*later) break;
    low = high + 1;
    high = high * 2 + 1;
    if (high > kFarthestPosition) return std::vector<ChartBar>{};
  }
  if (high > low) {  // the usual case first: the bar just newer than the estimate opens later
    const auto later = opens_later(high - 1);
    if (!later) return std::nullopt;
    if (*later)
      low = high;
    else
      high -= 1;
  }
  while (low < high) {
    const int middle = low + (high - low) / 2;
    const auto later = opens_later(middle);
    if (!later) return std::nullopt;
    if (*later)
      low = middle + 1;
    else
      high = middle;
  }

  const auto rows = _terminal->copy_rates_from_pos(name, timeframe.constant, low, count);
  if (!rows) return std::nullopt;
  std::vector<ChartBar> bars = _chart_bars_of(*rows);
  // A bar may have formed between the reads and moved the positions on by one.
  std::erase_if(bars, [limit](const ChartBar& bar) { return bar.time >= static_cast<double>(limit); });
  return bars;
}

}  // namespace kelvoran_trading::gateway
