// The page's backtests: one at a time, run on a thread of its own with its own simulator, clock and
// data folder, so a live session is never disturbed. The page starts one, polls its status with
// the progress, may cancel it, and reads the result once it is done.
//
// Thread-safe: every operation takes the desk's own mutex for a short read or write; the backtest
// itself runs without it. The destructor cancels a running backtest and waits for its thread.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "backtest/backtest_record.hpp"
#include "backtest/backtest_run.hpp"

namespace kelvoran_trading::backtest {

class BacktestDesk {
 public:
  // `data_folder`: where each run keeps its state (emptied at each start).
  explicit BacktestDesk(std::filesystem::path data_folder);
  ~BacktestDesk();
  BacktestDesk(const BacktestDesk&) = delete;
  BacktestDesk& operator=(const BacktestDesk&) = delete;

  // `request`: {"symbols": "A,B" (empty: the default watch list), "days": 1-30, "seed": >= 0 (or its decimal
  // text), "origin": ISO UTC time of the market's origin (absent: the backtest's own)}; `settings`: the risk
  // settings in force in the live session (the risk panel's view), or an empty object for the defaults.
  // {"ok", "message"}.
  nlohmann::ordered_json start(const nlohmann::ordered_json& request, const nlohmann::ordered_json& settings);
  // {"state": "idle" | "running" | "done" | "cancelled" | "failed", "progress", "simulated_time",
  // "message", "has_result"}: the state of the last run started, and whether a run ever finished.
  nlohmann::ordered_json status() const;
  nlohmann::ordered_json cancel();
  // The last run that finished: a cancelled or failed one leaves it in place, and a new one replaces
  // it only once it finishes. {"ok": false, "message": "Aucun resultat de backtest"} before any.
  nlohmann::ordered_json result() const;
  // One of DOWNLOADABLE_FILES of that run: {"ok": true, "name", "content"}; {"ok": false,
  // "message"} for another name or before any run finished.
  nlohmann::ordered_json file(const std::string& name) const;
  // The story of one trade of the last run that ended (the line its stories.jsonl holds):
  // {"ok": true, "story"}; {"ok": false, "message": "Aucun backtest termine"} before any, and
  // "Aucune histoire pour la position {id}" for a position it did not trade.
  nlohmann::ordered_json story(std::int64_t position_id) const;
  // Returns once no backtest runs (at once when none does).
  void wait();

 private:
  void run(BacktestRequest request);
  void join_finished();
  std::shared_ptr<const BacktestRecord> last_record() const;

  const std::filesystem::path data_folder_;
  mutable std::mutex mutex_;
  std::thread thread_;
  std::atomic<bool> cancel_{false};
  std::string state_ = "idle";
  std::string message_;
  double progress_ = 0.0;
  std::optional<platform::UtcTime> simulated_;
  std::shared_ptr<const BacktestRecord> record_;
};

}  // namespace kelvoran_trading::backtest
