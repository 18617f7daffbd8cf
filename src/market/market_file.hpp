// Reading an exported market: a JSON object from timeframe code to an array of bars
// {"time": epoch seconds (UTC), "open", "high", "low", "close", "volume"}, oldest first. Used by the
// offline `kelvoran evaluate` and by tools that replay history. Pure.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "market/domain.hpp"

namespace kelvoran_trading::market {

// The market map of the document, bars kept in the given order. "volume" may be missing (0.0).
// Fails with platform::ValidationError naming the timeframe and the bar's position when the
// document is not such an object, a field is missing or not a number, or a bar is incoherent.
MarketMap market_from_json(const nlohmann::json& document);

}  // namespace kelvoran_trading::market
