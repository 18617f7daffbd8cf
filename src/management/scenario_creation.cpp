/*
 * Builds a new trade scenario from a BUY or SELL plan and the candles of its structure timeframe.
 * A plan first becomes a ScenarioPlan through one of two converters, and a loose market is parsed
 * into a TypedMarket, so a single function does the deriving. That function takes swing levels
 * from the pivots and fills gaps with the plan's invalidation or the price extremes. Where the
 * options give a value, it comes before the derived one.
 */
#include "management/scenario_creation.hpp"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "management/pivots.hpp"
#include "management/value_rules.hpp"
#include "platform/ascii.hpp"
#include "platform/errors.hpp"

namespace kelvoran_trading::management {

namespace {

// Returns a shared null for a missing entry or a plan that is not an object, so absent and null
// read alike. A found entry belongs to the plan, which must outlive the reference.
const nlohmann::json& entry_of(const nlohmann::json& plan, const char* name) {
  static const nlohmann::json missing;
  if (!plan.is_object()) return missing;
  const auto found = plan.find(name);
  return found == plan.end() ? missing : *found;
}

// The pivot fields stay absent when there is no pivot, while last_high and last_low then hold the
// price extremes. Scenario creation needs the difference to know when to fall back on the
// invalidation.
struct StructureLevels {
  std::optional<double> last_high;
  std::optional<double> last_low;
  std::optional<double> last_pivot_high;
  std::optional<double> last_pivot_low;
};

StructureLevels structure_levels(std::span<const market::Candle> candles) {
  StructureLevels levels;
  if (candles.empty()) return levels;
  const auto pivots = find_confirmed_pivots(candles);
  const auto highs = pivots_of_kind(pivots, "HIGH");
  const auto lows = pivots_of_kind(pivots, "LOW");
  if (!highs.empty()) levels.last_pivot_high = highs.back().price;
  if (!lows.empty()) levels.last_pivot_low = lows.back().price;
  // Seeding from the first candle relies on the empty check above. Two candles with highs 10 and
  // 12 have no pivot, so last_high becomes 12 and last_pivot_high stays absent.
  double highest = candles.front().high(), lowest = candles.front().low();
  for (const auto& candle : candles) {
    highest = std::max(highest, candle.high());
    lowest = std::min(lowest, candle.low());
  }
  levels.last_high = levels.last_pivot_high ? levels.last_pivot_high : std::optional(highest);
  levels.last_low = levels.last_pivot_low ? levels.last_pivot_low : std::optional(lowest);
  return levels;
}

}  // namespace

ScenarioPlan ScenarioPlan::from_strategy_plan(const market::StrategyPlan& plan) {
  ScenarioPlan out;
  out.signal = std::string(market::to_text(plan.signal));
  out.entry = plan.entry;
  out.invalidation = plan.invalidation;
  out.take_profits = plan.take_profits;
  out.confidence = static_cast<double>(plan.confidence);
  out.reasons = plan.reasons;
  return out;
}

ScenarioPlan ScenarioPlan::from_json(const nlohmann::json& plan) {
  ScenarioPlan out;
  out.signal = json_text(entry_of(plan, "signal"));
  out.entry = json_number(entry_of(plan, "entry"));
  out.invalidation = json_number(entry_of(plan, "invalidation"));
  if (const auto& targets = entry_of(plan, "take_profits"); targets.is_array())
    for (const auto& target : targets) {
      const auto number = json_number(target);
      // One bad target refuses the whole plan. Skipping it could move a later target to the front,
      // which is the default take profit.
      if (!number || std::isnan(*number)) throw platform::ValidationError("take_profits invalide");
      out.take_profits.push_back(*number);
    }
  out.confidence = json_number(entry_of(plan, "confidence"));
  if (const auto& reasons = entry_of(plan, "reasons"); reasons.is_array())
    for (const auto& reason : reasons) out.reasons.push_back(json_text(reason));
  return out;
}

TradeScenario create_trade_scenario(const PositionId& position_id, const std::string& symbol, const ScenarioPlan& plan,
                                    const ManagementMarket& market, const platform::Clock& clock,
                                    const ScenarioOptions& options) {
  return create_trade_scenario(position_id, symbol, plan, TypedMarket::parse(market, clock), clock, options);
}

TradeScenario create_trade_scenario(const PositionId& position_id, const std::string& symbol,
                                    const ScenarioPlan& plan, const TypedMarket& market,
                                    const platform::Clock& clock, const ScenarioOptions& options) {
  // Upper-casing lets a plan say "buy" as well as "BUY"; the scenario stores the upper-cased word.
  const std::string direction = platform::ascii_upper(plan.signal);
  if (direction != "BUY" && direction != "SELL")
    throw platform::ValidationError("Un scenario exige un plan BUY ou SELL confirme");
  if (!plan.entry || !plan.invalidation)
    throw platform::ValidationError("Le plan doit fournir une entree et une invalidation");
  const bool buy = direction == "BUY";
  const double initial_stop = options.initial_stop_loss ? *options.initial_stop_loss : *plan.invalidation;
  const StructureLevels levels = structure_levels(market.candles(options.structure_timeframe));
  // With an invalidation of 95, a BUY takes the last pivot low, say 97, and 95 when there is no
  // pivot. It does not use last_low, which could then be the lowest price of all the candles.
  const double protected_level = buy ? levels.last_pivot_low.value_or(*plan.invalidation)
                                     : levels.last_pivot_high.value_or(*plan.invalidation);

  TradeScenarioFields fields;
  fields.position_id = position_id;
  fields.symbol = symbol;
  fields.direction = direction;
  fields.entry_price = plan.entry;
  fields.initial_stop_loss = initial_stop;
  fields.take_profits = plan.take_profits;
  fields.take_profit = options.take_profit;
  // Stays absent when neither the options nor the plan give a target.
  if (!fields.take_profit && !plan.take_profits.empty()) fields.take_profit = plan.take_profits.front();
  fields.entry_timeframe = options.entry_timeframe;
  fields.structure_timeframe = options.structure_timeframe;
  fields.entry_trend = options.entry_trend && !options.entry_trend->empty() ? *options.entry_trend
                                                                            : (buy ? "BULLISH" : "BEARISH");
  fields.last_significant_high = levels.last_high;
  fields.last_significant_low = levels.last_low;
  fields.protected_structure_level = protected_level;
  fields.invalidation_level = plan.invalidation;
  // The protected level serves as support for a BUY and as resistance for a SELL. The opposite
  // level is present only when the options give it.
  fields.support_level = options.support_level ? options.support_level : (buy ? std::optional(protected_level) : std::nullopt);
  fields.resistance_level =
      options.resistance_level ? options.resistance_level : (buy ? std::nullopt : std::optional(protected_level));
  fields.order_block = options.order_block;
  fields.fair_value_gap = options.fair_value_gap;
  fields.initial_confidence = plan.confidence.value_or(0.0);
  fields.entry_reasons = plan.reasons;
  fields.entered_at = options.entered_at;
  fields.current_stop_loss = initial_stop;
  fields.volume = options.volume;
  return TradeScenario(std::move(fields), clock);
}

}  // namespace kelvoran_trading::management
