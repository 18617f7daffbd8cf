/*
 * Turns a parsed JSON document into a MarketMap, one candle series per timeframe code.
 * market_from_json checks the outer shape and hands the array elements to candle_from_json, which
 * reads the fields through number_field and builds the Candle. A failed check throws
 * platform::ValidationError, so a single bad bar rejects the whole document and no partial map is
 * returned.
 */
#include "market/market_file.hpp"

#include <cmath>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/clock.hpp"
#include "platform/errors.hpp"

namespace kelvoran_trading::market {

namespace {

// Far enough for any real bar (year 5138), near enough to stay inside the microsecond clock.
constexpr double LARGEST_EPOCH_SECONDS = 1e11;

// [[noreturn]] matters to the callers: number_field dereferences its iterator right after the
// check, and candle_from_json has no return after its catch.
[[noreturn]] void refuse(const std::string& where, const std::string& reason) {
  throw platform::ValidationError("bougie " + where + " invalide: " + reason);
}

double number_field(const nlohmann::json& bar, const char* key, const std::string& where) {
  const auto found = bar.find(key);
  if (found == bar.end()) refuse(where, std::string("champ \"") + key + "\" manquant");
  if (!found->is_number()) refuse(where, std::string("champ \"") + key + "\" non numerique");
  return found->get<double>();
}

Candle candle_from_json(const nlohmann::json& bar, const std::string& where) {
  if (!bar.is_object()) refuse(where, "objet attendu");
  const double time = number_field(bar, "time", where);
  // NaN compares false with the limit, so it needs the isfinite test. Both tests run before the
  // value reaches the clock conversion.
  if (!std::isfinite(time) || std::abs(time) > LARGEST_EPOCH_SECONDS) refuse(where, "temps hors limites");
  const double open = number_field(bar, "open", where);
  const double high = number_field(bar, "high", where);
  const double low = number_field(bar, "low", where);
  const double close = number_field(bar, "close", where);
  // A missing volume gives 0.0, but one that is present and not a number, null included, is
  // refused.
  const double volume = bar.contains("volume") ? number_field(bar, "volume", where) : 0.0;
  try {
    return Candle(platform::from_epoch_seconds(time), open, high, low, close, volume);
  } catch (const platform::ValidationError& error) {
    refuse(where, error.what());
  }
}

}  // namespace

MarketMap market_from_json(const nlohmann::json& document) {
  if (!document.is_object())
    throw platform::ValidationError("marche invalide: objet timeframe -> bougies attendu");
  MarketMap market;
  for (const auto& [code, bars] : document.items()) {
    if (!bars.is_array())
      throw platform::ValidationError("marche invalide: tableau de bougies attendu pour " + code);
    std::vector<Candle> series;
    series.reserve(bars.size());
    // Positions count from 0: a second M5 element that is not an object gives "bougie M5 #1
    // invalide: objet attendu".
    for (std::size_t i = 0; i < bars.size(); ++i)
      series.push_back(candle_from_json(bars[i], code + " #" + std::to_string(i)));
    market.emplace(code, std::move(series));
  }
  return market;
}

}  // namespace kelvoran_trading::market
