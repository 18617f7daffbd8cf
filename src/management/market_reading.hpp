// How trade management reads a market: one loosely shaped JSON value, read by one path.
//
// A market is either an array of candle rows (serving every timeframe) or an object that may hold:
// candle arrays under timeframe names (the name, its upper- or lower-cased form) or under "candles",
// each possibly wrapped as {"candles": [...]}; a "timeframes" object of the same; confirmation flags
// at the top level or inside "signals", "confirmations", "analysis" or "indicators"; trends as
// "{tf}_trend", "trend_{tf}", "trends": {tf: word} or {tf: {"trend": word}}.
// A candle row is an object with "open", "high", "low", "close", optionally "volume", a time under
// "timestamp" or "time" (seconds since 1970 UTC, or an ISO text; missing: now) and optionally one of
// the closed flags "is_closed", "closed", "complete", "is_complete". Only closed rows are used.
//
// This form is read once, into a `TypedMarket` (typed_market.hpp), which is what detection and the
// management plan read; the market functions below are adapters that parse and ask it. Producers
// holding `Candle` records build a `TypedMarket` directly; `candle_rows` / `market_from_map` remain
// for those that want the loose form (stored files, tests). Candle validation errors
// (platform::ValidationError) reach the caller. Pure functions, no state.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "management/trade_scenario.hpp"
#include "market/domain.hpp"
#include "platform/clock.hpp"

namespace kelvoran_trading::management {

using ManagementMarket = nlohmann::json;

// The closed rows of an array, in order, as candles; anything but an array has none.
std::vector<market::Candle> closed_candles(const nlohmann::json& rows, const platform::Clock& clock);

// The steps of the reading above, and the cut of a series at the entry time.
namespace internal {

// The row's entry under `name`, or nullptr when it has none.
const nlohmann::json* _candle_value(const nlohmann::json& row, std::string_view name);
// The first closed flag present with a non-null value decides by its truth value; none: closed.
bool _is_closed(const nlohmann::json& row);
market::Candle _to_candle(const nlohmann::json& row, const platform::Clock& clock);
// A copy of the closed candles the market gives the timeframe (`TypedMarket::candles`).
std::vector<market::Candle> _candles_from_market(const ManagementMarket& market, std::string_view timeframe,
                                                 const platform::Clock& clock);
// The candles whose time is at or after the scenario's entry time.
std::vector<market::Candle> _rows_since_entry(std::span<const market::Candle> candles, const TradeScenario& scenario);

// Case-folded, every "-" replaced by "_".
std::string _normalized_key(std::string_view key);
// Text "1", "true", "yes", "oui", "confirmed", "confirme" (trimmed, any case) is true; other values
// by their truth value; missing is false (`TypedMarket::flag`).
bool _market_flag(const ManagementMarket& market, const std::vector<std::string>& names);
// The upper-cased trend word of a timeframe, or empty text (`TypedMarket::trend`).
std::string _trend_value(const ManagementMarket& market, std::string_view timeframe);

}  // namespace internal

// Rows for producers that hold candle records: time as seconds since 1970 UTC.
nlohmann::json candle_row(const market::Candle& candle);
nlohmann::json candle_rows(std::span<const market::Candle> candles);
// {"M15": rows, "M5": rows, ...}
ManagementMarket market_from_map(const market::MarketMap& market);

}  // namespace kelvoran_trading::management
