// The fixed values of `TradingApi`: worker pacing, the real-account safeguards, the live views and
// the spike-protection interval. Named as the operations that use them call them.
#pragma once

#include <string_view>

namespace kelvoran_trading::app {

// Automatic cycles: the constructor's default spacing and its floor, in seconds.
inline constexpr double DEFAULT_AUTO_INTERVAL = 2.0;
inline constexpr double MINIMUM_AUTO_INTERVAL = 0.25;
// The automatic worker wakes this often; `shutdown` waits this long for each worker.
inline constexpr double AUTO_WORKER_TICK_SECONDS = 0.5;
inline constexpr double WORKER_JOIN_SECONDS = 2.0;

// The real-account authorization and its limits (percentages).
inline constexpr double REAL_AUTO_DEFAULT_RISK_PERCENT = 0.25;
inline constexpr std::string_view REAL_AUTO_PHRASE_PREFIX = "ACTIVER AUTO REEL";
inline constexpr double REAL_AUTO_MIN_RISK_PERCENT = 0.1;
inline constexpr double REAL_AUTO_MAX_RISK_PERCENT = 1000000.0;
inline constexpr double REAL_AUTO_MAX_DAILY_LOSS_PERCENT = 1000000.0;
inline constexpr double REAL_AUTO_MAX_AGGREGATE_RISK_PERCENT = 1000000.0;

// The live views: candles in the chart, days of performance, and how long `live_metrics` waits
// for the lock before answering "stale".
inline constexpr int CHART_BARS = 120;
inline constexpr int PERFORMANCE_DAYS = 30;
inline constexpr double LIVE_METRICS_LOCK_WAIT_SECONDS = 0.2;

// Seconds between two Boom and Crash protection ticks.
inline constexpr double DEFAULT_SPIKE_PROTECTION_INTERVAL = 0.1;
inline constexpr double MINIMUM_SPIKE_PROTECTION_INTERVAL = 0.05;
inline constexpr double MAXIMUM_SPIKE_PROTECTION_INTERVAL = 0.5;

}  // namespace kelvoran_trading::app
