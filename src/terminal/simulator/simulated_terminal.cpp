/*
 * Turns each terminal call into a call on the shared broker and keeps the outcome as the handle's
 * last error. A data or trading call copies the session under the handle's mutex, asks the broker
 * with that mutex released, then takes the mutex again to record success or failure. Until
 * `initialize` has attached an account, such calls stop at `session()` and never reach the broker.
 * Threads sharing a handle also share its last error, so it describes whichever call recorded its
 * outcome last.
 */
#include "terminal/simulator/simulated_terminal.hpp"

#include "terminal/terminal_factory.hpp"

namespace kelvoran_trading::terminal::simulator {

namespace {

const TerminalError NOT_CONNECTED{RES_E_INTERNAL_FAIL_CONNECT, "No IPC connection"};
const TerminalError SUCCESS{RES_S_OK, "Success"};
// Recorded both when `initialize` gets no login and the broker has no running session, and when
// the broker answers absent for the session's account.
const TerminalError NO_SESSION{RES_E_AUTH_FAILED, "aucun compte connecte au terminal simule"};

// The error of an unknown symbol; its text is built only when the symbol is unknown.
TerminalError symbol_not_found(const std::string& name) {
  return {RES_E_NOT_FOUND, "Symbol not found: " + name};
}

}  // namespace

// `broker_` stays null until `initialize` accepts a path and calls the source.
SimulatedTerminal::SimulatedTerminal(BrokerSource broker_source)
    : broker_source_(std::move(broker_source)) {}

// `broker` must not be null: the source stays empty here, and calling an empty `std::function`
// throws.
SimulatedTerminal::SimulatedTerminal(std::shared_ptr<SimulatedBroker> broker)
    : broker_(std::move(broker)) {}

// Takes the mutex, which is not recursive, so code already holding it assigns `last_error_`
// directly.
void SimulatedTerminal::set_error(const TerminalError& error) {
  std::lock_guard lock(mutex_);
  last_error_ = error;
}

template <typename Answer>
Answer SimulatedTerminal::answered(Answer answer, const TerminalError& failure) {
  set_error(answer ? SUCCESS : failure);
  return answer;
}

bool SimulatedTerminal::initialize(const InitializeRequest& request) {
  if (!is_simulator_path(request.path)) {
    // A refused path also detaches a handle that was attached before; its broker is kept for a
    // later `initialize`.
    std::lock_guard lock(mutex_);
    attached_ = false;
    last_error_ = {RES_E_INTERNAL_FAIL_INIT, "terminal introuvable: " + request.path};
    return false;
  }
  std::shared_ptr<SimulatedBroker> broker;
  {
    std::lock_guard lock(mutex_);
    // Done under the mutex so that two simultaneous first calls obtain one broker. If the source
    // throws, `broker_` stays null and the next call tries again.
    if (!broker_) broker_ = broker_source_();
    broker = broker_;
  }
  std::optional<AccountKey> account;
  TerminalError error = SUCCESS;
  if (request.login) {
    const LoginOutcome outcome =
        broker->login(*request.login, request.password, request.server.value_or(""));
    account = outcome.account;
    error = outcome.error;
  } else {
    account = broker->running_session();
    if (!account) error = NO_SESSION;
  }
  // A refused login detaches the handle even if it was attached before. `account_` then keeps its
  // old value, which `session()` does not hand out while `attached_` is false.
  std::lock_guard lock(mutex_);
  attached_ = account.has_value();
  if (account) account_ = *account;
  last_error_ = error;
  return attached_;
}

// Detaches this handle only. The broker keeps its running session, so a later `initialize` without
// a login can attach to it again.
void SimulatedTerminal::shutdown() {
  std::lock_guard lock(mutex_);
  attached_ = false;
  last_error_ = SUCCESS;
}

TerminalError SimulatedTerminal::last_error() {
  std::lock_guard lock(mutex_);
  return last_error_;
}

std::optional<SimulatedTerminal::Session> SimulatedTerminal::session() {
  std::lock_guard lock(mutex_);
  if (!attached_ || !broker_) {
    last_error_ = NOT_CONNECTED;
    return std::nullopt;
  }
  // The account is copied, so a call under way keeps its account if another thread initializes
  // again. The broker pointer is borrowed, so the handle must outlive the call.
  return Session{broker_.get(), account_};
}

std::optional<AccountInfo> SimulatedTerminal::account_info() {
  const auto current = session();
  if (!current) return std::nullopt;
  return answered(current->broker->account_info(current->account), NO_SESSION);
}

std::optional<TerminalInfo> SimulatedTerminal::terminal_info() {
  const auto current = session();
  if (!current) return std::nullopt;
  // The broker always returns a value here, so the failure argument is never recorded.
  return answered(std::optional<TerminalInfo>(current->broker->terminal_info()), SUCCESS);
}

std::optional<std::vector<SymbolEntry>> SimulatedTerminal::symbols_get() {
  const auto current = session();
  if (!current) return std::nullopt;
  return answered(std::optional(current->broker->symbols()), SUCCESS);
}

bool SimulatedTerminal::symbol_select(const std::string& name, SymbolVisibility visibility) {
  const auto current = session();
  if (!current) return false;
  const bool selected = current->broker->select_symbol(name, visibility);
  set_error(selected ? SUCCESS : symbol_not_found(name));
  return selected;
}

std::optional<SymbolInfo> SimulatedTerminal::symbol_info(const std::string& name) {
  const auto current = session();
  if (!current) return std::nullopt;
  auto info = current->broker->symbol_info(name);
  // Not passed through `answered`, whose failure argument would build the not-found text on every
  // successful call too.
  set_error(info ? SUCCESS : symbol_not_found(name));
  return info;
}

std::optional<Tick> SimulatedTerminal::symbol_info_tick(const std::string& name) {
  const auto current = session();
  if (!current) return std::nullopt;
  auto tick = current->broker->tick(name);
  set_error(tick ? SUCCESS : symbol_not_found(name));
  return tick;
}

std::optional<std::vector<RateRow>> SimulatedTerminal::copy_rates_from_pos(const std::string& symbol,
                                                                            int timeframe, int start,
                                                                            int count) {
  const auto current = session();
  if (!current) return std::nullopt;
  return answered(current->broker->rates(symbol, timeframe, start, count),
                  TerminalError{RES_E_INVALID_PARAMS, "Invalid params"});
}

// Requests one M1 bar per name and drops the answers, so a name answered absent does not stop the
// rest. Unattached, it still records `NOT_CONNECTED`.
void SimulatedTerminal::prepare_symbols(const std::vector<std::string>& names) {
  const auto current = session();
  if (!current) return;
  // Straight to the broker: the handle's last error stays the gateway's.
  for (const std::string& name : names) current->broker->rates(name, TIMEFRAME_M1, 0, 1);
}

std::optional<std::vector<Position>> SimulatedTerminal::positions_get(const PositionFilter& filter) {
  const auto current = session();
  if (!current) return std::nullopt;
  return answered(current->broker->positions(current->account, filter), NO_SESSION);
}

std::optional<std::vector<Deal>> SimulatedTerminal::history_deals_get(platform::UtcTime from,
                                                                      platform::UtcTime to) {
  const auto current = session();
  if (!current) return std::nullopt;
  return answered(current->broker->deals(current->account, from, to), NO_SESSION);
}

std::optional<std::vector<Deal>> SimulatedTerminal::history_deals_get_for_position(
    std::uint64_t position) {
  const auto current = session();
  if (!current) return std::nullopt;
  return answered(current->broker->deals_of_position(current->account, position), NO_SESSION);
}

std::optional<std::vector<HistoryOrder>> SimulatedTerminal::history_orders_get(
    std::uint64_t position) {
  const auto current = session();
  if (!current) return std::nullopt;
  return answered(current->broker->orders_of_position(current->account, position), NO_SESSION);
}

// The account is not passed on, so it cannot affect the result, yet the handle must still be
// attached.
std::optional<double> SimulatedTerminal::order_calc_profit(int order_type, const std::string& symbol,
                                                           double volume, double price_open,
                                                           double price_close) {
  const auto current = session();
  if (!current) return std::nullopt;
  return answered(current->broker->calc_profit(order_type, symbol, volume, price_open, price_close),
                  TerminalError{RES_E_INVALID_PARAMS, "Invalid params"});
}

std::optional<CheckResult> SimulatedTerminal::order_check(const TradeRequest& request) {
  const auto current = session();
  if (!current) return std::nullopt;
  return answered(current->broker->check(current->account, request), NO_SESSION);
}

// `SUCCESS` says only that the broker answered; the caller must read the returned result to learn
// what became of the request.
std::optional<SendResult> SimulatedTerminal::order_send(const TradeRequest& request) {
  const auto current = session();
  if (!current) return std::nullopt;
  return answered(current->broker->send(current->account, request), NO_SESSION);
}

}  // namespace kelvoran_trading::terminal::simulator
