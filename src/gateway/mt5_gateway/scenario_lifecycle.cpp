// The scenario store, the registration of a scenario for a confirmed automatic order, and the
// journal of closes the broker confirmed. Reconciliation and settlement live in
// scenario_reconciliation.cpp.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "gateway/mt5_gateway/exit_reason.hpp"
#include "gateway/mt5_gateway/scenario_lifecycle.hpp"
#include "gateway/mt5_gateway/mt5_gateway.hpp"
#include "management/journal_events.hpp"
#include "management/scenario_store.hpp"
#include "platform/ascii.hpp"
#include "platform/errors.hpp"
#include "platform/paths.hpp"

namespace kelvoran_trading::gateway {
namespace {

using management::TradeScenario;

// Recorded as the only entry reason when a registration brings no plan, or a plan without reasons.
constexpr const char* kOrderConfirmed = "AUTO_ORDER_CONFIRMED";

// The plan handed to scenario creation: the side and the fill price always; the plan's own
// confidence, invalidation, targets and reasons when it has them.
management::ScenarioPlan registration_plan(const std::string& side, double entry, double stop_loss,
                                           double take_profit,
                                           const std::optional<management::ScenarioPlan>& plan) {
  management::ScenarioPlan mapping;
  mapping.signal = side;
  mapping.entry = entry;
  mapping.confidence = plan ? plan->confidence.value_or(0.0) : 0.0;
  // The order's stop is the fallback invalidation, so a scenario registered without a plan still
  // has a price at which its idea is wrong.
  mapping.invalidation = plan && plan->invalidation ? plan->invalidation : stop_loss;
  // The plan's targets replace the order's take profit as a whole; the two are not merged. With
  // neither, the list is left as constructed.
  if (plan && !plan->take_profits.empty())
    mapping.take_profits = plan->take_profits;
  else if (take_profit > 0.0)
    mapping.take_profits = {take_profit};
  if (plan && !plan->reasons.empty())
    mapping.reasons = plan->reasons;
  else
    mapping.reasons = {kOrderConfirmed};
  return mapping;
}

}  // namespace

ScenarioLifecycle::ScenarioLifecycle(MT5Gateway& gateway) : gateway_(gateway) {}
ScenarioLifecycle::~ScenarioLifecycle() = default;

// An absent magic number is compared as 0. AUTO_MAGIC counts in both modes, MANUAL_MAGIC only with
// automatic_and_manual.
bool ScenarioLifecycle::is_managed_position(const terminal::Position& position, ManagedPositions managed) {
  const std::int64_t magic = position.magic.value_or(0);
  return magic == MT5Gateway::AUTO_MAGIC ||
         (managed == ManagedPositions::automatic_and_manual && magic == MT5Gateway::MANUAL_MAGIC);
}

std::filesystem::path ScenarioLifecycle::default_scenario_folder() {
  if (const char* chosen = std::getenv("KELVORAN_TRADE_DATA_DIR")) {
    // A value made of blanks trims to nothing and falls through to the default folder, as if the
    // variable were not set.
    const std::string_view folder = platform::trim_ascii(chosen);
    if (!folder.empty()) return std::filesystem::path(std::string(folder));
  }
  return platform::configuration_folder() / "trade-management";
}

void ScenarioLifecycle::use_scenario_folder(std::filesystem::path folder, management::FileWriters writers) {
  // The store receives its folder and writers once, at construction in repository(), so values
  // taken later could not reach it.
  if (store_) return;
  folder_ = std::move(folder);
  writers_ = writers;
}

management::TradeScenarioStore& ScenarioLifecycle::repository() {
  if (!store_)
    store_ = std::make_shared<management::TradeScenarioStore>(folder_ ? *folder_ : default_scenario_folder(),
                                                              gateway_._clock, "trade_scenarios.json",
                                                              "trade_journal.jsonl", writers_);
  return *store_;
}

management::TradeScenario ScenarioLifecycle::register_auto_scenario(
    std::int64_t ticket, const std::string& symbol, const std::string& side, double entry, double stop_loss,
    double take_profit, std::optional<double> volume, const ScenarioRegistration& options) {
  // Accepts any letter case from the caller; the plan and the journal row below both get the
  // upper-case form.
  const std::string direction = platform::ascii_upper(side);
  if (ticket <= 0 || (direction != "BUY" && direction != "SELL"))
    throw platform::ValidationError("Ticket ou direction du scenario invalide");
  // Only the entry and the stop are checked here. A NaN take profit fails each "> 0.0" test below
  // and so counts as no target.
  if (!std::isfinite(entry) || !std::isfinite(stop_loss))
    throw platform::ValidationError("Prix du scenario invalide");

  management::ScenarioOptions creation;
  creation.entry_timeframe = options.entry_timeframe;
  creation.structure_timeframe = "M5";
  creation.initial_stop_loss = stop_loss;
  if (take_profit > 0.0) creation.take_profit = take_profit;
  creation.volume = volume;
  creation.entry_trend = options.entry_trend;
  creation.support_level = options.support_level;
  creation.resistance_level = options.resistance_level;
  creation.order_block = options.order_block;
  creation.fair_value_gap = options.fair_value_gap;
  // A named object rather than a temporary: both branches of the conditional below are then
  // lvalues, so a market that is present is passed by reference instead of being copied.
  static const management::TypedMarket no_market;
  const TradeScenario scenario = management::create_trade_scenario(
      management::PositionId{ticket}, symbol,
      registration_plan(direction, entry, stop_loss, take_profit, options.plan),
      options.market ? *options.market : no_market, *gateway_._clock, creation);

  // Opened only after the scenario has been built, so rejected input touches no file. The order
  // then matters: a failed save throws before the journal row is written and before the risk is
  // remembered.
  auto& store = repository();
  store.save(scenario);
  store.append(management::journal::PositionRegistered{ticket, symbol, direction, entry, stop_loss,
                                                       take_profit > 0.0 ? take_profit : 0.0, volume,
                                                       scenario.entry_reasons()});
  // Under the position's ticket: protection and reconciliation look the risk up by ticket.
  gateway_._protection.remember_initial_risk(static_cast<std::uint64_t>(ticket), scenario.initial_risk());
  return scenario;
}

nlohmann::ordered_json ScenarioLifecycle::early_exit_simulation_report() {
  return repository().simulation_report().to_dict();
}

// `position` must be the snapshot taken before the close: the closed part is its volume minus
// `remaining_volume`, and its floating profit is shared out in that proportion.
void ScenarioLifecycle::journal_confirmed_position_change(const terminal::Position& position,
                                                          const std::string& reason,
                                                          std::optional<double> remaining_volume) {
  try {
    if (!store_) return;  // never opens the store: a close must not wait on files
    auto& store = *store_;
    const auto stored = store.get(static_cast<std::int64_t>(position.ticket));
    if (!stored) {
      // A position the program does not manage: what it did to it is still part of its story.
      const double volume = position.volume.value_or(0.0);
      // With 0.30 lots and 0.10 remaining, 0.20 is closed, the share is 2/3 and a floating profit
      // of 30 is journalled as 20. An unknown volume gives a share of 1.0, which also avoids
      // dividing by zero.
      const double closed = remaining_volume ? std::max(0.0, volume - *remaining_volume) : volume;
      const double share = volume > 0.0 ? closed / volume : 1.0;
      store.append(management::journal::UnmanagedCloseConfirmed{
          .position_id = static_cast<std::int64_t>(position.ticket),
          .reason = close_reason_code(reason),
          .closed_volume = closed,
          .remaining_volume = remaining_volume,
          .price = position.price_current.value_or(0.0),
          .result_financial = position.profit.value_or(0.0) * share});
      return;
    }
    const TradeScenario& scenario = *stored;

    const double current_volume = position.volume.value_or(0.0);
    double closed_fraction = 1.0;
    // From 0.50 lots to 0.20 the fraction is 0.6. It stays at 1.0 for a full close or when the
    // position's volume is unknown.
    if (remaining_volume && current_volume > 0.0)
      closed_fraction = std::clamp((current_volume - *remaining_volume) / current_volume, 0.0, 1.0);
    // A missing or zero current price falls back to the entry price, so that R is not measured
    // against a price of 0.
    const double price =
        position.price_current.value_or(0.0) != 0.0 ? *position.price_current : scenario.entry_price();
    const double result_r = scenario.r_at(price);
    double result_financial = position.profit.value_or(0.0) * closed_fraction;
    if (!remaining_volume) {
      try {  // the booked amounts beat the last floating profit
        // A failing history call is caught by the inner handler, so the close is still saved and
        // journalled with the floating estimate; the outer handler would lose both.
        if (const auto deals = gateway_._terminal->history_deals_get_for_position(
                MT5Gateway::_history_identifier(position))) {
          double booked = 0.0;
          bool any_exit = false;
          for (const auto& deal : *deals)
            if (MT5Gateway::_is_exit_deal(deal)) {
              booked += MT5Gateway::_deal_net(deal);
              any_exit = true;
            }
          // The history may not hold the exit deal yet. Without this flag, an empty sum of 0.0
          // would replace the floating estimate.
          if (any_exit) result_financial = booked;
        }
      } catch (const std::exception&) {
      }
    }
    const std::string code = close_reason_code(reason);
    // Clamped at zero in case the clock reads earlier than the recorded entry time.
    const double duration_seconds = std::max(
        0.0, std::chrono::duration<double>(gateway_._clock->utc_now() - scenario.entered_at()).count());
    const auto ticket = static_cast<std::int64_t>(position.ticket);

    // A remaining volume of 0.0 is not partial: it goes on to the closing path below. A partial
    // close leaves the scenario's status alone, so reconciliation keeps following the position.
    if (remaining_volume && *remaining_volume > 0.0) {
      store.save(scenario.replace([&](management::TradeScenarioFields& fields) {
        fields.partial_close_done = true;
        fields.volume = remaining_volume;
      }),
                 management::SavedRow::SKIP);
      store.append(management::journal::PartialCloseConfirmed{
          ticket, code, closed_fraction, *remaining_volume, result_financial, result_r, duration_seconds});
      return;
    }
    // Saving the reason now matters to reconciliation, which closes out only scenarios still
    // "OPEN" and would record "POSITION_NOT_OPEN" instead. The settlement of an early-exit
    // simulation later reads this saved reason.
    store.save(scenario.replace([&](management::TradeScenarioFields& fields) {
      fields.status = "CLOSED";
      fields.exit_reason = code;
      fields.exited_at = gateway_._clock->utc_now();
    }),
               management::SavedRow::SKIP);
    // The flag after the duration is true only when the close was not the hard stop and lost less
    // than the full initial risk: -0.4 R gives true, while -1.0 R or worse gives false.
    store.append(
        management::journal::PositionClosed{ticket, code, result_financial, result_r, duration_seconds,
                                            code != "HARD_STOP_LOSS" && result_r > -1.0, scenario.mfe(),
                                            scenario.mae(), scenario.mfe_r(), scenario.mae_r()});
  } catch (...) {
    // The broker confirmed the close; a journal that cannot follow must not make it look failed.
  }
}

}  // namespace kelvoran_trading::gateway
