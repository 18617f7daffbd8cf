// Turns a confirmed strategy plan and the market at entry into a new `TradeScenario`, deriving the
// structure levels that will later invalidate the trade. Pure; the clock gives the default entry time.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "management/market_reading.hpp"
#include "management/trade_scenario.hpp"
#include "management/typed_market.hpp"
#include "market/systematic_strategy.hpp"
#include "platform/clock.hpp"

namespace kelvoran_trading::management {

// The entries of a plan that scenario creation reads. Built from a `StrategyPlan` or from a JSON
// object (the mapping the gateway builds): one converter each, one reading of the values.
struct ScenarioPlan {
  std::string signal{};                  // "BUY", "SELL", or anything else (refused)
  std::optional<double> entry{};
  std::optional<double> invalidation{};
  std::vector<double> take_profits{};
  std::optional<double> confidence{};    // absent counts as 0.0
  std::vector<std::string> reasons{};

  static ScenarioPlan from_strategy_plan(const market::StrategyPlan& plan);
  // "signal", "entry", "invalidation", "take_profits", "confidence", "reasons"; missing or null
  // entries are absent or empty. A value that is not a number is refused by the scenario checks.
  static ScenarioPlan from_json(const nlohmann::json& plan);
};

struct ScenarioOptions {
  std::string entry_timeframe = "M1";
  std::string structure_timeframe = "M5";
  std::optional<double> initial_stop_loss{};  // absent: the plan's invalidation
  std::optional<double> take_profit{};        // absent: the first target
  std::optional<double> volume{};
  std::optional<std::string> entry_trend{};   // absent or empty: "BULLISH" / "BEARISH"
  std::optional<double> support_level{};
  std::optional<double> resistance_level{};
  std::optional<std::vector<double>> order_block{};
  std::optional<std::vector<double>> fair_value_gap{};
  std::optional<platform::UtcTime> entered_at{};  // absent: now
};

// Fails with platform::ValidationError "Un scenario exige un plan BUY ou SELL confirme", "Le plan doit
// fournir une entree et une invalidation", or the scenario's own validation messages.
TradeScenario create_trade_scenario(const PositionId& position_id, const std::string& symbol,
                                    const ScenarioPlan& plan, const TypedMarket& market,
                                    const platform::Clock& clock, const ScenarioOptions& options = {});
// The loose form, parsed once.
TradeScenario create_trade_scenario(const PositionId& position_id, const std::string& symbol, const ScenarioPlan& plan,
                                    const ManagementMarket& market, const platform::Clock& clock,
                                    const ScenarioOptions& options = {});

template <typename Market>
TradeScenario create_scenario_from_plan(const PositionId& position_id, const std::string& symbol,
                                        const ScenarioPlan& plan, const Market& market,
                                        const platform::Clock& clock, const ScenarioOptions& options = {}) {
  return create_trade_scenario(position_id, symbol, plan, market, clock, options);
}

}  // namespace kelvoran_trading::management
