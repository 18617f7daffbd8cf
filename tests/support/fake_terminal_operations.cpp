// The operations of the fake: answers from the books, after the scripted faults.
#include <algorithm>
#include <chrono>

#include "support/fake_terminal.hpp"

namespace kelvoran_trading::testing {

using terminal::Deal;
using terminal::HistoryOrder;
using terminal::Position;

namespace {

// Answers terminal calls under the recursive mutex. Calls that keep their arguments store them
// first, then `enter` counts the call and applies a scripted fault, so even a failing call leaves
// its request behind. Scripted answers come next where an operation has them, and the books last.
// `order_send` hands over to `execute` when the send should change the books, and this helper
// decides whether a queued result counts as accepted for that purpose.
bool accepted_send_code(const std::optional<terminal::SendResult>& result) {
  if (!result || !result->retcode) {
    return false;
  }
  const int code = *result->retcode;
  return code == terminal::TRADE_RETCODE_DONE || code == terminal::TRADE_RETCODE_PLACED ||
         code == terminal::TRADE_RETCODE_DONE_PARTIAL;
}

}  // namespace

bool FakeTerminal::initialize(const terminal::InitializeRequest& request) {
  std::lock_guard lock(mutex_);
  initialize_requests_.push_back(request);
  const bool login = request.login.has_value();
  // `enter` has to stand first: short-circuiting would otherwise skip the count and leave a queued
  // fault for a later call. With no session open, only a request carrying a login gets through.
  if (enter(FakeOperation::initialize) || !initialize_result_ || (!login && !session_open_)) {
    // A refused attempt also drops an earlier attachment, whereas a thrown failure leaves it as it
    // was.
    attached_ = false;
    return false;
  }
  if (login) session_open_ = true;
  attached_ = true;
  return true;
}

void FakeTerminal::shutdown() {
  std::lock_guard lock(mutex_);
  // The answer is ignored, so an absent fault changes nothing here; a failure throws before
  // `attached_` is cleared.
  enter(FakeOperation::shutdown);
  attached_ = false;
}

terminal::TerminalError FakeTerminal::last_error() {
  std::lock_guard lock(mutex_);
  // An absent fault has no effect, as this call has no absent answer. The operations here never
  // write `last_error_`; it holds what the test set.
  enter(FakeOperation::last_error);
  return last_error_;
}

std::optional<terminal::AccountInfo> FakeTerminal::account_info() {
  std::lock_guard lock(mutex_);
  if (enter(FakeOperation::account_info)) {
    return std::nullopt;
  }
  // The stored account is itself optional, so an empty one answers absent without any fault.
  return account_;
}

std::optional<terminal::TerminalInfo> FakeTerminal::terminal_info() {
  std::lock_guard lock(mutex_);
  if (enter(FakeOperation::terminal_info)) {
    return std::nullopt;
  }
  return terminal_;
}

std::optional<std::vector<terminal::SymbolEntry>> FakeTerminal::symbols_get() {
  std::lock_guard lock(mutex_);
  if (enter(FakeOperation::symbols_get)) {
    return std::nullopt;
  }
  return symbols_;
}

bool FakeTerminal::symbol_select(const std::string& name, terminal::SymbolVisibility visibility) {
  std::lock_guard lock(mutex_);
  // Names are kept for showing and hiding alike, and also when the call then fails or the symbol
  // is unknown.
  selected_.push_back(name);
  if (enter(FakeOperation::symbol_select)) {
    return false;
  }
  const auto entry = std::find_if(symbols_.begin(), symbols_.end(),
                                  [&](const auto& symbol) { return symbol.name == name; });
  if (entry == symbols_.end()) {
    return false;
  }
  // Hiding succeeds too: the result tells whether the symbol is in the catalogue, not whether it
  // is now visible.
  entry->visible = visibility == terminal::SymbolVisibility::shown;
  return true;
}

std::optional<terminal::SymbolInfo> FakeTerminal::symbol_info(const std::string& name) {
  std::lock_guard lock(mutex_);
  if (enter(FakeOperation::symbol_info)) {
    return std::nullopt;
  }
  // `find` is used because `operator[]` would insert an empty record for an unknown symbol.
  const auto found = symbol_infos_.find(name);
  if (found == symbol_infos_.end()) {
    return std::nullopt;
  }
  return found->second;
}

std::optional<terminal::Tick> FakeTerminal::symbol_info_tick(const std::string& name) {
  std::lock_guard lock(mutex_);
  if (enter(FakeOperation::symbol_info_tick)) {
    return std::nullopt;
  }
  // Only the stored ticks are consulted; a symbol's place in the catalogue or its visibility plays
  // no part.
  const auto found = ticks_.find(name);
  if (found == ticks_.end()) {
    return std::nullopt;
  }
  return found->second;
}

std::optional<std::vector<terminal::RateRow>> FakeTerminal::copy_rates_from_pos(
    const std::string& symbol, int timeframe, int start, int count) {
  std::lock_guard lock(mutex_);
  rates_queries_.push_back({symbol, timeframe, start, count});
  if (enter(FakeOperation::copy_rates_from_pos)) {
    return std::nullopt;
  }
  const auto found = rates_.find({symbol, timeframe});
  // Unknown series and invalid arguments answer absent, while a start beyond the oldest bar
  // answers an empty list below.
  if (found == rates_.end() || start < 0 || count <= 0) {
    return std::nullopt;
  }
  const auto& rows = found->second;
  const auto size = static_cast<long>(rows.size());
  // `start` counts back from the newest row, and `end` is one past the last row returned. With 10
  // rows, start 0 and count 3 give rows 7 to 9; start 8 and count 5 give end 2, begin clamped to
  // 0, and so only rows 0 and 1.
  const long end = size - start;
  if (end <= 0) {
    return std::vector<terminal::RateRow>{};
  }
  const long begin = std::max(0L, end - count);
  return std::vector<terminal::RateRow>(rows.begin() + begin, rows.begin() + end);
}

std::optional<std::vector<Position>> FakeTerminal::positions_get(
    const terminal::PositionFilter& filter) {
  std::lock_guard lock(mutex_);
  // A faulted call returns or throws before the script is touched, so its next entry waits for a
  // later call.
  if (enter(FakeOperation::positions_get)) {
    return std::nullopt;
  }
  const std::vector<Position>* listed = &positions_;
  // Declared outside the branch because `listed` may point into it until the loop below ends.
  std::optional<std::vector<Position>> scripted;
  if (!queued_positions_.empty()) {
    auto next = std::move(queued_positions_.front());
    queued_positions_.pop_front();
    if (!next.from_books) {
      if (!next.list) {
        return std::nullopt;
      }
      scripted = std::move(next.list);
      listed = &*scripted;
    }
  }
  std::vector<Position> answer;
  for (const auto& position : *listed) {
    // Both conditions must hold when both are given, and an empty filter lists everything. No
    // match gives an empty list, not an absent answer.
    if (filter.symbol && position.symbol != *filter.symbol) {
      continue;
    }
    if (filter.ticket && position.ticket != *filter.ticket) {
      continue;
    }
    answer.push_back(position);
  }
  return answer;
}

std::optional<std::vector<Deal>> FakeTerminal::history_deals_get(platform::UtcTime from,
                                                                 platform::UtcTime to) {
  std::lock_guard lock(mutex_);
  deal_range_queries_.push_back({from, to});
  if (enter(FakeOperation::history_deals_get)) {
    return std::nullopt;
  }
  // Deal times are compared in whole seconds, both ends included. Flooring widens the start: from
  // 100.9 s becomes 100, so a deal at 100 is kept. A `to` of 200.9 s becomes 200 and still
  // includes a deal at 200.
  const auto from_seconds =
      std::chrono::floor<std::chrono::seconds>(from).time_since_epoch().count();
  const auto to_seconds = std::chrono::floor<std::chrono::seconds>(to).time_since_epoch().count();
  std::vector<Deal> answer;
  for (const auto& deal : deals_) {
    // A deal without a time is kept: the caller decides what a missing time means.
    if (!deal.time || (*deal.time >= from_seconds && *deal.time <= to_seconds)) {
      answer.push_back(deal);
    }
  }
  return answer;
}

std::optional<std::vector<Deal>> FakeTerminal::history_deals_get_for_position(
    std::uint64_t position) {
  std::lock_guard lock(mutex_);
  if (enter(FakeOperation::history_deals_get_for_position)) {
    return std::nullopt;
  }
  std::vector<Deal> answer;
  for (const auto& deal : deals_) {
    if (deal.position_id == position) {
      answer.push_back(deal);
    }
  }
  return answer;
}

bool FakeTerminal::supports_history_orders() const {
  // Asking about support is neither counted nor subject to faults.
  std::lock_guard lock(mutex_);
  return supports_history_orders_;
}

std::optional<std::vector<HistoryOrder>> FakeTerminal::history_orders_get(std::uint64_t position) {
  std::lock_guard lock(mutex_);
  if (enter(FakeOperation::history_orders_get)) {
    return std::nullopt;
  }
  std::vector<HistoryOrder> answer;
  for (const auto& order : orders_) {
    if (order.position_id == position) {
      answer.push_back(order);
    }
  }
  return answer;
}

bool FakeTerminal::supports_order_calc_profit() const {
  std::lock_guard lock(mutex_);
  return supports_order_calc_profit_;
}

std::optional<double> FakeTerminal::order_calc_profit(int order_type, const std::string& symbol,
                                                      double volume, double price_open,
                                                      double price_close) {
  std::lock_guard lock(mutex_);
  if (enter(FakeOperation::order_calc_profit)) {
    return std::nullopt;
  }
  if (calc_profit_) {
    // Runs with the mutex held; since it is recursive, the function may call the fake again on the
    // same thread.
    return calc_profit_(order_type, symbol, volume, price_open, price_close);
  }
  double contract_size = 1.0;
  if (const auto found = symbol_infos_.find(symbol); found != symbol_infos_.end()) {
    contract_size = found->second.trade_contract_size.value_or(1.0);
  }
  // Any type other than a plain buy counts as a sell. Selling 0.10 at 1.1050 and closing at 1.1000
  // with contract size 100000 gives -1 x -0.0050 x 0.10 x 100000 = 50.
  const double direction = order_type == terminal::ORDER_TYPE_BUY ? 1.0 : -1.0;
  return direction * (price_close - price_open) * volume * contract_size;
}

std::optional<terminal::CheckResult> FakeTerminal::order_check(
    const terminal::TradeRequest& request) {
  std::lock_guard lock(mutex_);
  checked_.push_back(request);
  if (enter(FakeOperation::order_check)) {
    return std::nullopt;
  }
  // A queued absent answer is used up like any other and returned as it is.
  if (!queued_checks_.empty()) {
    auto result = queued_checks_.front();
    queued_checks_.pop_front();
    return result;
  }
  terminal::CheckResult result;
  result.retcode = terminal::TRADE_RETCODE_CHECK_OK;
  result.comment = "Done";
  // Without an account the money fields keep their defaults; the check still passes, since the
  // request is not examined.
  if (account_) {
    result.balance = account_->balance;
    result.equity = account_->equity;
    result.margin_free = account_->margin_free;
  }
  return result;
}

std::optional<terminal::SendResult> FakeTerminal::order_send(const terminal::TradeRequest& request) {
  std::lock_guard lock(mutex_);
  sent_.push_back(request);
  if (enter(FakeOperation::order_send)) {
    return std::nullopt;
  }
  if (!queued_sends_.empty()) {
    auto result = queued_sends_.front();
    queued_sends_.pop_front();
    // The result of `execute` is dropped and the caller gets the queued one, so its tickets need
    // not match the books: a queued order 7 may stand beside a booked order 100000. With a handler
    // installed, a queued result leaves the books alone.
    if (accepted_send_code(result) && send_effects_ == SendEffects::applied && !send_handler_) {
      execute(request);
    }
    return result;
  }
  if (send_handler_) {
    // The handler takes over fully, so `send_effects_` is not looked at; changes to the books are
    // up to the handler.
    return send_handler_(request);
  }
  if (send_effects_ == SendEffects::none) {
    terminal::SendResult result;
    result.retcode = terminal::TRADE_RETCODE_DONE;
    result.comment = "Request executed";
    // Tickets still advance though nothing is booked, so successive sends answer different
    // numbers.
    result.order = next_ticket_++;
    result.deal = next_ticket_++;
    result.volume = request.volume;
    result.price = request.price;
    return result;
  }
  return execute(request);
}

}  // namespace kelvoran_trading::testing
