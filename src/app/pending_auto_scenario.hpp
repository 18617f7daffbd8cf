// An automatic order whose trade scenario has not been enriched yet with the strategy plan and the
// market it was taken on. Keyed by (compact symbol, side upper-cased); a new order for the same key
// replaces the entry. Plain values, guarded by the API lock.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "market/domain.hpp"
#include "market/systematic_strategy.hpp"

namespace kelvoran_trading::app {

struct PendingAutoScenario {
  std::string symbol;
  std::string side;  // "BUY" or "SELL"
  market::StrategyPlan plan;
  std::shared_ptr<const market::MarketMap> market;  // shared with the decision, never copied
  double entered_at = 0.0;                          // wall-clock seconds of the order
  std::optional<std::uint64_t> ticket{};            // the order's position, when the terminal named it
};

using PendingScenarioKey = std::pair<std::string, std::string>;
using PendingAutoScenarios = std::map<PendingScenarioKey, PendingAutoScenario>;

}  // namespace kelvoran_trading::app
