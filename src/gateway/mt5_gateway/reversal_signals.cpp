// Confirmed reversals for the profit protection: the last closed M5 and M1 bars of a symbol both
// closed beyond their previous bar, against the same side. Reads bars only; called under the API
// lock like every gateway operation.
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "gateway/mt5_gateway/mt5_gateway.hpp"

namespace kelvoran_trading::gateway {
namespace {

enum class BarBreak { none, bearish, bullish };

// The break of the last closed bar against the one before it; absent when the terminal gave fewer
// than two complete bars.
std::optional<BarBreak> last_bar_break(terminal::Terminal& terminal, const std::string& symbol,
                                       int timeframe) {
  // Start 1 skips the bar still forming.
  const auto rows = terminal.copy_rates_from_pos(symbol, timeframe, 1, 2);
  if (!rows || rows->size() < 2) return std::nullopt;
  const auto& previous = (*rows)[rows->size() - 2];
  const auto& last = rows->back();
  if (!last.close || !previous.low || !previous.high) return std::nullopt;
  if (*last.close < *previous.low) return BarBreak::bearish;
  if (*last.close > *previous.high) return BarBreak::bullish;
  return BarBreak::none;
}

}  // namespace

std::map<std::string, std::string> ProfitProtection::confirmed_reversal_signals() {
  return reversal_signals_of(gateway_.auto_position_symbols());
}

std::map<std::string, std::string> ProfitProtection::reversal_signals_of(
    const std::vector<std::string>& symbols) {
  std::map<std::string, std::string> signals;
  for (const auto& symbol : symbols) {
    try {
      if (!gateway_._terminal->symbol_select(symbol)) continue;
      const auto m5 = last_bar_break(*gateway_._terminal, symbol, terminal::TIMEFRAME_M5);
      if (!m5) continue;
      const auto m1 = last_bar_break(*gateway_._terminal, symbol, terminal::TIMEFRAME_M1);
      if (!m1) continue;
      if (*m5 == BarBreak::bearish && *m1 == BarBreak::bearish)
        signals[symbol] = "SELL";
      else if (*m5 == BarBreak::bullish && *m1 == BarBreak::bullish)
        signals[symbol] = "BUY";
    } catch (const std::exception&) {
      // One symbol's failed read leaves the other symbols' signals standing.
    }
  }
  return signals;
}

}  // namespace kelvoran_trading::gateway
