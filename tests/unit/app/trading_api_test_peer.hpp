// The tests' one way into `TradingApi`'s private state and steps. Names follow the members they
// reach. Holding `lock()` is the caller's business, as for the API's own "_locked" members.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/exposure_rules.hpp"
#include "app/trading_api.hpp"
#include "app/watch_list.hpp"
#include "gateway/mt5_gateway/mt5_gateway.hpp"
#include "gateway/mt5_gateway/protection_options.hpp"

namespace kelvoran_trading::app {

class TradingApiTestPeer {
 public:
  explicit TradingApiTestPeer(TradingApi& api) : api_(api) {}

  // ---- services and state ----
  std::recursive_timed_mutex& lock() const { return api_.lock_; }
  config::ConfigStore& store() const { return api_.store_; }
  // A modifiable reference, so a test can put its own factory in place after the API has been
  // built.
  GatewayFactory& gateway_factory() const { return api_.gateway_factory_; }
  // Read-only, unlike the accessors around it: a test can look at the updater but not replace it.
  const std::shared_ptr<const Updater>& updater() const { return api_.updater_; }

  // Refers to the owning pointer itself. Assigning hands a gateway over to the API without going
  // through connect, and the same accessor gives null once shutdown has dropped it. The connected
  // flag is separate and has to be set as well.
  std::unique_ptr<ActiveGateway>& gateway() const { return api_.session_.gateway; }
  // The configuration is const behind the pointer, so a test changes it by assigning a new object,
  // not by editing the current one.
  std::shared_ptr<const ActiveConfig>& config() const { return api_.session_.config; }
  std::atomic<bool>& connected() const { return api_.session_.connected; }
  RealAuthorizationState& real_authorization() const { return api_.real_authorization_; }
  AutoMode& auto_mode() const { return api_.auto_mode_; }
  // This accessor and the next two reach into the object that auto_mode() returns, so a change
  // made through either path shows in the other.
  bool& auto_trade() const { return api_.auto_mode_.auto_trade; }
  MessageLog& logs() const { return api_.auto_mode_.logs; }
  AutoStatus& status() const { return api_.auto_mode_.status; }
  AutoTradingMemory& memory() const { return api_.memory_; }

  // ---- steps ----
  void _set_auto_status(AutoState state, std::string_view message,
                        const AutoStatusDetails& details = {}) const {
    api_._set_auto_status(state, message, details);
  }
  std::string _timestamp() const { return api_._timestamp(); }
  // The JSON form of the status; status() above gives the underlying record, which can be
  // modified.
  nlohmann::ordered_json _auto_status() const { return api_._auto_status(); }
  // Runs a single pass on the calling thread, so a test whose API was built with WorkerStart::none
  // can step through the work without timing.
  void _auto_worker_tick() const { api_._auto_worker_tick(); }
  void _spike_protection_tick() const { api_._spike_protection_tick(); }
  double _spike_protection_interval_locked() const { return api_._spike_protection_interval_locked(); }

  bool _is_demo_account_locked(const ActiveConfig* configuration = nullptr) const {
    return api_._is_demo_account_locked(configuration);
  }
  AccountMode _account_mode_locked(const ActiveConfig* configuration = nullptr) const {
    return api_._account_mode_locked(configuration);
  }
  std::optional<AccountIdentity> _current_account_identity_locked() const {
    return api_._current_account_identity_locked();
  }
  bool _real_auto_authorized_locked() const { return api_._real_auto_authorized_locked(); }
  static std::string _normalized_confirmation(const nlohmann::ordered_json& value) {
    return TradingApi::_normalized_confirmation(value);
  }
  std::string _real_confirmation_phrase_locked() const { return api_._real_confirmation_phrase_locked(); }
  gateway::Outcome _authorize_real_auto_locked(const nlohmann::ordered_json& authorization) const {
    return api_._authorize_real_auto_locked(authorization);
  }
  nlohmann::ordered_json _real_confirmation_response_locked(std::string_view message) const {
    return api_._real_confirmation_response_locked(message);
  }
  double _effective_auto_risk_percent_locked(std::string_view symbol = {}) const {
    return api_._effective_auto_risk_percent_locked(symbol);
  }
  double _effective_aggregate_risk_percent_locked() const {
    return api_._effective_aggregate_risk_percent_locked();
  }
  double _configured_real_risk_percent_locked() const { return api_._configured_real_risk_percent_locked(); }
  double _effective_daily_loss_percent_locked() const { return api_._effective_daily_loss_percent_locked(); }
  std::int64_t _effective_max_positions_locked() const { return api_._effective_max_positions_locked(); }
  std::string _effective_risk_summary_locked() const { return api_._effective_risk_summary_locked(); }
  bool _legacy_profit_protection_live_locked() const { return api_._legacy_profit_protection_live_locked(); }
  bool _early_exit_simulation_locked() const { return api_._early_exit_simulation_locked(); }

