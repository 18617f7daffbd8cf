// The directional gates of the rule-based engine: a trade side is allowed only when the daily and
// four-hour trends do not oppose it, the hourly reversal is confirmed (by a close beyond the previous
// bar or by a structure break in the side's direction) and the last M5 bar closed beyond the previous
// one. Every test runs; the reasons of the failing ones are listed in test order.
//
// Pure functions over analyses and bars the caller owns; safe from any thread.
#pragma once

#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "market/domain.hpp"

namespace kelvoran_trading::market {

struct RuleResult {
  bool allowed = true;
  std::vector<std::string> reasons;  // empty when allowed

  bool operator==(const RuleResult&) const = default;
};

// Timeframe code -> structure reading of that timeframe; a missing code is "not analysed".
using AnalysisMap = std::map<std::string, MarketAnalysis, std::less<>>;

// At least two bars and the last close strictly above the high (below the low) of the bar before it.
bool bullish_close_confirmation(std::span<const Candle> candles);
bool bearish_close_confirmation(std::span<const Candle> candles);

// Tests D1, H4, H1 and M5 in that order. A missing D1 analysis fails, a missing H4 analysis passes; a
// missing timeframe in the market counts as zero bars, so its close confirmation fails.
RuleResult validate_buy(const AnalysisMap& analyses, const MarketMap& market);
RuleResult validate_sell(const AnalysisMap& analyses, const MarketMap& market);

}  // namespace kelvoran_trading::market
