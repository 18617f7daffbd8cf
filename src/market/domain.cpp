/*
 * Implements the shared market values: text forms of the enumerations, price checks at bar
 * construction, bar equality, dated decisions and map lookup. Both `Candle` constructors end in
 * the same checks, so a bar that breaks the price order cannot be built from ordinary numbers.
 */
#include "market/domain.hpp"

#include <algorithm>

#include "platform/errors.hpp"

namespace kelvoran_trading::market {

std::string_view to_text(Signal signal) {
  switch (signal) {
    case Signal::BUY:
      return "BUY";
    case Signal::SELL:
      return "SELL";
    // Leaves the switch for the shared return, which also gives values outside the enumerators a
    // text.
    case Signal::NO_TRADE:
      break;
  }
  return "AUCUN TRADE";
}

std::string_view to_text(Trend trend) {
  switch (trend) {
    case Trend::BULLISH:
      return "BULLISH";
    case Trend::BEARISH:
      return "BEARISH";
    case Trend::RANGE:
      break;
  }
  return "RANGE";
}

Candle::Candle(platform::Timestamp timestamp, double open, double high, double low, double close,
               double volume)
    : timestamp_(timestamp), open_(open), high_(high), low_(low), close_(close), volume_(volume) {
  // std::max/std::min keep the first operand unless the second compares greater/smaller, and every
  // comparison with NaN is false: a NaN price slips through here on purpose.
  if (high < std::max(open, close) || low > std::min(open, close))
    throw platform::ValidationError("OHLC incoherent");
  // For ordinary numbers the first test already implies low <= high; this one still matters when a
  // NaN open disables it.
  if (low > high || volume < 0.0) throw platform::ValidationError("Bougie invalide");
}

Candle::Candle(platform::UtcTime timestamp, double open, double high, double low, double close,
               double volume)
    : Candle(platform::Timestamp::in_utc(timestamp), open, high, low, close, volume) {}

// Prices compare as doubles, so a bar holding a NaN is not equal even to itself.
bool Candle::operator==(const Candle& other) const {
  const bool same_time =
      timestamp_.has_zone() == other.timestamp_.has_zone() && timestamp_.utc() == other.timestamp_.utc();
  return same_time && open_ == other.open_ && high_ == other.high_ && low_ == other.low_ &&
         close_ == other.close_ && volume_ == other.volume_;
}

Decision make_decision(Signal signal, double confidence, std::vector<std::string> reasons,
                       const platform::Clock& clock) {
  return Decision{signal, confidence, std::move(reasons), clock.utc_now()};
}

std::span<const Candle> bars_of(const MarketMap& market, std::string_view timeframe_code) {
  const auto found = market.find(timeframe_code);
  if (found == market.end()) return {};
  // The span views the map's own vector, so it must not outlive that entry or a change to its
  // size.
  return found->second;
}

}  // namespace kelvoran_trading::market
