// The soak's invariants, checked from the simulator's own books (never from the program's
// counters): at every request the program sends (as a `FaultObserver` of the faulty link), after
// every worker tick, and once at the end of a sequence.
//
//   - every automatic position has a stop at all times; a position of the terminal's user left
//     without one gets one within 10 calm seconds (time while no fault is being injected);
//   - every stop request carries sl > 0 and never loosens the stop the books hold; every opening
//     deal carries a stop;
//   - at each automatic entry: automatic positions (listed or not) within the global and per-symbol
//     limits, today's entries within the cap, the account not past the daily loss limit for longer
//     than the guard's 5 s history cache (plus the ticks' spacing and the time slow calls took
//     inside the tick), the aggregate risk at the stops within its cap;
//   - no close of a position the program did not open; no profit-protection close of a position
//     whose last listing showed no profit;
//   - at the end: one scenario per automatic position, "CLOSED" exactly when the position is,
//     at most one simulation result per position, a journal that parses, and a status that has
//     recovered once the faults stopped.
//
// Owned by one sequence; single-threaded.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/clock.hpp"
#include "support/faulty_terminal.hpp"

namespace kelvoran_trading::soak {

class SoakWorld;

struct SoakLimits {
  std::int64_t max_auto_positions = 1;
  std::int64_t max_per_symbol = 1;
  std::int64_t max_daily_entries = 1;
  double daily_loss_percent = 3.0;
  double aggregate_cap_percent = 20.0;
};

struct CheckFigures {
  std::uint64_t entries = 0;
  std::uint64_t closes = 0;
  std::uint64_t stop_requests = 0;
  std::uint64_t scenarios = 0;
};

class SoakChecks final : public testing::FaultObserver {
 public:
  SoakChecks(SoakWorld& world, const testing::FaultStream& stream, SoakLimits limits);

  void before_send(const terminal::TradeRequest& request) override;
  void after_send(const terminal::TradeRequest& request,
                  const std::optional<terminal::SendResult>& result) override;
  void listed(const std::vector<terminal::Position>& positions) override;
  void account_read(const terminal::AccountInfo& account) override;

  // Marks the start of a worker tick (the slow time spent inside it is allowed for).
  void tick_started();
  // The invariants that hold at every instant; answers the open positions it checked.
  std::vector<terminal::Position> check_books();
  // Requests the program has sent so far: a tick that sent none left every stop as it was.
  std::uint64_t requests_sent() const { return requests_sent_; }
  // The end of the sequence: the files and the recovered status.
  void check_end(std::int64_t since_epoch_seconds);
  // The link mode: time counts as calm only while `link_up` also holds.
  void set_link_up(std::function<bool()> link_up) { link_up_ = std::move(link_up); }
  // A failed step of the harness itself, or a worker tick that let an error escape.
  void fail(const std::string& what);

  const std::vector<std::string>& violations() const { return violations_; }
  const CheckFigures& figures() const { return figures_; }

 private:
  double now() const;
  std::vector<terminal::Position> open_positions();
  std::optional<terminal::Position> book_position(std::uint64_t ticket);
  // Today's closed result plus the floating result is at or below the daily loss limit.
  bool past_daily_loss_limit();
  // Today's closed result (every exit deal of the day), followed deal by deal.
  double closed_today();
  bool past_daily_loss_limit(const terminal::AccountInfo& account);
  void track_daily_loss();
  double aggregate_risk_percent();
  void check_entry(const terminal::TradeRequest& request);
  void check_stop_request(const terminal::TradeRequest& request);
  void check_close(const terminal::TradeRequest& request);
  void check_status_recovered();
  bool every_watched_symbol_at_its_limit(std::int64_t watched);

  SoakWorld& world_;
  const testing::FaultStream& stream_;
  SoakLimits limits_;
  std::vector<std::string> violations_;
  CheckFigures figures_;
  std::map<std::uint64_t, double> listed_profit_;
  std::map<std::uint64_t, double> unprotected_calm_seconds_;
  std::optional<double> past_limit_since_;
  // What `closed_today` has read: deals come in time order and never change, so a look reads only
  // those made since the last one it counted.
  struct ClosedToday {
    platform::UtcTime day{};
    platform::UtcTime read_from{};
    std::uint64_t last_ticket = 0;
    double result = 0.0;
  };
  ClosedToday closed_;
  std::uint64_t requests_sent_ = 0;
  double last_check_ = 0.0;
  double slow_at_tick_start_ = 0.0;
  std::function<bool()> link_up_;
};

}  // namespace kelvoran_trading::soak
