// The analysis report of one strategy plan: the history check (M15 30, M5 60, M1 3 bars), the
// direction shown ("ATTENDRE" for a waiting plan), the entry zone of one tenth of the risk, the ratio
// to the last target, the details with their conclusion line, and the resulting `EngineReport`.
// The analysis reply of the API and `kelvoran evaluate` both build it here. Pure.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "market/domain.hpp"
#include "market/engine_report.hpp"
#include "market/systematic_strategy.hpp"

namespace kelvoran_trading::market {

// History each timeframe needs before the analysis counts as ready, in report order.
struct HistoryRequirement {
  std::string_view timeframe;
  int minimum;
};
inline constexpr HistoryRequirement HISTORY_REQUIREMENTS[] = {
    {timeframe::M15, 30}, {timeframe::M5, 60}, {timeframe::M1, 3}};

struct PlanReport {
  EngineReport report;
  // Bars received for M15, M5, M1, in that order.
  std::vector<std::pair<std::string, int>> history;
  // True when every timeframe meets its requirement.
  bool history_complete = false;
  // "Historique en cours de chargement : M15 12/30, ..." when the history is incomplete, else the last
  // reason. The reply shows it only for "ATTENDRE".
  std::string blocking_reason;
};

PlanReport report_from_plan(std::string_view symbol, const StrategyPlan& plan, const MarketMap& market);

}  // namespace kelvoran_trading::market
