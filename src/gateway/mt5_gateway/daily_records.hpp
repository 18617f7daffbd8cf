// The records of the daily guard (daily_guard.cpp): today's completed automatic positions, the
// digest of one read of the deal history, and what a position counter makes of an absent answer.
// Plain values, no locks.
#pragma once

#include <cstdint>
#include <vector>

namespace kelvoran_trading::gateway {

// Today's completed automatic positions, as the daily guard counts them.
struct DailyAutoStatistics {
  std::int64_t entries = 0;  // distinct automatic positions opened today
  std::int64_t wins = 0;
  std::int64_t losses = 0;
  std::vector<double> outcomes;  // net results of positions completed today, oldest exit first

  bool operator==(const DailyAutoStatistics&) const = default;
};

// What the daily guard draws from one read of the deal history, before it looks at the open
// positions: computed once per fetched history, since the history is served again for seconds.
struct DailyDealDigest {
  struct AutoExit {
    std::uint64_t identifier = 0;
    double result = 0.0;      // net of every exit deal of the position
    std::int64_t latest = 0;  // time of its latest exit deal, seconds
    bool today = false;       // one of its exit deals is dated today
  };
  double closed_today = 0.0;    // net of every exit deal of the day, manual ones included
  std::int64_t entries = 0;     // distinct automatic positions opened today
  // Automatic positions with an exit deal dated today, in order of their latest exit deal (on a tie,
  // of their first exit deal).
  std::vector<AutoExit> exits;
};

// What a position counter makes of a terminal that answers absent. The views show none; a guard
// must not pass on an unread exposure, so its count fails with "Positions MT5 indisponibles".
enum class AbsentPositions { count_as_none, fail };

}  // namespace kelvoran_trading::gateway
