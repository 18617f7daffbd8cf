/*
 * Replays a period by stepping an offset in milliseconds from its start and moving one manual
 * clock to match. At a given offset the spike ticks run first, then the automatic tick if it is
 * due, and a row of the books is taken at whole minutes. The positions read after an automatic
 * tick decide how far the loop may jump and which symbols the spike ticks watch. Closing the run
 * adds the trades and final figures and moves the record out, so a replay object runs once.
 */
#include "backtest/backtest_run.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "backtest/backtest_books.hpp"
#include "backtest/backtest_world.hpp"
#include "gateway/mt5_gateway/mt5_gateway.hpp"

namespace kelvoran_trading::backtest {

namespace {

using Milliseconds = std::int64_t;

constexpr Milliseconds AUTO_TICK_MS = 500;
constexpr Milliseconds MINUTE_MS = 60'000;
constexpr Milliseconds FIVE_MINUTES_MS = 300'000;
constexpr const char* RISK_PAUSED = "RISK_PAUSED";

Milliseconds to_milliseconds(double seconds) { return std::llround(seconds * 1000.0); }

std::int64_t epoch_seconds(platform::UtcTime time) {
  return std::chrono::floor<std::chrono::seconds>(time).time_since_epoch().count();
}

// One backtest in progress: the world, where its clock stands in the period, and what is sampled.
class Replay {
 public:
  // world_ must stay declared before spike_ms_, whose value is read from the world's api: members
  // are built in declaration order. The floor of 1 ms keeps a zero interval from dividing by zero
  // in spike_ticks_until. The request and the control are held by reference and must outlive the
  // replay.
  Replay(const BacktestRequest& request, const std::filesystem::path& data_folder, const RunControl& control)
      : request_(request),
        control_(control),
        world_(request, data_folder,
               control.stepping == Stepping::compressed ? app::EvaluationReuse::unchanged_bars
                                                        : app::EvaluationReuse::never),
        end_(std::chrono::duration_cast<std::chrono::milliseconds>(request.to - request.from).count()),
        spike_ms_(
            std::max<Milliseconds>(1, to_milliseconds(world_.api().spike_protection_interval_seconds()))),
        cycle_ms_(to_milliseconds(app::DEFAULT_AUTO_INTERVAL)) {}

  BacktestRecord run();

 private:
  bool cancelled() const { return control_.cancel && control_.cancel->load(std::memory_order_relaxed); }
  // Moves the clock to `at` (ms into the period); a clock already beyond it (a pause taken inside a
  // tick) stays where it is.
  void advance_to(Milliseconds at);
  void spike_ticks_until(Milliseconds at);
  void auto_tick(Milliseconds at);
  void sample_positions();
  // The first pause of the daily guard after another state: its day and its reason.
  void note_day_stop();
  void on_minute(Milliseconds at);
  void on_five_minutes();
  BacktestRecord finish();
  // One story per trade row, in its order; a position nothing else knows keeps its row's facts.
  void tell_stories();

