/*
 * Converts loosely shaped JSON rows into candles and candles back into rows. Reading goes row by
 * row: the closed flag is checked first, then time, prices and volume are extracted and handed to
 * the Candle constructor. Flag and trend lookups are delegated to TypedMarket, so both forms of a
 * market give the same answers. The writing functions emit keys that the reading side accepts.
 */
#include "management/market_reading.hpp"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "management/typed_market.hpp"
#include "management/value_rules.hpp"
#include "platform/ascii.hpp"
#include "platform/errors.hpp"
#include "platform/text.hpp"

namespace kelvoran_trading::management {

namespace {

using nlohmann::json;

// A price of a candle row: a number or numeric text; anything else is no candle.
double price_of(const json& row, const char* name) {
  // A missing field gives nullptr and is refused like a value of the wrong type; booleans pass as
  // numbers.
  const json* value = internal::_candle_value(row, name);
  if (value == nullptr || !(value->is_number() || value->is_boolean() || value->is_string()))
    throw platform::ValidationError("Bougie invalide");
  const double number = *json_number(*value);
  // NaN from text means the text was not numeric, unless it spells nan itself; in that case the
  // NaN is passed on to the Candle constructor.
  if (std::isnan(number) && value->is_string() &&
      platform::ascii_lower(value->get_ref<const std::string&>()).find("nan") == std::string::npos)
    throw platform::ValidationError("Bougie invalide");
  return number;
}

platform::UtcTime time_of(const json& row, const platform::Clock& clock) {
  const json* time = internal::_candle_value(row, "timestamp");
  // A falsy timestamp, such as null or 0, falls through to "time", so a row with timestamp 0 and
  // time 1700000000 takes the latter. With neither usable, the clock decides.
  if (time == nullptr || !json_truthy(*time)) time = internal::_candle_value(row, "time");
  if (time == nullptr || time->is_null()) return clock.utc_now();
  if (time->is_number()) return platform::from_epoch_seconds(time->get<double>());
  return internal::_as_utc(*time, clock);
}

}  // namespace

// The returned pointer refers into the row and is valid only while the row lives unchanged.
const json* internal::_candle_value(const json& row, std::string_view name) {
  if (!row.is_object()) return nullptr;
  const auto found = row.find(std::string(name));
  return found == row.end() ? nullptr : &*found;
}

// A null flag is skipped rather than read as false: {"is_closed": null, "complete": false} is
// decided by "complete" and is open. Something that is not an object has no flags and so counts as
// closed.
bool internal::_is_closed(const json& row) {
  for (const char* flag : {"is_closed", "closed", "complete", "is_complete"}) {
    const json* value = internal::_candle_value(row, flag);
    if (value != nullptr && !value->is_null()) return json_truthy(*value);
  }
  return true;
}

market::Candle internal::_to_candle(const json& row, const platform::Clock& clock) {
  if (!row.is_object()) throw platform::ValidationError("Bougie invalide");
  const platform::UtcTime time = time_of(row, clock);
  const double open = price_of(row, "open");
  const double high = price_of(row, "high");
  const double low = price_of(row, "low");
  const double close = price_of(row, "close");
  const json* volume = internal::_candle_value(row, "volume");
  // Volume is optional, so a missing or falsy one becomes 0.0 before price_of could refuse it;
  // other values follow the same rules as prices.
  const double volume_value = volume == nullptr || !json_truthy(*volume) ? 0.0 : price_of(row, "volume");
  return market::Candle(time, open, high, low, close, volume_value);
}

// Open rows are dropped before conversion, so a half-filled forming candle does no harm. A
// malformed closed row, or an element that is not an object, throws and the whole list is lost.
std::vector<market::Candle> closed_candles(const json& rows, const platform::Clock& clock) {
  std::vector<market::Candle> candles;
  if (!rows.is_array()) return candles;
  candles.reserve(rows.size());
  for (const auto& row : rows)
    if (internal::_is_closed(row)) candles.push_back(internal::_to_candle(row, clock));
  return candles;
}

std::vector<market::Candle> internal::_candles_from_market(const ManagementMarket& market, std::string_view timeframe,
                                                 const platform::Clock& clock) {
  const auto candles = TypedMarket::parse(market, clock).candles(timeframe);
  return {candles.begin(), candles.end()};
}

std::vector<market::Candle> internal::_rows_since_entry(std::span<const market::Candle> candles, const TradeScenario& scenario) {
  std::vector<market::Candle> since;
  since.reserve(candles.size());
  // Tests each candle instead of searching for a start, so the input need not be sorted; the kept
  // candles stay in their given order.
  for (const auto& candle : candles)
    if (candle.utc_time() >= scenario.entered_at()) since.push_back(candle);
  return since;
}

// Lets spelling variants of a key compare equal: "M15-Trend" and "m15_trend" both give
// "m15_trend".
std::string internal::_normalized_key(std::string_view key) {
  std::string out = platform::fold_case(key);
  std::replace(out.begin(), out.end(), '-', '_');
  return out;
}

bool internal::_market_flag(const ManagementMarket& market, const std::vector<std::string>& names) {
  return TypedMarket::parse_values(market).flag(names);
}

std::string internal::_trend_value(const ManagementMarket& market, std::string_view timeframe) {
  return TypedMarket::parse_values(market).trend(timeframe);
}

// No closed flag is written, so _is_closed takes the row as closed when it is read back.
json candle_row(const market::Candle& candle) {
  json row;
  row["timestamp"] = platform::to_epoch_seconds(candle.utc_time());
  row["open"] = candle.open();
  row["high"] = candle.high();
  row["low"] = candle.low();
  row["close"] = candle.close();
  row["volume"] = candle.volume();
  return row;
}

json candle_rows(std::span<const market::Candle> candles) {
  // Starting from an explicit array makes an empty series come out as [] instead of null.
  json rows = json::array();
  for (const auto& candle : candles) rows.push_back(candle_row(candle));
  return rows;
}

ManagementMarket market_from_map(const market::MarketMap& market) {
  // An explicit object likewise keeps an empty map from becoming null.
  ManagementMarket out = json::object();
  for (const auto& [timeframe, candles] : market) out[timeframe] = candle_rows(candles);
  return out;
}

}  // namespace kelvoran_trading::management