  static std::string _compact_symbol(std::string_view name) { return compact_symbol(name); }
  std::vector<std::string> _eligible_auto_symbols_locked() const {
    return api_._eligible_auto_symbols_locked();
  }
  NextAutoSymbol _next_auto_symbol_locked() const { return api_._next_auto_symbol_locked(); }
  static std::set<std::string> _risk_buckets(std::string_view symbol) { return risk_buckets(symbol); }
  std::string _correlated_auto_position_locked(std::string_view symbol) const {
    return api_._correlated_auto_position_locked(symbol);
  }
  // The cooldown guard's message, empty when it passes; the side as the page writes it.
  std::string _directional_cooldown_reason(const std::string& symbol, std::string_view side) const {
    const GuardVerdict refused = api_._cooldown_guard_locked(symbol, *parse_side(side));
    return refused ? refused->message : "";
  }
  void _record_auto_order_locked(const std::string& symbol, std::string_view side) const {
    api_._record_auto_order_locked(symbol, *parse_side(side));
  }
  gateway::Outcome _risk_guard_locked() const { return api_._risk_guard_locked(); }

  // ---- manual commands ----
  void _enrich_latest_auto_scenario_locked(const std::string& symbol, const std::string& side,
                                           const market::StrategyPlan& plan,
                                           std::shared_ptr<const market::MarketMap> market,
                                           std::optional<std::uint64_t> ticket = std::nullopt,
                                           PendingScenario pending = PendingScenario::remember) const {
    // The market map arrives by value and is moved on, which spares a second change of the shared
    // count. A call that gives only the first four arguments passes no ticket and
    // PendingScenario::remember.
    api_._enrich_latest_auto_scenario_locked(symbol, side, plan, std::move(market), ticket, pending);
  }
  void _reconcile_pending_auto_scenarios_locked() const { api_._reconcile_pending_auto_scenarios_locked(); }
  // Takes the MT5 gateway as an argument instead of using the session's, whose pointer has a more
  // general type, so the caller chooses the terminal that is asked.
  double _systematic_volume_locked(gateway::MT5Gateway& terminal_gateway,
                                   const gateway::TradePreparation& preparation, double risk_percent) const {
    return api_._systematic_volume_locked(terminal_gateway, preparation, risk_percent);
  }

  // ---- protection ----
  // The API's own passes, also when a test's services script the ticks' passes.
  std::vector<std::string> _protect_positions_locked() const {
    return gateway::texts_of(api_._protect_positions_locked());
  }
  std::vector<std::string> _spike_protection_messages_locked() const {
    return gateway::texts_of(api_._spike_protection_messages_locked());
  }
  gateway::ProfitProtectionOptions _profit_protection_options_locked() const {
    return api_._profit_protection_options_locked(api_._account_standing_locked());
  }
  gateway::LiveManagementOptions _management_options_locked() const {
    return api_._management_options_locked(api_._account_standing_locked());
  }

  // ---- automatic cycle ----
  // The API's own cycle, also when a test's services script the tick's cycle.
  void _auto_cycle_locked() const { api_._auto_cycle_locked(); }

 private:
  // Not owned, so the API has to outlive the peer. Being a reference, it also ties a peer to one
  // API for life: a peer can be copied but not reassigned.
  TradingApi& api_;
};

}  // namespace kelvoran_trading::app