  const BacktestRequest& request_;
  const RunControl& control_;
  BacktestWorld world_;
  const Milliseconds end_;
  const Milliseconds spike_ms_;
  const Milliseconds cycle_ms_;
  Milliseconds next_spike_ = 0;
  Milliseconds cycle_due_ = 0;
  std::vector<std::string> open_spike_symbols_;
  std::map<std::string, std::int64_t> last_spike_tick_msc_;
  bool positions_open_ = false;
  std::string last_state_;
  StopDistances distances_;
  BacktestRecord record_;
};

void Replay::advance_to(Milliseconds at) {
  const auto target = request_.from + std::chrono::milliseconds{at};
  const auto now = world_.clock().utc_now();
  if (target > now) world_.clock().advance(std::chrono::duration<double>(target - now).count());
}

// With no spike position open, only moves next_spike_ to the first multiple of the interval after
// `at`, so a position opened later does not set off the ticks passed meanwhile. With an interval
// of 200 and `at` 500 this gives (500 / 200 + 1) * 200 = 600; at 600 it gives 800.
void Replay::spike_ticks_until(Milliseconds at) {
  if (open_spike_symbols_.empty()) {
    next_spike_ = (at / spike_ms_ + 1) * spike_ms_;
    return;
  }
  for (; next_spike_ <= at; next_spike_ += spike_ms_) {
    advance_to(next_spike_);
    bool moved = control_.stepping == Stepping::every_tick;
    for (const std::string& symbol : open_spike_symbols_) {
      const auto tick = world_.terminal().symbol_info_tick(symbol);
      const std::int64_t msc = tick ? tick->time_msc.value_or(0) : 0;
      // A symbol seen for the first time starts at 0, so its first dated tick counts as a move.
      // One moved symbol is enough to run the worker.
      auto& seen = last_spike_tick_msc_[symbol];
      if (msc != seen) moved = true;
      seen = msc;
    }
    if (moved) world_.api().drive_spike_protection_tick();
  }
}

void Replay::auto_tick(Milliseconds at) {
  advance_to(at);
  if (const auto state = world_.api().drive_auto_worker_tick()) {
    ++record_.status_counts[*state];
    // Counted from the planned offset, not from the clock, which the tick itself may have pushed
    // further. A tick that returns no state leaves the due time as it was, so the cycle stays due.
    cycle_due_ = at + cycle_ms_;
    if (*state == RISK_PAUSED && last_state_ != RISK_PAUSED) note_day_stop();
    last_state_ = *state;
  }
  sample_positions();
}

// Searches back from the newest stop and ends at another day, which is enough because stops are
// appended in time order. DAILY_LOSS, MARGIN_LEVEL, then DAILY_LOSS again on one day leave two
// entries. The comparison is on the code, so two reasons that both map to OTHER count as one.
void Replay::note_day_stop() {
  const auto now = world_.clock().utc_now();
  const DayStop stop{epoch_seconds(platform::UtcTime{std::chrono::floor<std::chrono::days>(now)}),
                     epoch_seconds(now), day_stop_code(world_.api().daily_guard_reason())};
  // A pause lifted and taken again the same day for the same reason stays its first one.
  for (auto seen = record_.day_stops.rbegin(); seen != record_.day_stops.rend() && seen->day == stop.day;
       ++seen)
    if (seen->reason == stop.reason) return;
  record_.day_stops.push_back(stop);
}

void Replay::sample_positions() {
  const auto open = world_.terminal().positions_get(terminal::PositionFilter::all());
  if (!open) return;  // the simulator always answers; nothing to learn otherwise
  distances_.sample(*open);
  positions_open_ = !open->empty();
  open_spike_symbols_.clear();
  for (const terminal::Position& position : *open)
    if (gateway::MT5Gateway::is_spike_synthetic_symbol(position.symbol) &&
        std::find(open_spike_symbols_.begin(), open_spike_symbols_.end(), position.symbol) ==
            open_spike_symbols_.end())
      open_spike_symbols_.push_back(position.symbol);
}

void Replay::on_minute(Milliseconds at) {
  const auto account = world_.terminal().account_info();
  const auto open = world_.terminal().positions_get(terminal::PositionFilter::all());
  // An unanswered read is not an empty account: the minute keeps the figures last read.
  EquityRow row =
      record_.equity.empty() ? EquityRow{0, request_.balance, request_.balance, 0} : record_.equity.back();
  row.time = epoch_seconds(request_.from + std::chrono::milliseconds{at});
  if (account && account->balance) {
    row.balance = *account->balance;
    row.equity = account->equity.value_or(row.balance);
  }
  if (open) row.open_positions = static_cast<std::int64_t>(open->size());
  record_.equity.push_back(row);
  if (at % FIVE_MINUTES_MS == 0 && control_.candles == ChartCandles::keep) on_five_minutes();
  // A setting of zero would make the divisor zero, hence the minimum of 1; with 60 the call comes
  // at multiples of 3,600,000 ms.
  if (at % (std::max(1, control_.progress_minutes) * MINUTE_MS) == 0 && control_.progress)
    control_.progress({static_cast<double>(at) / static_cast<double>(end_), world_.clock().utc_now()});
}

void Replay::on_five_minutes() {
  for (const std::string& symbol : world_.watched())
    if (const auto candle = last_closed_m5(world_.terminal(), symbol)) {
      auto& candles = record_.candles[symbol];
      if (candles.empty() || candles.back().time < candle->time) candles.push_back(*candle);
    }
}

BacktestRecord Replay::run() {
  Milliseconds at = 0;
  Milliseconds next_minute = MINUTE_MS;
  while (at < end_ && !cancelled()) {
    spike_ticks_until(at);
    const bool tick_due = control_.stepping == Stepping::every_tick || positions_open_ || at >= cycle_due_;
    if (tick_due) auto_tick(at);
    Milliseconds next = at + AUTO_TICK_MS;
    // With nothing open, jumps to the next due cycle, rounded up to the half-second grid: due at
    // 1,200, (1,200 + 499) / 500 * 500 = 1,500. A cycle already due gives less than `next`, so the
    // step stays at 500 ms. The cap below keeps a long jump from missing a minute's row.
    if (control_.stepping == Stepping::compressed && !positions_open_)
      next = std::max(next, (cycle_due_ + AUTO_TICK_MS - 1) / AUTO_TICK_MS * AUTO_TICK_MS);
    next = std::min({next, next_minute, end_});
    if (next == next_minute) {
      // Spike ticks up to the minute come before the row, so its figures include what they
      // changed. The next turn calls this again at the same offset and finds nothing left to run.
      spike_ticks_until(next);
      advance_to(next);
      on_minute(next);
      next_minute += MINUTE_MS;
      // The end is excluded from the period: it gets its row but no automatic tick. One full day
      // thus gives 1,440 rows, from 00:01 to the next midnight.
      if (next == end_) break;
      // The minute's instant is also an automatic tick instant: the loop runs it next.
    }
    at = next;
  }
  record_.cancelled = cancelled();
  return finish();
}

void Replay::tell_stories() {
  record_.stories.reserve(record_.trades.size());
  for (const TradeRow& trade : record_.trades) {
    auto story = world_.api().trade_story_record(trade.ticket);
    if (!story) {
      story.emplace();
      story->position_id = static_cast<std::int64_t>(trade.ticket);
      story->symbol = trade.symbol;
      story->side = trade.side;
      story->open = !trade.closed();
    }
    record_.stories.push_back(std::move(*story));
  }
}

// The trades are built before the stories and the choice of candles, which both go through them.
// An unreadable account fails the run here, where a minute's row would repeat the last figures.
BacktestRecord Replay::finish() {
  record_.request = request_;
  record_.symbols = world_.watched();
  record_.settings = world_.settings();
  record_.trades = trade_rows(world_.terminal(), request_.from, request_.to, distances_);
  if (control_.stories == TradeStories::tell) tell_stories();
  const nlohmann::ordered_json report = world_.api().simulation_report();
  record_.early_exit = report.value("report", nlohmann::ordered_json::object());
  const auto account = world_.terminal().account_info();
  if (!account || !account->balance)
    throw std::runtime_error("Compte du simulateur illisible en fin de backtest");
  record_.final_balance = *account->balance;
  record_.final_equity = account->equity.value_or(record_.final_balance);
  // Candles were gathered for all watched symbols, since the traded ones are known only now; the
  // others are dropped.
  if (control_.candles == ChartCandles::keep) {
    std::set<std::string> traded;
    for (const TradeRow& trade : record_.trades) traded.insert(trade.symbol);
    std::erase_if(record_.candles, [&](const auto& entry) { return !traded.contains(entry.first); });
  }
  return std::move(record_);
}

}  // namespace

std::string day_stop_code(gateway::RefusalReason reason) {
  using gateway::RefusalReason;
  switch (reason) {
    case RefusalReason::daily_loss:
      return "DAILY_LOSS";
    case RefusalReason::consecutive_losses:
      return "CONSECUTIVE_LOSSES";
    case RefusalReason::daily_auto_losses:
      return "DAILY_AUTO_LOSSES";
    case RefusalReason::daily_win_target:
      return "DAILY_WIN_TARGET";
    case RefusalReason::daily_attempts:
      return "DAILY_ATTEMPTS";
    case RefusalReason::margin_level:
      return "MARGIN_LEVEL";
    case RefusalReason::history_unavailable:
      return "HISTORY_UNAVAILABLE";
    case RefusalReason::account_unavailable:
      return "ACCOUNT_UNAVAILABLE";
    case RefusalReason::money_management_invalid:
      return "MONEY_MANAGEMENT_INVALID";
    default:
      return "OTHER";
  }
}

// The world lives only for this call: its api is shut down when `replay` goes out of scope, after
// the record has been moved out.
BacktestRecord run_backtest(const BacktestRequest& request, const std::filesystem::path& data_folder,
                            const RunControl& control) {
  Replay replay(request, data_folder, control);
  return replay.run();
}

}  // namespace kelvoran_trading::backtest
