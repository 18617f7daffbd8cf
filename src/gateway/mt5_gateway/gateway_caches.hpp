// The caches and the per-ticket close state of `MT5Gateway`: plain values it owns, touched only
// under the API lock like the rest of the gateway. Times are monotonic seconds.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gateway/mt5_gateway/daily_records.hpp"
#include "market/collection.hpp"
#include "market/domain.hpp"
#include "platform/clock.hpp"
#include "terminal/terminal.hpp"

namespace kelvoran_trading::gateway {

// The catalogue as last fetched (symbols.cpp).
struct SymbolsCache {
  double fetched_at = 0.0;  // monotonic seconds, taken just before the fetch
  std::shared_ptr<const std::vector<terminal::SymbolEntry>> symbols;
  std::shared_ptr<const std::vector<std::string>> normalized_names;  // same order as `symbols`
};

// The deal history as last fetched for the daily guard (daily_guard.cpp), in two parts: the 30 days
// before today, which no longer change and are read once a day, and today's deals, read again
// whenever the kept ones may be stale. So a refresh costs today's deals, not a month of them.
struct DailyDealsCache {
  double fetched_at = 0.0;                                     // monotonic seconds, of today's part
  std::shared_ptr<const std::vector<terminal::Deal>> earlier;  // dated before `day_start`
  std::shared_ptr<const std::vector<terminal::Deal>> today;    // dated from `day_start`, or undated
  std::shared_ptr<const DailyDealDigest> digest;               // of `earlier` then `today`
  platform::UtcTime day_start{};
  // The balance read with the deals: a position closed since moved it, and its deal is missing.
  std::optional<double> balance;
};

// The closed bars management last read for one symbol (market_data.cpp).
struct ManagementCandles {
  std::int64_t newest_m1 = 0;  // opening time of the newest closed M1 bar read
  int bars = 0;
  double read_at = 0.0;  // monotonic seconds
  std::shared_ptr<const market::MarketMap> market;
  std::uint64_t generation = 0;  // distinct for every read kept
};

// The rows one strategy timeframe of a symbol gave at its last read, and what the checks of their
// content found (market_data.cpp): the same rows again need only the checks against the time.
struct StrategyBars {
  bool read = false;
  std::vector<terminal::RateRow> rows;
  int minimum = 0;
  bool gaps_fatal = false;
  market::QualityReport content;
};

// What closing remembers of one ticket (closing.cpp), forgotten once a close is confirmed or the
// position is found gone.
struct CloseState {
  bool in_flight = false;
  int failures = 0;
  double last_failure_at = 0.0;
  std::optional<double> pending_until;  // an accepted close not confirmed yet
};

}  // namespace kelvoran_trading::gateway
