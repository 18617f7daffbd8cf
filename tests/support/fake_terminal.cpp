/*
 * Keeps the scripted state of a fake terminal: its books, its queued answers, its faults and the
 * record of calls made to it. Tests write that state through the setters and queues and read it
 * back as copies, each under the one recursive mutex. enter is the gate for a counted operation:
 * it adds to the count, picks the fault due for this call and either throws or says whether to
 * answer absent. Faults queued by fail_next are used up first, then the lasting one from set_fault
 * applies.
 */
#include "support/fake_terminal.hpp"

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace kelvoran_trading::testing {

using terminal::CheckResult;
using terminal::Deal;
using terminal::HistoryOrder;
using terminal::Position;
using terminal::SendResult;
using terminal::TradeRequest;

namespace {

// Gives the text used in the message of an injected failure. The switch has no default, so a
// compiler with enum warnings on can point out an operation added without a name; the final return
// covers values outside the enumeration.
const char* operation_name(FakeOperation operation) {
  switch (operation) {
    case FakeOperation::initialize: return "initialize";
    case FakeOperation::shutdown: return "shutdown";
    case FakeOperation::last_error: return "last_error";
    case FakeOperation::account_info: return "account_info";
    case FakeOperation::terminal_info: return "terminal_info";
    case FakeOperation::symbols_get: return "symbols_get";
    case FakeOperation::symbol_select: return "symbol_select";
    case FakeOperation::symbol_info: return "symbol_info";
    case FakeOperation::symbol_info_tick: return "symbol_info_tick";
    case FakeOperation::copy_rates_from_pos: return "copy_rates_from_pos";
    case FakeOperation::positions_get: return "positions_get";
    case FakeOperation::history_deals_get: return "history_deals_get";
    case FakeOperation::history_deals_get_for_position: return "history_deals_get_for_position";
    case FakeOperation::history_orders_get: return "history_orders_get";
    case FakeOperation::order_calc_profit: return "order_calc_profit";
    case FakeOperation::order_check: return "order_check";
    case FakeOperation::order_send: return "order_send";
  }
  return "unknown";
}

}  // namespace

// The figures agree with each other: with no credit, profit or margin in use, equity and free
// margin both equal the balance of 10000. A test that changes one of them should change the others
// to match.
terminal::AccountInfo demo_account() {
  terminal::AccountInfo account;
  account.login = 1;
  account.server = "Fake-Demo";
  account.company = "Fake";
  account.currency = "USD";
  account.balance = 10000.0;
  account.credit = 0.0;
  account.profit = 0.0;
  account.equity = 10000.0;
  account.margin = 0.0;
  account.margin_free = 10000.0;
  account.margin_level = 0.0;
  account.leverage = 500;
  account.trade_mode = terminal::ACCOUNT_TRADE_MODE_DEMO;
  account.trade_allowed = true;
  account.trade_expert = true;
  return account;
}

FakeTerminal::FakeTerminal(std::shared_ptr<platform::Clock> clock) : clock_(std::move(clock)) {
  // Account and terminal flags are both present from the start, connected and with trading
  // allowed, so a test only scripts what it wants to differ.
  account_ = demo_account();
  terminal::TerminalInfo info;
  info.name = "FakeTerminal";
  info.connected = true;
  info.trade_allowed = true;
  info.tradeapi_disabled = false;
  terminal_ = info;
}

// ---- Scripting ----

void FakeTerminal::set_initialize_result(bool attached) {
  std::lock_guard lock(mutex_);
  initialize_result_ = attached;
}

void FakeTerminal::set_session_open(bool open) {
  std::lock_guard lock(mutex_);
  session_open_ = open;
}

void FakeTerminal::set_last_error(terminal::TerminalError error) {
  std::lock_guard lock(mutex_);
  last_error_ = std::move(error);
}

void FakeTerminal::set_link_state(std::optional<terminal::LinkState> state) {
  std::lock_guard lock(mutex_);
  link_state_ = std::move(state);
}

std::optional<terminal::LinkState> FakeTerminal::link_state() {
  // Does not go through enter, so reading the link state is neither counted nor subject to faults.
  std::lock_guard lock(mutex_);
  return link_state_;
}

void FakeTerminal::set_account(std::optional<terminal::AccountInfo> account) {
  // Passing std::nullopt empties the stored account, which is not the same as an account filled
  // with zeros.
  std::lock_guard lock(mutex_);
  account_ = std::move(account);
}

void FakeTerminal::set_terminal(std::optional<terminal::TerminalInfo> info) {
  std::lock_guard lock(mutex_);
  terminal_ = std::move(info);
}

void FakeTerminal::set_symbols(std::vector<terminal::SymbolEntry> symbols) {
  // Only the catalogue is replaced: records in symbol_infos_ stay, including those of names no
  // longer listed.
  std::lock_guard lock(mutex_);
  symbols_ = std::move(symbols);
}

void FakeTerminal::set_symbol_info(terminal::SymbolInfo info) {
  std::lock_guard lock(mutex_);
  // Checked before the record is moved away below, as the name is still needed. A symbol already
  // listed keeps its place and its catalogue visibility, even if the new record's visible flag
  // differs; a new one without that flag is listed as visible.
  const bool listed = std::any_of(symbols_.begin(), symbols_.end(),
                                  [&](const auto& entry) { return entry.name == info.name; });
  if (!listed) {
    symbols_.push_back({info.name, info.visible.value_or(true)});
  }
  symbol_infos_[info.name] = std::move(info);
}

void FakeTerminal::set_tick(const std::string& symbol, terminal::Tick tick) {
  // Unlike set_symbol_info, this does not add the symbol to the catalogue.
  std::lock_guard lock(mutex_);
  ticks_[symbol] = tick;
}

void FakeTerminal::set_rates(const std::string& symbol, int timeframe,
                             std::vector<terminal::RateRow> rows) {
  std::lock_guard lock(mutex_);
  // Keyed by symbol and timeframe together, so setting one timeframe leaves the symbol's other
  // bars as they were.
  rates_[{symbol, timeframe}] = std::move(rows);
}

void FakeTerminal::set_positions(std::vector<Position> positions) {
  std::lock_guard lock(mutex_);
  positions_ = std::move(positions);
}

void FakeTerminal::add_position(Position position) {
  std::lock_guard lock(mutex_);
  positions_.push_back(std::move(position));
}

void FakeTerminal::remove_position(std::uint64_t ticket) {
  std::lock_guard lock(mutex_);
  // Removes the position without recording a deal, and does nothing when the ticket is unknown. A
  // test that wants a close to show in the history must add the deal itself.
  std::erase_if(positions_, [&](const Position& position) { return position.ticket == ticket; });
}

void FakeTerminal::set_deals(std::vector<Deal> deals) {
  std::lock_guard lock(mutex_);
  deals_ = std::move(deals);
}

void FakeTerminal::add_deal(Deal deal) {
  std::lock_guard lock(mutex_);
  deals_.push_back(std::move(deal));
}

void FakeTerminal::set_history_orders(std::vector<HistoryOrder> orders) {
  std::lock_guard lock(mutex_);
  orders_ = std::move(orders);
}

void FakeTerminal::add_history_order(HistoryOrder order) {
  std::lock_guard lock(mutex_);
  orders_.push_back(std::move(order));
}

void FakeTerminal::set_supports_history_orders(bool supported) {
  std::lock_guard lock(mutex_);
  supports_history_orders_ = supported;
}

void FakeTerminal::set_supports_order_calc_profit(bool supported) {
  std::lock_guard lock(mutex_);
  supports_order_calc_profit_ = supported;
}

void FakeTerminal::set_calc_profit(
    std::function<std::optional<double>(int, const std::string&, double, double, double)> answer) {
  std::lock_guard lock(mutex_);
  calc_profit_ = std::move(answer);
}

void FakeTerminal::set_fault(FakeOperation operation, FakeFault fault) {
  std::lock_guard lock(mutex_);
  // Storing FakeFault::none is how a lasting fault is lifted, since enter then finds none and lets
  // the call proceed.
  permanent_faults_[operation] = fault;
}

void FakeTerminal::fail_next(FakeOperation operation, FakeFault fault, int count) {
  std::lock_guard lock(mutex_);
  // Faults are appended, so calls to this method add up: two absent then one failure makes the
  // next three calls answer absent, answer absent and throw. Queuing none lets a single call
  // through a lasting fault. A count of zero or less adds nothing.
  for (int index = 0; index < count; ++index) {
    next_faults_[operation].push_back(fault);
  }
}

void FakeTerminal::queue_check_result(std::optional<CheckResult> result) {
  std::lock_guard lock(mutex_);
  // A queued std::nullopt is an answer in its own right and takes a place in the queue; it differs
  // from an empty queue, which leaves the default behaviour in charge.
  queued_checks_.push_back(std::move(result));
}

void FakeTerminal::queue_send_result(std::optional<SendResult> result) {
  std::lock_guard lock(mutex_);
  queued_sends_.push_back(std::move(result));
}

void FakeTerminal::queue_positions(std::optional<std::vector<Position>> answer) {
  std::lock_guard lock(mutex_);
  // The flag false marks a fixed answer, so an absent list here means "answer absent". In the
  // entries made by queue_positions_from_books the flag is true and the empty list carries no
  // meaning.
  queued_positions_.push_back({false, std::move(answer)});
}

void FakeTerminal::queue_positions_from_books(int count) {
  std::lock_guard lock(mutex_);
  for (int index = 0; index < count; ++index) queued_positions_.push_back({true, std::nullopt});
}

void FakeTerminal::set_send_effects(SendEffects effects) {
  std::lock_guard lock(mutex_);
  // Stays in force for later sends until it is set again; it is not used up by one call.
  send_effects_ = effects;
}

void FakeTerminal::set_send_handler(
    std::function<std::optional<SendResult>(const TradeRequest&)> handler) {
  std::lock_guard lock(mutex_);
  send_handler_ = std::move(handler);
}

// ---- Observation ----

int FakeTerminal::calls(FakeOperation operation) const {
  std::lock_guard lock(mutex_);
  // An operation never called has no entry and counts as 0. Calls that were made to fail are
  // included, because enter counts before it throws.
  const auto found = calls_.find(operation);
  return found == calls_.end() ? 0 : found->second;
}

std::vector<TradeRequest> FakeTerminal::checked_requests() const {
  // Returned by value, so the caller's copy stays fixed while other threads go on adding requests.
  std::lock_guard lock(mutex_);
  return checked_;
}

std::vector<TradeRequest> FakeTerminal::sent_requests() const {
  std::lock_guard lock(mutex_);
  return sent_;
}

std::vector<RatesQuery> FakeTerminal::rates_queries() const {
  std::lock_guard lock(mutex_);
  return rates_queries_;
}

std::vector<DealRangeQuery> FakeTerminal::deal_range_queries() const {
  std::lock_guard lock(mutex_);
  return deal_range_queries_;
}

std::vector<std::string> FakeTerminal::selected_symbols() const {
  std::lock_guard lock(mutex_);
  return selected_;
}

std::vector<terminal::InitializeRequest> FakeTerminal::initialize_requests() const {
  std::lock_guard lock(mutex_);
  return initialize_requests_;
}

bool FakeTerminal::attached() const {
  std::lock_guard lock(mutex_);
  return attached_;
}

std::vector<Position> FakeTerminal::positions() const {
  // A snapshot of the books themselves; answers scripted with queue_positions do not appear in it.
  std::lock_guard lock(mutex_);
  return positions_;
}

std::vector<Deal> FakeTerminal::deals() const {
  std::lock_guard lock(mutex_);
  return deals_;
}

std::vector<HistoryOrder> FakeTerminal::history_orders() const {
  std::lock_guard lock(mutex_);
  return orders_;
}

// ---- Faults ----

bool FakeTerminal::enter(FakeOperation operation) {
  // Takes no lock itself, so the caller must already hold mutex_. Counting comes first so that
  // absent and failing calls are counted as well.
  ++calls_[operation];
  FakeFault fault = FakeFault::none;
  auto& queued = next_faults_[operation];
  if (!queued.empty()) {
    // Taken off the queue before the throw below, so a failing call uses up its own fault and a
    // retry sees the next one. The lasting fault is looked at only when this queue is empty.
    fault = queued.front();
    queued.pop_front();
  } else if (const auto found = permanent_faults_.find(operation); found != permanent_faults_.end()) {
    fault = found->second;
  }
  if (fault == FakeFault::failure) {
    // Naming the operation tells an injected failure from a real one in a test log, for example
    // "injected terminal failure: order_send".
    throw std::runtime_error(std::string("injected terminal failure: ") + operation_name(operation));
  }
  // True tells the caller to give its absent answer; false, for none, lets it go on to its normal
  // answer.
  return fault == FakeFault::absent;
}

std::int64_t FakeTerminal::now_milliseconds() const {
  // The clock is optional, and without one every time is 0, which keeps such tests independent of
  // the real time.
  if (!clock_) {
    return 0;
  }
  // The cast drops any fraction of a millisecond: 1.9996 s after the epoch gives 1999.
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             clock_->utc_now().time_since_epoch())
      .count();
}

}  // namespace kelvoran_trading::testing
