// Candle quality control and collection: `validate_candles` turns a series into UTC, orders it and runs
// the fixed quality tests, each failure giving a coded issue with a French message; the collector
// fetches the six strategy timeframes of one symbol through a provider and validates them.
//
// The free functions are pure (their only time source is `now` or the clock the caller names).
// `MarketDataCollector` holds its provider and clock and no other state; it is as thread-safe as its
// provider.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "market/domain.hpp"
#include "platform/clock.hpp"
#include "platform/time_text.hpp"

namespace kelvoran_trading::market {

// Timeframe code -> length of one bar, for the six strategy timeframes.
extern const std::map<std::string, std::chrono::seconds, std::less<>> TIMEFRAME_DURATION;

// Issue codes, in the order `validate_candles` appends them.
namespace issue_code {
inline constexpr std::string_view TIMEZONE = "timezone";
inline constexpr std::string_view INSUFFICIENT_DATA = "insufficient_data";
inline constexpr std::string_view DUPLICATE = "duplicate";
inline constexpr std::string_view NON_FINITE = "non_finite";
inline constexpr std::string_view NON_POSITIVE_PRICE = "non_positive_price";
inline constexpr std::string_view GAP = "gap";
inline constexpr std::string_view STALE = "stale";
inline constexpr std::string_view FUTURE = "future";
inline constexpr std::string_view PROVIDER_ERROR = "provider_error";
}  // namespace issue_code

struct DataIssue {
  std::string code;
  std::string message;
  bool fatal = true;  // false only for a hole the caller asked to treat as a warning

  bool operator==(const DataIssue&) const = default;
};

struct QualityReport {
  std::string timeframe;
  std::vector<Candle> candles;  // the normalised series (UTC, oldest first), also when issues exist
  std::vector<DataIssue> issues;

  // True when no issue is fatal.
  bool valid() const;
  bool operator==(const QualityReport&) const = default;
};

struct CollectionResult {
  std::string symbol;
  MarketMap timeframes;  // only the series whose report is valid
  std::map<std::string, QualityReport, std::less<>> reports;  // one per timeframe tried
  platform::UtcTime collected_at{};

  // True when `timeframes` holds exactly the six strategy timeframes and every report is valid.
  bool valid() const;
};

// Where bars come from. `fetch` may fail with any exception.
class MarketDataProvider {
 public:
  virtual ~MarketDataProvider() = default;
  virtual std::vector<Candle> fetch(const std::string& symbol, std::string_view timeframe_code,
                                    int count) = 0;
};

// Options of `validate_candles`. Without `now` the reference time is `clock`'s UTC time, or the
// system clock's when no clock is given.
struct QualityOptions {
  std::optional<platform::Timestamp> now;
  int minimum = 12;
  int stale_after_periods = 3;
  bool gaps_fatal = true;
  const platform::Clock* clock = nullptr;
};

// A step of normalisation and validation.
namespace internal {

// The same instant in UTC. Fails with platform::ValidationError "timestamp sans fuseau horaire" for a
// reading without time zone.
platform::UtcTime _as_utc(const platform::Timestamp& timestamp);

}  // namespace internal

// Every bar rebuilt with a UTC timestamp, stably sorted oldest first; nothing removed. Fails like
// `_as_utc` on the first zone-less bar.
std::vector<Candle> normalize_candles(std::span<const Candle> candles);

// Fails with platform::ValidationError "timeframe non supporte: {code}" for a code outside
// TIMEFRAME_DURATION and with the `_as_utc` error for a zone-less `now`; every data problem is an
// issue of the report instead.
QualityReport validate_candles(std::string_view timeframe_code, std::span<const Candle> candles,
                               const QualityOptions& options = {});
// `validate_candles` in two steps, for a caller that keeps the first while its bars stay the same:
// the checks that read only the bars and `minimum` and `gaps_fatal`, then those against the
// reference time (STALE, FUTURE), appended to the report as `validate_candles` would. Fail alike.
QualityReport validate_candle_content(std::string_view timeframe_code, std::span<const Candle> candles,
                                      const QualityOptions& options = {});
void add_timing_issues(QualityReport& report, const QualityOptions& options = {});

class MarketDataCollector {
 public:
  // `clock` dates results collected without `now`; the system clock when not given.
  explicit MarketDataCollector(std::shared_ptr<MarketDataProvider> provider,
                               std::shared_ptr<const platform::Clock> clock = nullptr);

  // Fails with platform::ValidationError "symbole ou nombre de bougies invalide" for a blank symbol
  // or a count below 12, and with the `_as_utc` error for a zone-less `now`; every provider or
  // validation failure becomes a "provider_error" issue of that timeframe.
  CollectionResult collect(std::string_view symbol, int count = 300,
                           std::optional<platform::Timestamp> now = std::nullopt) const;

 private:
  std::shared_ptr<MarketDataProvider> provider_;
  std::shared_ptr<const platform::Clock> clock_;
};

}  // namespace kelvoran_trading::market
