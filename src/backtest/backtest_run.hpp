// The backtest's loop: the program's own worker ticks called as the manual clock advances over the
// period, the books sampled along the way, and the record built from them at the end.
//
// Stepping: the automatic worker ticks every half second and the spike worker at its interval,
// as live. `Stepping::compressed` skips only the ticks that cannot change the outcome:
//  - while no position is open, the automatic worker ticks only when its next cycle is due (its
//    protection pass has nothing to protect);
//  - the spike worker ticks only while a Boom or Crash position is open, and then only on the first
//    of its ticks after that symbol's price changed (the half-second pass still covers the rest);
//  - the automatic cycle reuses its last evaluation of a symbol whose closed bars have not changed
//    when that evaluation gave no signal.
// `Stepping::every_tick` runs every tick of both workers, for the test that the two agree.
//
// Runs on the caller's thread; `cancel` may be set from another thread.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>

#include "backtest/backtest_record.hpp"
#include "backtest/backtest_request.hpp"
#include "gateway/records.hpp"
#include "platform/clock.hpp"

namespace kelvoran_trading::backtest {

enum class Stepping { compressed, every_tick };

// Whether the record keeps the M5 candles of the traded symbols (the page's chart).
enum class ChartCandles { keep, skip };
// Whether the record tells each trade's story (stories.jsonl); skipped only to measure their cost.
enum class TradeStories { tell, skip };

struct BacktestProgress {
  double fraction = 0.0;  // 0 to 1 of the period
  platform::UtcTime simulated{};
};

struct RunControl {
  std::function<void(const BacktestProgress&)> progress{};  // every `progress_minutes` simulated
  // A terminal's bar redraws once per simulated hour; the page's bar, read every few hundred
  // milliseconds, needs finer steps for a run of one day to move at all.
  int progress_minutes = 60;
  const std::atomic<bool>* cancel = nullptr;
  Stepping stepping = Stepping::compressed;
  ChartCandles candles = ChartCandles::skip;
  TradeStories stories = TradeStories::tell;
};

// The code of a reason the daily guard stops automatic entries for, as `DayStop::reason` holds it:
// "DAILY_LOSS", "CONSECUTIVE_LOSSES", "DAILY_AUTO_LOSSES", "DAILY_WIN_TARGET", "DAILY_ATTEMPTS",
// "MARGIN_LEVEL", "HISTORY_UNAVAILABLE", "ACCOUNT_UNAVAILABLE", "MONEY_MANAGEMENT_INVALID", or
// "OTHER".
std::string day_stop_code(gateway::RefusalReason reason);

// Replays the request's period with the program's state in `data_folder` (fresh, created). Setup
// failures escape as std::runtime_error with the program's message. A cancelled run returns what
// it has, marked cancelled.
BacktestRecord run_backtest(const BacktestRequest& request, const std::filesystem::path& data_folder,
                            const RunControl& control);

}  // namespace kelvoran_trading::backtest
