/*
 * Every `Terminal` call passes through a fault decision before it reaches `inner_`. Most go
 * through `absent_call`, which draws from the shared `FaultStream` and either leaves an error for
 * `last_error` or lets the call through; `order_send` draws for itself, because some of its faults
 * must still execute the order. The stream holds what has to outlive one decorator: the call
 * index, the fault log, the observer and the positions still hidden from listings. An order hidden
 * by `order_send` is filtered out later by `positions_get`, which also counts its remaining
 * listings down.
 */
#include "support/faulty_terminal.hpp"

#include <algorithm>

#include "support/seeded_draw.hpp"

namespace kelvoran_trading::testing {

namespace {

using terminal::TradeRequest;

// A deal that names no position opens one; a deal that names a position acts on an existing
// ticket, so there is no new listing to delay.
bool opening_deal(const TradeRequest& request) {
  return request.action == terminal::TRADE_ACTION_DEAL && !request.position;
}

// With a unit draw in [0, 1), a slow call lasts from 0.1 s to just under 1.5 s.
constexpr double SLOW_MIN_SECONDS = 0.1;
constexpr double SLOW_SPREAD_SECONDS = 1.4;
constexpr int MOST_LISTINGS_HIDDEN = 6;

}  // namespace

const char* fault_kind_name(FaultKind kind) {
  switch (kind) {
    case FaultKind::absent:
      return "absent";
    case FaultKind::requote:
      return "requote_10004";
    case FaultKind::reject:
      return "reject_10006";
    case FaultKind::no_connection:
      return "no_connection_10031";
    case FaultKind::listed_late:
      return "listed_late";
    case FaultKind::slow:
      return "slow";
    case FaultKind::missing_tick:
      return "missing_tick";
    case FaultKind::positions_absent:
      return "positions_absent";
    case FaultKind::reply_lost:
      return "reply_lost";
  }
  return "?";
}

FaultStream::FaultStream(std::uint64_t seed, std::shared_ptr<platform::ManualClock> clock)
    : seed_(seed), clock_(std::move(clock)) {}

// A kind enters `counts_` only once it has been injected, so missing kinds simply add nothing.
std::uint64_t FaultStream::total_faults() const {
  std::uint64_t total = 0;
  for (const auto& [kind, count] : counts_) total += count;
  return total;
}

std::optional<FaultKind> FaultStream::draw(const char* operation, std::span<const FaultKind> allowed) {
  // The index is consumed even when the stream is calm or nothing is allowed, so changing the
  // intensity does not shift the draws of later calls.
  const std::uint64_t index = next_index_++;
  const std::uint64_t bits = split_mix(seed_ ^ split_mix(index));
  // Kept for the caller as well: `order_send` reads it through `detail()` right after its draw,
  // before another draw replaces it.
  detail_ = split_mix(bits);
  // The draw stays below 1, so intensity 1 faults whenever something is allowed. At intensity
  // 0.25, a draw of 0.30 leaves the call alone.
  if (intensity_ <= 0.0 || allowed.empty() || unit_draw(bits) >= intensity_) return std::nullopt;
  // Repeating a kind in `allowed` raises its odds. An opening deal has 9 entries with
  // `listed_late` at 6, 7 and 8, so a detail of 17 gives 17 % 9 = 8, a late listing.
  FaultKind kind = allowed[detail_ % allowed.size()];
  // A slow pick without a clock becomes no fault instead of a new pick, and it is neither counted
  // nor logged.
  if (kind == FaultKind::slow && !clock_) return std::nullopt;
  double seconds = 0.0;
  if (kind == FaultKind::slow) {
    // Mixed once more so that the duration does not follow from the kind picked; a unit draw of
    // 0.5 gives 0.8 s.
    seconds = SLOW_MIN_SECONDS + SLOW_SPREAD_SECONDS * unit_draw(split_mix(detail_));
    clock_->advance(seconds);
    slow_seconds_ += seconds;
  }
  ++counts_[kind];
  // The clock has already moved here, so a slow call is logged with the time at which its delay
  // ends.
  schedule_.push_back({index, operation, kind, clock_ ? clock_->utc_now() : platform::UtcTime{}, seconds});
  return kind;
}

FaultyTerminal::FaultyTerminal(std::shared_ptr<terminal::Terminal> inner, std::shared_ptr<FaultStream> stream)
    : inner_(std::move(inner)), stream_(std::move(stream)) {}

bool FaultyTerminal::absent_call(const char* operation, std::span<const FaultKind> allowed) {
  // Tested before the draw, so a severed decorator uses up no index of a stream that its successor
  // may share.
  if (severed_) {
    injected_error_ = terminal::TerminalError{terminal::RES_E_INTERNAL_FAIL_CONNECT, "No IPC connection"};
    return true;
  }
  const auto fault = stream_->draw(operation, allowed);
  if (fault && *fault != FaultKind::slow) {
    record_error(*fault);
    return true;
  }
  // Forgets the previous injected error, so that `last_error` asks the inner terminal again.
  injected_error_.reset();
  return false;
}

void FaultyTerminal::record_error(FaultKind kind) {
  switch (kind) {
    case FaultKind::absent:
      injected_error_ = terminal::TerminalError{terminal::RES_E_FAIL, "Terminal busy"};
      break;
    case FaultKind::reply_lost:  // what a link says once the request went out
      injected_error_ = terminal::TerminalError{terminal::REQUEST_REPLY_LOST, "reponse MT5 perdue: pas de reponse"};
      break;
    // `missing_tick` and `positions_absent` arrive here and read as a lost connection.
    default:
      injected_error_ = terminal::TerminalError{terminal::RES_E_INTERNAL_FAIL_CONNECT, "No IPC connection"};
      break;
  }
}

bool FaultyTerminal::initialize(const terminal::InitializeRequest& request) {
  if (absent_call("initialize")) return false;
  return inner_->initialize(request);
}

void FaultyTerminal::shutdown() {
  if (!severed_) inner_->shutdown();
}

terminal::TerminalError FaultyTerminal::last_error() {
  // An injected error hides the inner one until a later call gets past its fault decision; reading
  // it does not clear it.
  if (injected_error_) return *injected_error_;
  return inner_->last_error();
}

std::optional<terminal::AccountInfo> FaultyTerminal::account_info() {
  if (absent_call("account_info")) return std::nullopt;
  auto account = inner_->account_info();
  if (account && stream_->observer_) stream_->observer_->account_read(*account);
  return account;
}

std::optional<terminal::TerminalInfo> FaultyTerminal::terminal_info() {
  if (absent_call("terminal_info")) return std::nullopt;
  return inner_->terminal_info();
}

std::optional<std::vector<terminal::SymbolEntry>> FaultyTerminal::symbols_get() {
  if (absent_call("symbols_get")) return std::nullopt;
  return inner_->symbols_get();
}

bool FaultyTerminal::symbol_select(const std::string& name, terminal::SymbolVisibility visibility) {
  if (absent_call("symbol_select")) return false;
  return inner_->symbol_select(name, visibility);
}

std::optional<terminal::SymbolInfo> FaultyTerminal::symbol_info(const std::string& name) {
  if (absent_call("symbol_info")) return std::nullopt;
  return inner_->symbol_info(name);
}

std::optional<terminal::Tick> FaultyTerminal::symbol_info_tick(const std::string& name) {
  static constexpr FaultKind TICK_FAULTS[] = {FaultKind::missing_tick, FaultKind::slow};
  if (absent_call("symbol_info_tick", TICK_FAULTS)) return std::nullopt;
  return inner_->symbol_info_tick(name);
}

std::optional<std::vector<terminal::RateRow>> FaultyTerminal::copy_rates_from_pos(const std::string& symbol,
                                                                                  int timeframe, int start,
                                                                                  int count) {
  if (absent_call("copy_rates_from_pos")) return std::nullopt;
  return inner_->copy_rates_from_pos(symbol, timeframe, start, count);
}

std::optional<std::vector<terminal::Position>> FaultyTerminal::positions_get(
    const terminal::PositionFilter& filter) {
  static constexpr FaultKind LISTING_FAULTS[] = {FaultKind::positions_absent, FaultKind::slow};
  if (absent_call("positions_get", LISTING_FAULTS)) return std::nullopt;
  auto listed = inner_->positions_get(filter);
  // An absent answer from the inner terminal returns before the countdown, so it uses up none of
  // the hidden listings.
  if (!listed) return listed;
  auto& hidden = stream_->hidden_;
  std::erase_if(*listed,
                [&](const terminal::Position& position) { return hidden.contains(position.ticket); });
  // Must follow the filtering: a count of 1 hides the position from this listing, then drops the
  // entry so that the next one shows it. Every entry counts down, even if `filter` excluded its
  // position.
  for (auto entry = hidden.begin(); entry != hidden.end();)
    entry = --entry->second <= 0 ? hidden.erase(entry) : std::next(entry);
  if (stream_->observer_) stream_->observer_->listed(*listed);
  return listed;
}

std::optional<std::vector<terminal::Deal>> FaultyTerminal::history_deals_get(platform::UtcTime from,
                                                                             platform::UtcTime to) {
  if (absent_call("history_deals_get")) return std::nullopt;
  return inner_->history_deals_get(from, to);
}

std::optional<std::vector<terminal::Deal>> FaultyTerminal::history_deals_get_for_position(
    std::uint64_t position) {
  if (absent_call("history_deals_get_for_position")) return std::nullopt;
  return inner_->history_deals_get_for_position(position);
}

std::optional<std::vector<terminal::HistoryOrder>> FaultyTerminal::history_orders_get(
    std::uint64_t position) {
  if (absent_call("history_orders_get")) return std::nullopt;
  return inner_->history_orders_get(position);
}

std::optional<double> FaultyTerminal::order_calc_profit(int order_type, const std::string& symbol,
                                                        double volume, double price_open,
                                                        double price_close) {
  if (absent_call("order_calc_profit")) return std::nullopt;
  return inner_->order_calc_profit(order_type, symbol, volume, price_open, price_close);
}

std::optional<terminal::CheckResult> FaultyTerminal::order_check(const TradeRequest& request) {
  if (absent_call("order_check")) return std::nullopt;
  return inner_->order_check(request);
}

std::optional<terminal::SendResult> FaultyTerminal::order_send(const TradeRequest& request) {
  if (severed_) {
    // Called only to set the connection error; being severed, it draws nothing.
    absent_call("order_send");
    return std::nullopt;
  }
  if (stream_->observer_) stream_->observer_->before_send(request);
  std::vector<FaultKind> allowed = {FaultKind::absent,        FaultKind::requote, FaultKind::reject,
                                    FaultKind::no_connection, FaultKind::slow,    FaultKind::reply_lost};
  // A new position listed late is the fault that tests the limits most: drawn three times as often.
  if (opening_deal(request)) allowed.insert(allowed.end(), 3, FaultKind::listed_late);
  const auto fault = stream_->draw("order_send", allowed);
  if (fault == FaultKind::absent) {
    record_error(*fault);
    return std::nullopt;
  }
  // A refusal is an answer, not an absent call, so no injected error may remain.
  injected_error_.reset();
  // Leaves the three refusals, which return before `inner_` is called and so never reach
  // `after_send`.
  if (fault && *fault != FaultKind::slow && *fault != FaultKind::listed_late &&
      *fault != FaultKind::reply_lost) {
    terminal::SendResult refusal;
    refusal.retcode = *fault == FaultKind::requote  ? terminal::TRADE_RETCODE_REQUOTE
                      : *fault == FaultKind::reject ? terminal::TRADE_RETCODE_REJECT
                                                    : terminal::TRADE_RETCODE_CONNECTION;
    refusal.comment = *fault == FaultKind::requote  ? "Requote"
                      : *fault == FaultKind::reject ? "Request rejected"
                                                    : "No connection with the trade server";
    refusal.order = 0;
    refusal.deal = 0;
    return refusal;
  }
  auto result = inner_->order_send(request);
  // The observer gets the real result while the program gets none, so the books and the program's
  // view differ here.
  if (fault == FaultKind::reply_lost) {
    if (stream_->observer_) stream_->observer_->after_send(request, result);
    record_error(*fault);
    return std::nullopt;
  }
  // Only a completed order with a nonzero ticket is hidden; otherwise the fault stays in the log
  // without effect. The order ticket serves as the position ticket that `positions_get` looks up.
  // A detail of 17 hides it for 1 + 17 % 6 = 6 listings.
  if (fault == FaultKind::listed_late && result && result->retcode == terminal::TRADE_RETCODE_DONE &&
      result->order.value_or(0) != 0)
    stream_->hidden_[*result->order] = 1 + static_cast<int>(stream_->detail() % MOST_LISTINGS_HIDDEN);
  if (stream_->observer_) stream_->observer_->after_send(request, result);
  return result;
}

}  // namespace kelvoran_trading::testing
