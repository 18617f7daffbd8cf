// The rule-based engine: the second analysis entry point beside the systematic strategy. It scores a
// symbol from EMA 20/50 alignment over up to nine timeframes, the M5 structure, momentum, volume, RSI
// and ATR, caps a sell refused by `validate_sell` (strategy_rules.hpp), and reports the result as an
// `EngineReport` (engine_report.hpp, whose module it completes). The desktop API does not call it;
// `kelvoran evaluate --engine rules` does.
//
// Pure functions over bars the caller owns; safe from any thread.
#pragma once

#include <array>
#include <span>
#include <string_view>

#include "market/domain.hpp"
#include "market/engine_report.hpp"

namespace kelvoran_trading::market {

// The timeframes the engine considers, longest first.
inline constexpr std::array<std::string_view, 9> ENGINE_TIMEFRAMES = {
    timeframe::MN, timeframe::W1, timeframe::D1, timeframe::H4, timeframe::H1,
    timeframe::M30, timeframe::M15, timeframe::M5, timeframe::M1};

// Bars every mandatory and usable timeframe needs.
inline constexpr std::size_t ENGINE_MINIMUM_BARS = 30;

// A step of the engine, for its tests.
namespace internal {

// Simple mean of the true ranges of the last `period` bars (each against the close of the bar before
// it); 0.0 with at most `period` bars or a period below 1.
double _atr(std::span<const Candle> candles, int period = 14);

}  // namespace internal

// Never fails on missing data: without 30 bars in each of D1, H4, H1, M30, M15, M5 and M1 the report
// says "ATTENDRE" with confidence 0 and names the short timeframes.
EngineReport evaluate_engine(std::string_view symbol, const MarketMap& market);

}  // namespace kelvoran_trading::market
