// The simulated broker's control interface: the switches, the terminal user's own orders and what
// the simulator shows of itself.
#include <algorithm>

#include "terminal/simulator/simulated_broker.hpp"

namespace kelvoran_trading::terminal::simulator {

namespace {

// The mode the terminal's own order window picks: what the symbol allows, immediate-or-cancel first.
int filling_for(const SymbolSpec& spec) {
  // With both bits set this one wins; with neither, the function falls through to the return mode.
  if ((spec.filling_mode & SYMBOL_FILLING_IOC) != 0) return ORDER_FILLING_IOC;
  if ((spec.filling_mode & SYMBOL_FILLING_FOK) != 0) return ORDER_FILLING_FOK;
  return ORDER_FILLING_RETURN;
}

// The zero order and deal tickets tell the caller that nothing was booked.
SendResult refused(int retcode) {
  SendResult result;
  result.retcode = retcode;
  result.comment = retcode_comment(retcode);
  result.order = 0;
  result.deal = 0;
  return result;
}

}  // namespace

// Filled under one lock, so the switches and account flags belong to the same moment. An unknown
// account gives an absent overview, even though part of the content does not depend on it.
std::optional<SimulatorOverview> SimulatedBroker::overview(const AccountKey& key) {
  std::lock_guard lock(mutex_);
  const Account* account = find_account_locked(key);
  if (account == nullptr) return std::nullopt;
  SimulatorOverview overview;
  overview.seed = state_.seed;
  overview.origin = state_.origin;
  overview.servers = servers();
  overview.settings = {settings_.seed,
                       settings_.starting_balance,
                       settings_.leverage,
                       settings_.commission_per_lot,
                       settings_.execution_delay_ms,
                       settings_.real_mode_server};
  overview.terminal_trade_allowed = terminal_trade_allowed_;
  overview.tradeapi_disabled = tradeapi_disabled_;
  overview.login = account->key.login;
  overview.server = account->key.server;
  overview.account_trade_allowed = account->trade_allowed;
  overview.account_trade_expert = account->trade_expert;
  return overview;
}

// The terminal's flags live with the running terminal, not in the state: a restart switches Algo
// Trading back on, as a terminal started afresh does. The account's flags are the broker's and last.
bool SimulatedBroker::set_switch(const AccountKey& key, SimulatorSwitch which, bool on) {
  std::lock_guard lock(mutex_);
  // The two terminal switches return before the account lookup, so they accept any key, even an
  // empty one, and write nothing to the state files. The account switches go on to the lookup and
  // give false when the account is unknown.
  switch (which) {
    case SimulatorSwitch::terminal_trade_allowed:
      terminal_trade_allowed_ = on;
      return true;
    case SimulatorSwitch::tradeapi_disabled:
      tradeapi_disabled_ = on;
      return true;
    case SimulatorSwitch::account_trade_allowed:
    case SimulatorSwitch::account_trade_expert:
      break;
  }
  Account* account = find_account_locked(key);
  if (account == nullptr) return false;
  (which == SimulatorSwitch::account_trade_allowed ? account->trade_allowed : account->trade_expert) = on;
  // The account's flags are part of the saved state, so the change is written before success is
  // reported.
  save_locked();
  return true;
}

// Turns the user's order into an ordinary trade request and runs it through `execute_locked`,
// marked as coming from the terminal user. An absent result means the account is unknown; a
// refused order still gives a result.
std::optional<SendResult> SimulatedBroker::open_as_user(const AccountKey& key, const UserOrder& order) {
  std::lock_guard lock(mutex_);
  // Read once, so that the catch-up and the execution share the same instant. The catch-up comes
  // first, so the order meets books that are already up to date.
  const auto at = now();
  process_until_locked(at);
  Account* account = find_account_locked(key);
  if (account == nullptr) return std::nullopt;
  TradeRequest request;
  request.action = TRADE_ACTION_DEAL;
  request.symbol = order.symbol;
  request.volume = order.volume;
  request.type = order.type;
  request.sl = order.sl;
  request.tp = order.tp;
  request.magic = 0;
  request.type_time = ORDER_TIME_GTC;
  // For a symbol the market does not know, the filling mode stays unset and the request still goes
  // on, leaving the answer to `execute_locked`.
  if (const SymbolSpec* spec = market_->find(order.symbol)) request.type_filling = filling_for(*spec);
  return execute_locked(*account, request, at, RequestOrigin::terminal_user);
}

// Without a volume the whole position is closed: one of 0.5 lots sends 0.5, while a given 0.2 asks
// for a partial close.
std::optional<SendResult> SimulatedBroker::close_as_user(const AccountKey& key, std::uint64_t ticket,
                                                         std::optional<double> volume) {
  std::lock_guard lock(mutex_);
  const auto at = now();
  process_until_locked(at);
  Account* account = find_account_locked(key);
  if (account == nullptr) return std::nullopt;
  // Searched only after the catch-up, which can itself close positions. A ticket that is gone by
  // then, or never existed, gets the position-closed refusal.
  const auto position = std::find_if(account->positions.begin(), account->positions.end(),
                                     [ticket](const OpenPosition& open) { return open.ticket == ticket; });
  if (position == account->positions.end()) return refused(TRADE_RETCODE_POSITION_CLOSED);
  TradeRequest request;
  request.action = TRADE_ACTION_DEAL;
  request.symbol = position->symbol;
  request.volume = volume.value_or(position->volume);
  // A position is closed by a deal of the opposite side, so a buy needs a sell. The ticket set
  // below marks the request as a close of that position.
  request.type = position->side == TradeSide::buy ? ORDER_TYPE_SELL : ORDER_TYPE_BUY;
  request.position = ticket;
  request.magic = 0;
  request.type_time = ORDER_TIME_GTC;
  if (const SymbolSpec* spec = market_->find(position->symbol)) request.type_filling = filling_for(*spec);
  return execute_locked(*account, request, at, RequestOrigin::terminal_user);
}

void SimulatedBroker::set_terminal_trade_allowed(bool allowed) {
  // The empty key is enough, since terminal switches never look up an account.
  set_switch({}, SimulatorSwitch::terminal_trade_allowed, allowed);
}

void SimulatedBroker::set_tradeapi_disabled(bool disabled) {
  set_switch({}, SimulatorSwitch::tradeapi_disabled, disabled);
}

bool SimulatedBroker::set_account_trade_allowed(bool allowed) {
  // The account is that of the running session; without one, nothing changes and the answer is
  // false. `set_switch` takes the mutex itself, so it must not be held here.
  const auto session = running_session();
  return session && set_switch(*session, SimulatorSwitch::account_trade_allowed, allowed);
}

bool SimulatedBroker::set_account_trade_expert(bool allowed) {
  const auto session = running_session();
  return session && set_switch(*session, SimulatorSwitch::account_trade_expert, allowed);
}

}  // namespace kelvoran_trading::terminal::simulator
