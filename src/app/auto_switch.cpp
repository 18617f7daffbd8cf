// toggle_auto_trade: the automatic mode's switch. Its rows run in order; the first that applies
// answers. A row that refuses the mode also switches it off, so the reply never says off while the
// mode stays on. When the mode turns on, the watch list is recomputed and the rotation restarts.
#include <exception>
#include <functional>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "app/auto_guards.hpp"
#include "app/terminal_gateway.hpp"
#include "app/trading_api.hpp"
#include "gateway/mt5_gateway/mt5_gateway.hpp"

namespace kelvoran_trading::app {

// Passes a null JSON value, which the other overload reads as "no authorization given".
nlohmann::ordered_json TradingApi::toggle_auto_trade(bool enabled) {
  return toggle_auto_trade(enabled, nlohmann::ordered_json());
}

nlohmann::ordered_json TradingApi::toggle_auto_trade(bool enabled,
                                                     const nlohmann::ordered_json& authorization) {
  // Declared outside the locked block because it is filled under the lock and run after its
  // release. It stays empty when the mode is refused or switched off.
  std::function<void()> warm_up;
  nlohmann::ordered_json reply;
  {
    std::lock_guard guard(lock_);
    // A null value becomes a null pointer, so the locked part can tell an absent confirmation,
    // which it asks for, from a given one, which it checks.
    reply = _toggle_auto_trade_locked(enabled, authorization.is_null() ? nullptr : &authorization, warm_up);
  }
  // The simulator's first use of a symbol is slow; paid here, without the lock, not by a cycle.
  if (warm_up) warm_up();
  return reply;
}

// The status is built at the time of the reply, so callers change the flag and record the state
// first. `_auto_status` takes the lock that the caller already holds, which requires a recursive
// mutex. `ok` is separate from `enabled`: a paused start answers ok with the mode on.
nlohmann::ordered_json TradingApi::_auto_toggle_reply_locked(bool ok, std::string_view message) {
  return {
      {"ok", ok}, {"enabled", auto_mode_.auto_trade}, {"message", message}, {"auto_status", _auto_status()}};
}

// The caller must already hold the lock; the flag falls before the status is recorded, so both
// agree in the next reply.
void TradingApi::_stop_auto_trade_locked(AutoState state, std::string_view message) {
  auto_mode_.auto_trade = false;
  _set_auto_status(state, message);
}

nlohmann::ordered_json TradingApi::_toggle_auto_trade_locked(bool enabled,
                                                             const nlohmann::ordered_json* authorization,
                                                             std::function<void()>& warm_up) {
  if (!enabled) {
    _stop_auto_trade_locked(AutoState::off, "AUTO TRADE desactive");
    return _auto_toggle_reply_locked(true, "AUTO TRADE desactive");
  }
  const AutoGuards guards(GuardCaller::auto_switch);
  if (auto refused = guards.connection(session_.gateway && session_.config))
    return _auto_toggle_reply_locked(false, refused->message);
  const auto blocked = [&](AutoState state, const GuardRefusal& refusal) {
    _stop_auto_trade_locked(state, refusal.message);
    return _auto_toggle_reply_locked(false, refusal.message);
  };
  gateway::MT5Gateway* mt5 = terminal_gateway(session_.gateway.get());
  if (auto refused = guards.platform(mt5 && session_.config->platform == "MT5"))
    return blocked(AutoState::unsupported, *refused);
  const AccountMode mode = _account_mode_locked();
  const bool authorized = mode == AccountMode::real && _real_auto_authorized_locked();
  if (auto refused = guards.account_mode(mode, authorized)) {
    if (refused->reason == gateway::RefusalReason::account_mode)
      return blocked(AutoState::account_mode_blocked, *refused);
    // A real account not yet authorised: the grant given with the switch, or the confirmation asked.
    if (!authorization) return _real_confirmation_response_locked(refused->message);
    const gateway::Outcome grant = _authorize_real_auto_locked(*authorization);
    if (!grant.accepted) return _real_confirmation_response_locked(grant.message);
  }
  gateway::Outcome execution;
  try {
    execution = mt5->execution_status();
  } catch (const std::exception& failure) {
    execution = {false, failure.what()};
  }
  if (auto refused = AutoGuards::terminal(execution)) return blocked(AutoState::mt5_blocked, *refused);

  auto_mode_.auto_trade = true;
  memory_.watch_list.refresh(_eligible_auto_symbols_locked());
  memory_.watch_list.rewind();
  memory_.auto_next_due = 0.0;
  warm_up = mt5->simulator_warm_up(memory_.watch_list.candidates());

  const auto paused = [&](AutoState state, const GuardRefusal& refusal) {
    _set_auto_status(state, refusal.message);
    return _auto_toggle_reply_locked(true, refusal.message);
  };
  const auto open = read_fact([&] { return _open_position_count_locked(*mt5); });
  if (auto refused =
          guards.global_positions(open, _effective_max_positions_locked(), CheckMoment::before_sizing))
    return paused(AutoState::position_limit, *refused);
  if (auto refused = guards.daily_risk(_risk_guard_locked())) return paused(AutoState::risk_paused, *refused);

  const std::string message = std::string(mode == AccountMode::real ? "AUTO REEL SECURISE" : "AUTO TRADE") +
                              " actif - " + std::to_string(memory_.watch_list.candidates().size()) +
                              " marches surveilles";
  _set_auto_status(AutoState::monitoring, message, {.operational = true});
  return _auto_toggle_reply_locked(true, message);
}

}  // namespace kelvoran_trading::app
