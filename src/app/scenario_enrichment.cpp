// After a systematic order the gateway has stored a minimal scenario (the order alone); here it is
// replaced by the scenario built from the strategy plan and the market of the decision. A position
// the terminal does not list yet stays pending and is retried by the protection pass for five
// minutes. The order itself is never undone: its hard stop already protects it.
#include <chrono>
#include <exception>
#include <memory>

#include <nlohmann/json.hpp>

#include "app/terminal_gateway.hpp"
#include "app/trading_api.hpp"
#include "management/typed_market.hpp"
#include "platform/ascii.hpp"
#include "platform/text.hpp"

namespace kelvoran_trading::app {

namespace {

// An enrichment may pick a scenario up to this long after its position opened.
constexpr auto ENRICHMENT_WINDOW = std::chrono::seconds(180);
// A pending enrichment is given up after this many wall-clock seconds.
constexpr double PENDING_SCENARIO_SECONDS = 300.0;

// Only a scenario that records the bare order (placement's or reconciliation's) may be replaced: an
// enriched one carries its entry time, excursions and partial close, which must not restart.
bool records_the_order_alone(const management::TradeScenario& scenario) {
  const auto& reasons = scenario.entry_reasons();
  return scenario.initial_confidence() == 0.0 && reasons.size() == 1 &&
         (reasons.front() == "AUTO_ORDER_CONFIRMED" || reasons.front() == "RECONCILED_FROM_MT5");
}

}  // namespace

void TradingApi::_enrich_latest_auto_scenario_locked(const std::string& symbol, const std::string& side,
                                                     const market::StrategyPlan& plan,
                                                     std::shared_ptr<const market::MarketMap> market,
                                                     std::optional<std::uint64_t> ticket,
                                                     PendingScenario pending) {
  gateway::MT5Gateway* mt5 = terminal_gateway(session_.gateway.get());
  if (!mt5) return;
  const std::string upper_side = platform::ascii_upper(side);
  const PendingScenarioKey key{platform::normalize_symbol(symbol), upper_side};
  if (pending == PendingScenario::remember)
    memory_.pending_auto_scenarios[key] = {.symbol = symbol,
                                           .side = side,
                                           .plan = plan,
                                           .market = market,
                                           .entered_at = clock().wall_seconds(),
                                           .ticket = ticket};

  try {
    const auto scenarios = mt5->reconcile_auto_scenarios();
    const management::TradeScenario* latest = nullptr;
    std::int64_t latest_ticket = 0;
    for (const auto& [scenario_ticket, scenario] : scenarios) {
      // Two orders on one symbol and side within the window cannot be told apart without the ticket.
      if (ticket && scenario_ticket != *ticket) continue;
      if (platform::normalize_symbol(scenario.symbol()) != key.first || scenario.direction() != upper_side ||
          scenario.status() != "OPEN" || !records_the_order_alone(scenario))
        continue;
      if (!latest || scenario.entered_at() > latest->entered_at()) {
        latest = &scenario;
        latest_ticket = static_cast<std::int64_t>(scenario_ticket);
      }
    }
    if (!latest) {
      auto_mode_.logs.add(LogKind::order,
                          "Scenario " + upper_side + " " + symbol + ": ticket en attente de reconciliation");
      return;
    }
    if (clock().utc_now() - latest->entered_at() > ENRICHMENT_WINDOW) {
      auto_mode_.logs.add(LogKind::order,
                          "Scenario " + upper_side + " " + symbol + ": aucun nouveau ticket confirme");
      return;
    }
    gateway::ScenarioRegistration registration;
    registration.plan = management::ScenarioPlan::from_strategy_plan(plan);
    registration.market = std::make_shared<const management::TypedMarket>(
        market ? management::TypedMarket(*market) : management::TypedMarket());
    registration.entry_timeframe = "M1";
    mt5->register_auto_scenario(latest_ticket, latest->symbol(), latest->direction(), latest->entry_price(),
                                latest->initial_stop_loss(), latest->take_profit().value_or(0.0),
                                latest->volume(), registration);
    memory_.pending_auto_scenarios.erase(key);
  } catch (const std::exception& failure) {
    auto_mode_.logs.add(LogKind::order, "Scenario " + side + " " + symbol +
                                            " non enrichi: " + failure.what() + "; hard SL conserve");
  }
}

void TradingApi::_reconcile_pending_auto_scenarios_locked() {
  const PendingAutoScenarios pending = memory_.pending_auto_scenarios;
  const double now = clock().wall_seconds();
  for (const auto& [key, entry] : pending) {
    if (now - entry.entered_at > PENDING_SCENARIO_SECONDS) {
      memory_.pending_auto_scenarios.erase(key);
      auto_mode_.logs.add(LogKind::order, "Scenario " + entry.side + " " + entry.symbol +
                                              ": delai de reconciliation depasse; hard SL conserve");
      continue;
    }
    _enrich_latest_auto_scenario_locked(entry.symbol, entry.side, entry.plan, entry.market, entry.ticket,
                                        PendingScenario::retry);
  }
}

}  // namespace kelvoran_trading::app
