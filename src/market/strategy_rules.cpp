/*
 * Decides whether a BUY or a SELL is permitted, and why not. validate_buy and validate_sell share
 * run_gate and differ only in the wording table, which also holds the opposing and confirming
 * trends, and in the close test they pass in. Failed tests add their text to one list, and an
 * empty list at the end means the side is allowed.
 */
#include "market/strategy_rules.hpp"

#include <optional>

namespace kelvoran_trading::market {

namespace {

// An empty optional means the timeframe was not analysed, which run_gate judges differently for D1
// and H4.
std::optional<MarketAnalysis> analysis_of(const AnalysisMap& analyses, std::string_view code) {
  const auto found = analyses.find(code);
  if (found == analyses.end()) return std::nullopt;
  return found->second;
}

// The texts of one side's gate, and the trends that oppose or confirm it.
struct GateWording {
  Trend opposing;
  Trend confirming;
  const char* daily;
  const char* four_hour;
  const char* hourly;
  const char* five_minute;
};

const GateWording BUY_GATE{Trend::BEARISH, Trend::BULLISH,
                           "BUY interdit: tendance D1 baissiere ou indisponible",
                           "BUY interdit: tendance H4 baissiere", "BUY interdit: retournement H1 non confirme",
                           "BUY interdit: M5 n'a pas cloture au-dessus du plus haut precedent"};
const GateWording SELL_GATE{Trend::BULLISH, Trend::BEARISH,
                            "SELL interdit: tendance D1 haussiere ou indisponible",
                            "SELL interdit: tendance H4 haussiere", "SELL interdit: retournement H1 non confirme",
                            "SELL interdit: M5 n'a pas cloture sous le plus bas precedent"};

// close_confirmation must match the side of the gate, since it is applied to both the H1 and the
// M5 bars.
RuleResult run_gate(const GateWording& gate, bool (*close_confirmation)(std::span<const Candle>),
                    const AnalysisMap& analyses, const MarketMap& market) {
  std::vector<std::string> reasons;
  const auto daily = analysis_of(analyses, timeframe::D1);
  // Only the opposing trend or a missing analysis fails here; a trend that is neither opposing nor
  // confirming passes.
  if (!daily || daily->trend == gate.opposing) reasons.emplace_back(gate.daily);

  const auto four_hour = analysis_of(analyses, timeframe::H4);
  if (four_hour && four_hour->trend == gate.opposing) reasons.emplace_back(gate.four_hour);

  const auto hourly = analysis_of(analyses, timeframe::H1);
  // The structure break counts only together with a trend in the side's direction. It can replace
  // the H1 close confirmation, whereas M5 below has no such alternative.
  const bool hourly_break = hourly && hourly->trend == gate.confirming && hourly->bos;
  if (!close_confirmation(bars_of(market, timeframe::H1)) && !hourly_break) reasons.emplace_back(gate.hourly);

  if (!close_confirmation(bars_of(market, timeframe::M5))) reasons.emplace_back(gate.five_minute);

  const bool allowed = reasons.empty();
  return RuleResult{allowed, std::move(reasons)};
}

}  // namespace

// The size test comes first because size() - 2 would wrap around with fewer than two bars. After a
// high of 10, a close of 10 fails and 10.1 passes.
bool bullish_close_confirmation(std::span<const Candle> candles) {
  return candles.size() >= 2 && candles.back().close() > candles[candles.size() - 2].high();
}

bool bearish_close_confirmation(std::span<const Candle> candles) {
  return candles.size() >= 2 && candles.back().close() < candles[candles.size() - 2].low();
}

RuleResult validate_buy(const AnalysisMap& analyses, const MarketMap& market) {
  return run_gate(BUY_GATE, &bullish_close_confirmation, analyses, market);
}

RuleResult validate_sell(const AnalysisMap& analyses, const MarketMap& market) {
  return run_gate(SELL_GATE, &bearish_close_confirmation, analyses, market);
}

}  // namespace kelvoran_trading::market
