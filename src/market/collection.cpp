/*
 * Checks price bars before they are used and gathers them per timeframe for one symbol. Collection
 * asks the provider for each supported timeframe in turn, validates the answer, files the report
 * and keeps the bars only when that report is valid. Validation fills one QualityReport in two
 * stages: the first rewrites the bars in UTC, sorts them and tests their content, the second
 * compares the newest bar with a reference time. The duplicate, gap and timing tests rely on the
 * sorted order, so normalisation comes first. Bad data becomes issues in the report, while bad
 * arguments throw.
 */
#include "market/collection.hpp"

#include <algorithm>
#include <cmath>

#include "market/analysis.hpp"
#include "platform/ascii.hpp"
#include "platform/errors.hpp"

namespace kelvoran_trading::market {

using namespace std::chrono_literals;

// A code without an entry here, such as M30 or W1, makes validation throw.
const std::map<std::string, std::chrono::seconds, std::less<>> TIMEFRAME_DURATION = {
    {"D1", std::chrono::days{1}}, {"H4", 4h},   {"H1", 1h},
    {"M15", 15min},               {"M5", 5min}, {"M1", 1min},
};

namespace {

// Equal to the default `minimum` of QualityOptions, which collect() leaves unchanged: with a
// smaller count, a provider returning exactly what was asked would fail as insufficient data.
constexpr int COLLECTION_MINIMUM_COUNT = 12;
constexpr std::chrono::hours WEEKEND_PAUSE{72};
constexpr std::chrono::minutes FUTURE_TOLERANCE{1};

DataIssue issue(std::string_view code, std::string message, bool fatal = true) {
  return DataIssue{std::string(code), std::move(message), fatal};
}

bool finite_bar(const Candle& bar) {
  return std::isfinite(bar.open()) && std::isfinite(bar.high()) && std::isfinite(bar.low()) &&
         std::isfinite(bar.close()) && std::isfinite(bar.volume());
}

// Comparing neighbours is enough because equal times sit side by side in a sorted series. An empty
// or single-bar series has no pair and passes.
bool has_duplicate(std::span<const Candle> sorted) {
  for (std::size_t i = 1; i < sorted.size(); ++i)
    if (sorted[i].utc_time() == sorted[i - 1].utc_time()) return true;
  return false;
}

// The first hole, oldest first. Hourly and daily series tolerate pauses of up to three days
// (weekends); minute series do not. The bound is strict: exactly 1.5 bars is not a hole.
std::optional<DataIssue> first_gap(std::span<const Candle> sorted, std::chrono::seconds duration,
                                   bool gaps_fatal) {
  const bool tolerates_weekends = duration >= 1h;
  for (std::size_t i = 1; i < sorted.size(); ++i) {
    const auto interval = sorted[i].utc_time() - sorted[i - 1].utc_time();
    // Runs before the 1.5-bar test and so decides for H1, H4 and D1: an hourly series with a
    // 70-hour step passes, and only steps above 72 hours reach the next line.
    if (tolerates_weekends && interval <= WEEKEND_PAUSE) continue;
    // The factor 1.5 is written with whole numbers: for M15 a step of 20 minutes gives 40 against
    // 45 and passes, while 30 minutes gives 60 and is reported.
    if (interval * 2 > duration * 3)
      return issue(issue_code::GAP,
                   "trou entre " + platform::format_iso_offset(sorted[i - 1].utc_time()) + " et " +
                       platform::format_iso_offset(sorted[i].utc_time()),
                   gaps_fatal);
  }
  return std::nullopt;
}

std::chrono::seconds timeframe_duration_of(std::string_view timeframe_code) {
  const auto duration_entry = TIMEFRAME_DURATION.find(timeframe_code);
  if (duration_entry == TIMEFRAME_DURATION.end())
    throw platform::ValidationError("timeframe non supporte: " + std::string(timeframe_code));
  return duration_entry->second;
}

platform::UtcTime reference_time(const QualityOptions& options) {
  if (options.now) return internal::_as_utc(*options.now);
  return options.clock ? options.clock->utc_now() : platform::system_clock()->utc_now();
}

std::string clean_symbol(std::string_view symbol) {
  return platform::ascii_upper(platform::trim_ascii(symbol));
}

}  // namespace

bool QualityReport::valid() const {
  return std::none_of(issues.begin(), issues.end(), [](const DataIssue& found) { return found.fatal; });
}

bool CollectionResult::valid() const {
  // With distinct supported codes, equal sizes plus a hit for each code prove that the map holds
  // no other key.
  if (timeframes.size() != SUPPORTED_TIMEFRAMES.size()) return false;
  for (const std::string_view code : SUPPORTED_TIMEFRAMES)
    if (!timeframes.contains(code)) return false;
  return std::all_of(reports.begin(), reports.end(), [](const auto& entry) { return entry.second.valid(); });
}

platform::UtcTime internal::_as_utc(const platform::Timestamp& timestamp) {
  // Tested before the conversion because utc() takes a zone-less reading as it stands and would
  // not signal the missing zone.
  if (!timestamp.has_zone()) throw platform::ValidationError("timestamp sans fuseau horaire");
  return timestamp.utc();
}

std::vector<Candle> normalize_candles(std::span<const Candle> candles) {
  std::vector<Candle> result;
  result.reserve(candles.size());
  for (const Candle& bar : candles)
    result.emplace_back(internal::_as_utc(bar.timestamp()), bar.open(), bar.high(), bar.low(), bar.close(),
                        bar.volume());
  // Only times are compared, so bars with the same time keep their input order and stay in the
  // result for the duplicate test.
  const auto earlier = [](const Candle& a, const Candle& b) { return a.utc_time() < b.utc_time(); };
  // Series usually arrive in order already; the stable sort then has nothing to do.
  if (!std::is_sorted(result.begin(), result.end(), earlier))
    std::stable_sort(result.begin(), result.end(), earlier);
  return result;
}

QualityReport validate_candles(std::string_view timeframe_code, std::span<const Candle> candles,
                               const QualityOptions& options) {
  QualityReport report = validate_candle_content(timeframe_code, candles, options);
  add_timing_issues(report, options);
  return report;
}

QualityReport validate_candle_content(std::string_view timeframe_code, std::span<const Candle> candles,
                                      const QualityOptions& options) {
  // Looked up outside the try block: inside it, the error for an unknown code would be caught and
  // recorded as a time zone issue.
  const std::chrono::seconds duration = timeframe_duration_of(timeframe_code);
  QualityReport report;
  report.timeframe = std::string(timeframe_code);
  try {
    report.candles = normalize_candles(candles);
  } catch (const platform::ValidationError& error) {
    report.issues.push_back(issue(issue_code::TIMEZONE, error.what()));
    return report;
  }
  const std::span<const Candle> bars = report.candles;
  auto& issues = report.issues;

  // A negative minimum is raised to 0 first; cast directly to an unsigned size, -1 would become a
  // huge number and fail every series.
  if (bars.size() < static_cast<std::size_t>(std::max(options.minimum, 0)))
    issues.push_back(issue(issue_code::INSUFFICIENT_DATA, std::to_string(bars.size()) + "/" +
                                                              std::to_string(options.minimum) + " bougies"));
  if (has_duplicate(bars)) issues.push_back(issue(issue_code::DUPLICATE, "timestamps dupliques"));
  if (!std::all_of(bars.begin(), bars.end(), finite_bar))
    issues.push_back(issue(issue_code::NON_FINITE, "valeur NaN ou infinie"));
  if (std::any_of(bars.begin(), bars.end(),
                  [](const Candle& bar) { return bar.open() <= 0.0 || bar.close() <= 0.0; }))
    issues.push_back(issue(issue_code::NON_POSITIVE_PRICE, "prix nul ou negatif"));
  if (auto gap = first_gap(bars, duration, options.gaps_fatal)) issues.push_back(std::move(*gap));
  return report;
}

// A report whose bars could not be read (TIMEZONE) is left as it is, reference time unread.
void add_timing_issues(QualityReport& report, const QualityOptions& options) {
  if (std::any_of(report.issues.begin(), report.issues.end(),
                  [](const DataIssue& found) { return found.code == issue_code::TIMEZONE; }))
    return;
  const std::chrono::seconds duration = timeframe_duration_of(report.timeframe);
  // Read before the empty test so that a zone-less `now` throws even when there is no bar to date.
  const platform::UtcTime reference = reference_time(options);
  if (report.candles.empty()) return;
  const platform::UtcTime last = report.candles.back().utc_time();
  // Measured from the opening time of the newest bar: with the default of 3 periods, M5 bars are
  // stale beyond 15 minutes, and exactly 15 passes.
  if (reference - last > duration * options.stale_after_periods)
    report.issues.push_back(issue(issue_code::STALE, "derniere bougie perimee"));
  if (last > reference + FUTURE_TOLERANCE)
    report.issues.push_back(issue(issue_code::FUTURE, "bougie datee dans le futur"));
}

MarketDataCollector::MarketDataCollector(std::shared_ptr<MarketDataProvider> provider,
                                         std::shared_ptr<const platform::Clock> clock)
    : provider_(std::move(provider)), clock_(clock ? std::move(clock) : platform::system_clock()) {}

CollectionResult MarketDataCollector::collect(std::string_view symbol, int count,
                                              std::optional<platform::Timestamp> now) const {
  CollectionResult result;
  result.symbol = clean_symbol(symbol);
  if (result.symbol.empty() || count < COLLECTION_MINIMUM_COUNT)
    throw platform::ValidationError("symbole ou nombre de bougies invalide");

  QualityOptions options;
  options.now = now;
  options.clock = clock_.get();
  for (const std::string_view code : SUPPORTED_TIMEFRAMES) {
    QualityReport report;
    try {
      const std::vector<Candle> fetched = provider_->fetch(result.symbol, code, count);
      report = validate_candles(code, fetched, options);
    } catch (const std::exception& error) {
      // The failure stays confined to this timeframe and the loop goes on. The issue is fatal by
      // default, so the empty report adds no series below.
      report = QualityReport{std::string(code), {}, {issue(issue_code::PROVIDER_ERROR, error.what())}};
    }
    // The bars are copied before the next line moves the report away, so these two lines can't be
    // swapped.
    if (report.valid()) result.timeframes.emplace(std::string(code), report.candles);
    result.reports.emplace(std::string(code), std::move(report));
  }
  // A zone-less `now` throws to the caller here, although the catch above turned its earlier
  // failures into issues.
  result.collected_at = now ? internal::_as_utc(*now) : clock_->utc_now();
  return result;
}

}  // namespace kelvoran_trading::market
