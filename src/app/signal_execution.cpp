// execute_signal: the analysed signal sent as an automatic order. The analysis is run again and
// must give the same executable decision on the same closed M1 bar as the one the user saw (the
// token); then the guards of the automatic mode apply in their order, each refusal a reply and
// nothing sent. The preparation up to the order is shared with the dry run (signal_preview.cpp).
#include <exception>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "app/auto_guards.hpp"
#include "app/terminal_gateway.hpp"
#include "app/trading_api.hpp"
#include "gateway/mt5_gateway/mt5_gateway.hpp"
#include "platform/ascii.hpp"

namespace kelvoran_trading::app {

namespace {

// Callers tell a refusal from a sent order by "ok" alone; the volume, ticket and level fields are
// absent here.
nlohmann::ordered_json signal_refusal(std::string_view message) {
  return {{"ok", false}, {"message", message}};
}

}  // namespace

// Runs admission, preparation and sending in sequence, each stage reached only if the one before
// refused nothing. The lock is held across all three, so no other call that takes it can swap the
// session or send an order between the checks and the send.
nlohmann::ordered_json TradingApi::execute_signal(const std::string& symbol,
                                                  const std::string& expected_direction,
                                                  const std::string& signal_token) {
  std::lock_guard guard(lock_);
  if (auto refused = _signal_admission_locked()) {
    // This one refusal gets the confirmation response instead of a plain message, so the user can
    // authorize the real account.
    if (refused->reason == gateway::RefusalReason::real_authorization_required)
      return _real_confirmation_response_locked(refused->message);
    return signal_refusal(refused->message);
  }
  auto prepared = _prepared_signal_locked(symbol, expected_direction, signal_token);
  if (const auto* refused = std::get_if<GuardRefusal>(&prepared)) return signal_refusal(refused->message);
  return _send_prepared_signal_locked(std::get<PreparedSignalOrder>(prepared));
}

// An empty verdict means admitted. The dry run calls this too, and there a missing real-account
// authorization does not stop the run.
GuardVerdict TradingApi::_signal_admission_locked() {
  const AutoGuards guards(GuardCaller::signal_execution);
  // Must come first: the stages after admission dereference the gateway and the configuration
  // without testing them again.
  if (auto refused = guards.connection(session_.gateway && session_.config)) return refused;
  const AccountMode mode = _account_mode_locked();
  // Short-circuits for any mode other than real, so the authorization is consulted for real
  // accounts alone.
  const bool authorized = mode == AccountMode::real && _real_auto_authorized_locked();
  return guards.account_mode(mode, authorized);
}

// Resolves the symbol, reloads its market and evaluates a new plan, then compares that with the
// direction and token the caller hands in. The plan shown earlier is never reused.
std::variant<ConfirmedSignal, GuardRefusal> TradingApi::_confirmed_signal_locked(
    const std::string& symbol, const std::string& expected_direction, const std::string& signal_token) {
  const std::string resolved = session_.gateway->resolve_symbol(symbol);
  // Checked before the market is loaded, so a refused symbol costs no load.
  if (auto refused = AutoGuards::spike_symbol(session_.config->auto_disable_boom_crash,
                                              gateway::MT5Gateway::is_spike_synthetic_symbol(resolved)))
    return *refused;

  // Shared ownership lets the scenario enrichment keep this same snapshot for a later retry, after
  // this call has returned.
  auto market = std::make_shared<const market::MarketMap>(_load_market_locked(resolved));
  market::StrategyPlan plan = market::evaluate(resolved, *market);
  if (auto refused = AutoGuards::executable_plan(plan)) return *refused;
  // The token is recomputed from the resolved name, the new plan and the new market, so a newly
  // closed M1 bar or a moved entry or invalidation no longer matches.
  if (auto refused = AutoGuards::same_signal(expected_direction, plan, signal_token,
                                             _signal_token(resolved, plan, *market)))
    return *refused;
  // Passing this guard is what allows the preparation and send steps to dereference
  // terminal_gateway without a null test.
  if (auto refused = AutoGuards(GuardCaller::signal_execution)
                         .platform(terminal_gateway(session_.gateway.get()) != nullptr))
    return *refused;
  return ConfirmedSignal{.symbol = resolved, .plan = std::move(plan), .market = std::move(market)};
}

std::variant<PreparedSignalOrder, GuardRefusal> TradingApi::_prepared_signal_locked(
    const std::string& symbol, const std::string& expected_direction, const std::string& signal_token) {
  auto confirmed = _confirmed_signal_locked(symbol, expected_direction, signal_token);
  if (const auto* refused = std::get_if<GuardRefusal>(&confirmed)) return *refused;
  // A reference into the local variant, moved from in the final return; nothing may read it after
  // that.
  ConfirmedSignal& signal = std::get<ConfirmedSignal>(confirmed);
  gateway::MT5Gateway& mt5 = *terminal_gateway(session_.gateway.get());
  const AutoGuards guards(GuardCaller::signal_execution);
  const ActiveConfig& config = *session_.config;
  const gateway::TradePreparation preparation =
      _prepare_systematic_order_locked(mt5, signal.plan, signal.symbol);
  const OrderSide side = plan_side(signal.plan);
  if (auto refused = guards.hard_stop(side, preparation.entry, preparation.stop_loss)) return *refused;
  if (auto refused = AutoGuards::correlation(_correlated_auto_position_locked(preparation.symbol)))
    return *refused;

  // Both limits are read once, so the two position checks below compare against the same values.
  const std::int64_t global_limit = _effective_max_positions_locked();
  const std::int64_t per_symbol_limit = config.max_auto_positions_per_symbol;
  // The symbol is counted only once the global limit passed.
  const auto positions_refusal = [&](CheckMoment moment, const std::string& on_symbol) -> GuardVerdict {
    const auto open = read_fact([&] { return _open_position_count_locked(mt5); });
    if (auto refused = guards.global_positions(open, global_limit, moment)) return refused;
    const auto open_on_symbol =
        read_fact([&] { return mt5.auto_position_count(on_symbol, gateway::AbsentPositions::fail); });
    return guards.symbol_positions(open_on_symbol, per_symbol_limit, on_symbol, moment);
  };
  if (auto refused = positions_refusal(CheckMoment::before_sizing, signal.symbol)) return *refused;

  if (auto refused = guards.daily_risk(_risk_guard_locked())) return *refused;
  const auto open_risk = read_fact([&] { return mt5.aggregate_open_risk_percent(); });
  // Must precede the aggregate check, which dereferences the value.
  if (auto refused = AutoGuards::open_risk_known(open_risk)) return *refused;
  const double risk_percent = _effective_auto_risk_percent_locked(preparation.symbol);
  if (auto refused = AutoGuards::aggregate_risk(*open_risk.value, risk_percent,
                                                _effective_aggregate_risk_percent_locked()))
    return *refused;

  const double volume = _systematic_volume_locked(mt5, preparation, risk_percent);
  // Positions are counted again because sizing and the risk reads take time, during which one may
  // have opened in the terminal. This pass uses the preparation's symbol, the one the order is
  // sent with.
  if (auto refused = positions_refusal(CheckMoment::before_send, preparation.symbol)) return *refused;
  return PreparedSignalOrder{.signal = std::move(signal),
                             .preparation = preparation,
                             .side = side,
                             .volume = volume,
                             .risk_percent = risk_percent};
}

// Expects an order from _prepared_signal_locked under the same lock hold, and repeats none of its
// guards.
nlohmann::ordered_json TradingApi::_send_prepared_signal_locked(const PreparedSignalOrder& order) {
  gateway::MT5Gateway& mt5 = *terminal_gateway(session_.gateway.get());
  const ConfirmedSignal& signal = order.signal;
  const gateway::TradePreparation& levels = order.preparation;
  const std::string side_name(side_text(order.side));
  const gateway::OrderResult result =
      mt5.place_market(side_name, levels.symbol, order.volume, levels.stop_loss, levels.take_profit,
                       gateway::OrderOrigin::automatic);
  if (result.accepted) {
    // The ticket ties the enrichment to this very order. Standard exceptions from its
    // reconciliation and registration are logged there, so they do not turn an accepted order into
    // a failed call.
    _enrich_latest_auto_scenario_locked(levels.symbol, side_name, signal.plan, signal.market, result.ticket);
    // The plan and market pointers are borrowed from the order, which outlives this call.
    _journal_entry_locked(mt5, result, levels.symbol, side_name,
                          {.origin = "signal", .plan = &signal.plan, .market = signal.market.get()});
  }
  // The levels sent go back with the reply, so the page can tell them against the ones it showed.
  return {{"ok", result.accepted},
          {"message", result.message},
          {"volume", order.volume},
          {"ticket", gateway::ticket_json(result)},
          {"entry", levels.entry},
          {"stop_loss", levels.stop_loss},
          {"take_profit", levels.take_profit}};
}

}  // namespace kelvoran_trading::app
