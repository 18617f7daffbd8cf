/*
 * Carries terminal operations over a link to a server and reopens the link after a loss. An
 * operation becomes a name and a JSON object, goes through `fetch` or `accepted` to
 * `exchange_locked`, and comes back as a value, or as a failure explained by `last_error_`. After
 * a loss, later operations collect the outcome of the last attempt and start the next when it is
 * due, so no attempt begins unless an operation is called. One mutex guards the state, and methods
 * ending in `_locked` expect it to be held. `initialize` must succeed before other operations can.
 */
#include "terminal/remote/remote_terminal.hpp"

#include <exception>
#include <utility>

#include <nlohmann/json.hpp>

#include "terminal/remote/link_protocol.hpp"
#include "terminal/remote/link_records.hpp"
#include "terminal/remote/link_table_text.hpp"

namespace kelvoran_trading::terminal::remote {

namespace {

using Json = nlohmann::json;

const TerminalError SUCCESS{RES_S_OK, "Success"};

}  // namespace

// Opens nothing; the link is made by `initialize`. A missing clock is filled in here because the
// outage code uses it without a check.
RemoteTerminal::RemoteTerminal(RemoteTerminalOptions options) : options_(std::move(options)) {
  if (!options_.clock) options_.clock = platform::system_clock();
}

// ---- the link and its reconnection ------------------------------------------------------------

void RemoteTerminal::attach_locked(OpenedLink opened) {
  // Shared by `initialize` and a successful reconnection. `attempts_` is left as it is, so after
  // an outage it still tells how many tries were started.
  link_ = std::move(opened.channel);
  supports_ = opened.supports;
  condition_ = LinkCondition::attached;
  lost_reason_.clear();
  last_error_ = SUCCESS;
}

void RemoteTerminal::lose_locked(const LinkChannel::Exchange& lost) {
  const std::string& reason = lost.lost;
  // `reason` refers to the caller's exchange and not to the channel, so it stays valid after this
  // reset.
  link_.reset();
  condition_ = LinkCondition::reconnecting;
  lost_reason_ = reason;
  outage_started_ = options_.clock->monotonic();
  // The loss is both the start of the outage and the moment from which the first wait is reckoned.
  next_attempt_ = next_attempt_due(outage_started_, outage_started_);
  attempts_ = 0;
  attempt_error_ = {LINK_LOST, "lien MT5 perdu: " + reason};
  // A request written may have been carried out: it is not sent again, and its code says so, so
  // that an order or a close is reported as possibly done rather than not sent.
  last_error_ = lost.error;
}

void RemoteTerminal::take_attempt_locked() {
  auto outcome = reconnection_.take_outcome();
  // An outcome that comes in any other condition is dropped, so it cannot replace a link or reopen
  // a closed one.
  if (!outcome || condition_ != LinkCondition::reconnecting) return;
  // A failed attempt only records its error. The condition stays `reconnecting`, so another
  // attempt follows when it is due.
  if (!outcome->channel) {
    attempt_error_ = outcome->error;
    return;
  }
  // Without an account there is nothing to compare with `account_`, so the new link is not used
  // and the attempts go on.
  if (!outcome->account) {
    attempt_error_ = {LINK_LOST, "lien MT5 perdu: compte du terminal illisible apres la reconnexion"};
    return;
  }
  if (!same_account(account_, *outcome->account)) {
    // That connection closes with the outcome; nothing is asked of another account.
    condition_ = LinkCondition::other_account;
    // This condition ends the attempts, since `resume_locked` starts them only while reconnecting.
    // It lasts until `initialize` or `shutdown` clears it.
    attempt_error_ = {LINK_OTHER_ACCOUNT, "lien MT5: le terminal est revenu sur un autre compte (" +
                                              describe_account(*outcome->account) + " au lieu de " +
                                              describe_account(account_) + "); reconnectez le compte"};
    return;
  }
  attach_locked(std::move(*outcome));
  // Counts links regained after a loss; the one `initialize` opens is not included.
  ++reconnections_;
}

void RemoteTerminal::start_due_attempt_locked() {
  const double now = options_.clock->monotonic();
  if (now < next_attempt_ || reconnection_.running()) return;
  // `session_` is set here: `initialize` stores it before attaching, and `close_locked` clears it
  // together with the `reconnecting` condition.
  OpeningPlan plan{*session_, options_.token_file, options_.connect_timeout, options_.call_timeout};
  // When the start is refused, neither the count nor the due time moves, so the next operation
  // tries again.
  if (!reconnection_.start(std::move(plan))) return;
  ++attempts_;
  next_attempt_ = next_attempt_due(outage_started_, now);
}

TerminalError RemoteTerminal::detached_error_locked() const {
  switch (condition_) {
    case LinkCondition::reconnecting: {
      std::string description = "lien MT5 perdu: " + lost_reason_ + "; reconnexion en cours";
      // `attempts_` grows when an attempt starts, but `attempt_error_` changes when an outcome is
      // taken. While the second attempt runs, the text says "tentative 2" with the error of the
      // first. Before any attempt, that error is the loss itself and would only repeat the reason.
      if (attempts_ > 0) {
        description += " (tentative " + std::to_string(attempts_) + ": " + attempt_error_.description + ")";
      }
      return {LINK_LOST, std::move(description)};
    }
    case LinkCondition::other_account:
      return attempt_error_;
    // With no session open there is no link to regain, so the caller is told to initialize.
    case LinkCondition::closed:
    case LinkCondition::attached:
      break;
  }
  return {LINK_LOST, "lien MT5 non ouvert: initialize d'abord"};
}

bool RemoteTerminal::resume_locked() {
  if (link_) return true;
  // Taken first, so that an attempt finished since the last call can serve this very operation.
  take_attempt_locked();
  if (link_) return true;
  // The attempt started here does not help this call, which still fails; a later one collects its
  // outcome.
  if (condition_ == LinkCondition::reconnecting) start_due_attempt_locked();
  last_error_ = detached_error_locked();
  return false;
}

// Forgets the session, so nothing is left to reconnect with. `last_error_` is not touched: both
// callers set it afterwards.
void RemoteTerminal::close_locked() {
  reconnection_.cancel();
  link_.reset();
  session_.reset();
  condition_ = LinkCondition::closed;
  lost_reason_.clear();
  attempts_ = 0;
  attempt_error_ = {};
}

std::optional<Json> RemoteTerminal::exchange_locked(std::string_view operation, const Json& arguments,
                                                    std::chrono::milliseconds timeout,
                                                    const LinkChannel::QuickReader& quick_reader) {
  // An empty return means there is no result, and `last_error_` then holds the reason.
  if (!link_ && !resume_locked()) return std::nullopt;
  auto exchanged = link_->exchange(operation, arguments, timeout, quick_reader);
  // A loss is tested before the result, as it drops the link. An error reply from the server does
  // not: it only becomes `last_error_`, and the link stays attached.
  if (!exchanged.lost.empty()) {
    lose_locked(exchanged);
    return std::nullopt;
  }
  last_error_ = exchanged.result ? SUCCESS : exchanged.error;
  return std::move(exchanged.result);
}

// Holds the mutex for the whole exchange, so one request at a time uses the link and other callers
// wait, at times as long as the call's time-out.
template <typename Answer>
std::optional<Answer> RemoteTerminal::fetch(std::string_view operation, const Json& arguments) {
  std::lock_guard lock(mutex_);
  if constexpr (is_record_list<Answer>) {
    // A table is read straight from its text when it has the plain form; otherwise as JSON below.
    Answer records;
    bool quick = false;
    auto result = exchange_locked(
        operation, arguments, options_.call_timeout,
        [&](std::string_view line, std::int64_t id) { return quick = read_table_reply(line, id, records); });
    if (!result) return std::nullopt;
    // If the quick reader declined, `records` is abandoned with whatever it holds, and
    // `read_answer` builds a new list from the JSON.
    if (quick) return records;
    return read_answer<Answer>(operation, *result);
  } else {
    auto result = exchange_locked(operation, arguments, options_.call_timeout);
    if (!result) return std::nullopt;
    return read_answer<Answer>(operation, *result);
  }
}

// Writes `last_error_`, so the caller must hold the mutex, although the name does not say so.
template <typename Answer>
std::optional<Answer> RemoteTerminal::read_answer(std::string_view operation, const Json& result) {
  try {
    return answer_from_json<Answer>(result);
  } catch (const std::exception& error) {
    // Replaces the success that `exchange_locked` has just recorded. The link itself is kept, as
    // the exchange did complete.
    last_error_ = {LINK_BAD_ARGUMENTS,
                   "lien MT5: reponse invalide a " + std::string(operation) + " (" + error.what() + ")"};
    return std::nullopt;
  }
}

bool RemoteTerminal::accepted(std::string_view operation, const Json& arguments) {
  std::lock_guard lock(mutex_);
  const auto result = exchange_locked(operation, arguments, options_.call_timeout);
  if (!result) return false;
  // Only the JSON boolean `true` counts, not the number 1. A refusal arrives as an error reply and
  // has already returned above, so any other value here is a malformed answer.
  if (*result == true) return true;
  last_error_ = {LINK_BAD_ARGUMENTS, "lien MT5: reponse invalide a " + std::string(operation)};
  return false;
}

// ---- the operations ---------------------------------------------------------------------------

bool RemoteTerminal::initialize(const InitializeRequest& request) {
  std::lock_guard lock(mutex_);
  // The old link goes before the new one is tried, so a failed `initialize` leaves the terminal
  // closed, not on its former session.
  close_locked();
  reconnections_ = 0;
  OpenedLink opened =
      open_link({request, options_.token_file, options_.connect_timeout, options_.call_timeout});
  if (!opened.channel) {
    last_error_ = opened.error;
    return false;
  }
  // The account the session is on; what the request names when the terminal did not say.
  account_ = opened.account.value_or(AccountIdentity{request.login, request.server});
  // Kept only after a success, for the reconnection attempts to reuse; a first opening that fails
  // is therefore not retried.
  session_ = request;
  attach_locked(std::move(opened));
  return true;
}

void RemoteTerminal::shutdown() {
  std::lock_guard lock(mutex_);
  // Calls the channel directly and ignores the outcome: through `exchange_locked`, a loss at this
  // point would begin an outage for a session that is being closed.
  if (link_) link_->exchange("shutdown", Json::object(), options_.call_timeout);
  close_locked();
  last_error_ = SUCCESS;
}

TerminalError RemoteTerminal::last_error() {
  std::lock_guard lock(mutex_);
  return last_error_;
}

std::optional<LinkState> RemoteTerminal::link_state() {
  std::lock_guard lock(mutex_);
  // Brings the state up to date with a finished attempt but starts none, so polling this method
  // alone does not keep the attempts going.
  take_attempt_locked();
  const bool detached =
      condition_ == LinkCondition::reconnecting || condition_ == LinkCondition::other_account;
  return LinkState{.condition = condition_,
                   .attempts = attempts_,
                   .last_error = detached ? attempt_error_ : SUCCESS,
                   .reconnections = reconnections_};
}

// Waits without the mutex, so other callers are not held up. The outcome is taken by the next
// operation or by `link_state`.
void RemoteTerminal::wait_for_reconnection_attempt() { reconnection_.wait_until_idle(); }

std::optional<AccountInfo> RemoteTerminal::account_info() {
  return fetch<AccountInfo>("account_info", Json::object());
}

std::optional<TerminalInfo> RemoteTerminal::terminal_info() {
  return fetch<TerminalInfo>("terminal_info", Json::object());
}

std::optional<std::vector<SymbolEntry>> RemoteTerminal::symbols_get() {
  return fetch<std::vector<SymbolEntry>>("symbols_get", Json::object());
}

bool RemoteTerminal::symbol_select(const std::string& name, SymbolVisibility visibility) {
  return accepted("symbol_select", {{"symbol", name}, {"enable", visibility == SymbolVisibility::shown}});
}

std::optional<SymbolInfo> RemoteTerminal::symbol_info(const std::string& name) {
  return fetch<SymbolInfo>("symbol_info", {{"symbol", name}});
}

std::optional<Tick> RemoteTerminal::symbol_info_tick(const std::string& name) {
  return fetch<Tick>("symbol_info_tick", {{"symbol", name}});
}

std::optional<std::vector<RateRow>> RemoteTerminal::copy_rates_from_pos(const std::string& symbol,
                                                                        int timeframe, int start, int count) {
  return fetch<std::vector<RateRow>>(
      "copy_rates_from_pos",
      {{"symbol", symbol}, {"timeframe", timeframe}, {"start", start}, {"count", count}});
}

std::optional<std::vector<Position>> RemoteTerminal::positions_get(const PositionFilter& filter) {
  return fetch<std::vector<Position>>("positions_get", Json(filter));
}

std::optional<std::vector<Deal>> RemoteTerminal::history_deals_get(platform::UtcTime from,
                                                                   platform::UtcTime to) {
  return fetch<std::vector<Deal>>("history_deals_get", {{"from", platform::to_epoch_seconds(from)},
                                                        {"to", platform::to_epoch_seconds(to)}});
}

std::optional<std::vector<Deal>> RemoteTerminal::history_deals_get_for_position(std::uint64_t position) {
  // The "position" key alone makes the server search by position, so no dates are sent.
  return fetch<std::vector<Deal>>("history_deals_get", {{"position", position}});
}

// Answers from what the last opened link reported, without an exchange, so it also works during an
// outage.
bool RemoteTerminal::supports_history_orders() const {
  std::lock_guard lock(mutex_);
  return supports_.history_orders;
}

std::optional<std::vector<HistoryOrder>> RemoteTerminal::history_orders_get(std::uint64_t position) {
  return fetch<std::vector<HistoryOrder>>("history_orders_get", {{"position", position}});
}

bool RemoteTerminal::supports_order_calc_profit() const {
  std::lock_guard lock(mutex_);
  return supports_.order_calc_profit;
}

std::optional<double> RemoteTerminal::order_calc_profit(int order_type, const std::string& symbol,
                                                        double volume, double price_open,
                                                        double price_close) {
  // The order type travels under the key "action", which is the name the server reads.
  return fetch<double>("order_calc_profit", {{"action", order_type},
                                             {"symbol", symbol},
                                             {"volume", volume},
                                             {"price_open", price_open},
                                             {"price_close", price_close}});
}

std::optional<CheckResult> RemoteTerminal::order_check(const TradeRequest& request) {
  return fetch<CheckResult>("order_check", {{"request", request}});
}

// An empty return does not prove that no order was placed: if the link fell after the request was
// written, the order may have been carried out. It is not sent again, and the code in `last_error`
// tells this case apart.
std::optional<SendResult> RemoteTerminal::order_send(const TradeRequest& request) {
  return fetch<SendResult>("order_send", {{"request", request}});
}

}  // namespace kelvoran_trading::terminal::remote
