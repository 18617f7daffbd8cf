// order_check and order_send of the simulated broker: the terminal's checks, the free-margin check,
// then the execution on the books and the state written to disk.
#include <chrono>

#include "terminal/simulator/simulated_broker.hpp"

namespace kelvoran_trading::terminal::simulator {

namespace {

// Rounds down, so a stamp is never later than the instant itself: 1.9996 s gives 1999 ms.
std::int64_t trade_milliseconds(platform::UtcTime time) {
  return std::chrono::floor<std::chrono::milliseconds>(time).time_since_epoch().count();
}

// Absent both for a request without a ticket and for a ticket not open on this account. The index
// holds only until `positions` next changes.
std::optional<std::size_t> position_index(const Account& account, std::optional<std::uint64_t> ticket) {
  if (!ticket) return std::nullopt;
  for (std::size_t index = 0; index < account.positions.size(); ++index) {
    if (account.positions[index].ticket == *ticket) return index;
  }
  return std::nullopt;
}

}  // namespace

// Shared by check and execute_locked, so both judge a request by the same rules. The account's
// figures are filled in before the verdict, which lets check report equity and margin for a
// refused request too.
SimulatedBroker::Assessment SimulatedBroker::assess_locked(Account& account, const TradeRequest& request,
                                                           platform::UtcTime at, RequestOrigin origin) {
  Assessment assessment;
  TradeContext context;
  const bool by_user = origin == RequestOrigin::terminal_user;
  // A request made by the terminal's user passes over the algo-trading switches and
  // `trade_expert`, but still needs the account's `trade_allowed`.
  context.algo_trading_allowed = by_user || (terminal_trade_allowed_ && !tradeapi_disabled_);
  context.account_may_trade = account.trade_allowed && (by_user || account.trade_expert);
  context.spec = market_->find(request.symbol);
  if (context.spec != nullptr) {
    context.tick = market_->last_tick(request.symbol, at);
    context.market_open = market_->is_market_open(request.symbol, at);
  }
  const auto index = position_index(account, request.position);
  if (index) context.position = &account.positions[*index];
  assessment.tick = context.tick;

  Prices prices;
  assessment.profit = floating_profit_locked(account, prices, at);
  assessment.equity = account.balance + assessment.profit;
  assessment.margin = used_margin_locked(account, at);
  assessment.refusal = find_refusal(request, context);
  // A change of stops moves no volume, so the margin in use stands as it is.
  if (assessment.refusal || request.action != TRADE_ACTION_DEAL) return assessment;

  // A close gives back the margin of the closed volume, taken at the opening price, and skips the
  // free-margin test: an account short of margin can still reduce its positions.
  if (context.position != nullptr) {
    const OpenPosition& position = *context.position;
    assessment.margin -= position_margin_locked(account, position.symbol, *request.volume,
                                                position.price_open, at);
    return assessment;
  }
  const double price = *request.type == ORDER_TYPE_BUY ? context.tick->ask : context.tick->bid;
  assessment.margin += position_margin_locked(account, request.symbol, *request.volume, price, at);
  // The margin already includes the new position. With equity 1000 and 700 in use, a position
  // needing 300 leaves exactly 0 and passes; one needing 400 leaves -100 and is refused.
  if (assessment.equity - assessment.margin < 0.0) {
    assessment.refusal = Verdict{TRADE_RETCODE_NO_MONEY, retcode_comment(TRADE_RETCODE_NO_MONEY)};
  }
  return assessment;
}

std::optional<CheckResult> SimulatedBroker::check(const AccountKey& key, const TradeRequest& request) {
  std::lock_guard lock(mutex_);
  const auto at = now();
  // Brings the books up to `at` first, so a position whose stop was reached since the last pass is
  // closed before the request is judged.
  process_until_locked(at);
  Account* account = find_account_locked(key);
  if (account == nullptr) return std::nullopt;
  const Assessment assessment = assess_locked(*account, request, at, RequestOrigin::expert);
  CheckResult result;
  result.retcode = assessment.refusal ? assessment.refusal->retcode : TRADE_RETCODE_CHECK_OK;
  result.comment = assessment.refusal ? assessment.refusal->comment : retcode_comment(TRADE_RETCODE_CHECK_OK);
  result.balance = account->balance;
  result.equity = assessment.equity;
  result.profit = assessment.profit;
  result.margin = assessment.margin;
  result.margin_free = assessment.equity - assessment.margin;
  // In percent: equity 1000 over margin 400 gives 250. With no margin in use the level is 0, which
  // avoids a division by zero.
  result.margin_level = assessment.margin > 0.0 ? assessment.equity / assessment.margin * 100.0 : 0.0;
  return result;
}

std::optional<SendResult> SimulatedBroker::send(const AccountKey& key, const TradeRequest& request) {
  // Held from the assessment to the save, so the books cannot change between the verdict and the
  // execution.
  std::lock_guard lock(mutex_);
  const auto at = now();
  process_until_locked(at);
  Account* account = find_account_locked(key);
  if (account == nullptr) return std::nullopt;
  return execute_locked(*account, request, at, RequestOrigin::expert);
}

SendResult SimulatedBroker::execute_locked(Account& account, const TradeRequest& request,
                                           platform::UtcTime at, RequestOrigin origin) {
  const Assessment assessment = assess_locked(account, request, at, origin);
  SendResult result;
  // These zeros are what a refusal returns, and also a successful change of stops, which makes no
  // order or deal.
  result.order = 0;
  result.deal = 0;
  result.volume = 0.0;
  result.price = 0.0;
  if (assessment.tick) {
    result.bid = assessment.tick->bid;
    result.ask = assessment.tick->ask;
  }
  if (assessment.refusal) {
    result.retcode = assessment.refusal->retcode;
    result.comment = assessment.refusal->comment;
    return result;
  }
  const auto index = position_index(account, request.position);
  if (request.action == TRADE_ACTION_SLTP) {
    OpenPosition& position = account.positions[*index];
    // A level left out of the request becomes 0, meaning none: sending only a new `tp` removes the
    // `sl` the position had.
    position.sl = request.sl.value_or(0.0);
    position.tp = request.tp.value_or(0.0);
    position.time_update_msc = trade_milliseconds(at);
  } else {
    Execution execution;
    const int reason = origin == RequestOrigin::terminal_user ? DEAL_REASON_CLIENT : DEAL_REASON_EXPERT;
    // A ticket that matches an open position makes the deal a close of the requested volume;
    // otherwise it opens a new position.
    if (index) {
      const OpenPosition& position = account.positions[*index];
      // A close takes the opposite side of an opening: with bid 1.1000 and ask 1.1002, a buy opens
      // at 1.1002 and closes at 1.1000. The price is read before the call because closing the
      // whole volume takes the entry out of `positions`.
      const double price = position.side == TradeSide::buy ? assessment.tick->bid : assessment.tick->ask;
      execution =
          close_volume_locked(account, *index, *request.volume, price, at,
                              request.magic.value_or(position.magic), request.comment.value_or(""), reason);
    } else {
      // Passes on the tick the margin was assessed with, not a newer one.
      execution = open_position_locked(account, request, *assessment.tick, at, reason);
    }
    result.order = execution.order;
    result.deal = execution.deal;
    result.volume = request.volume;
    result.price = execution.price;
  }
  // Reached by both branches once the books have changed; a refusal has returned earlier and saves
  // nothing here.
  save_locked();
  result.retcode = TRADE_RETCODE_DONE;
  result.comment = retcode_comment(TRADE_RETCODE_DONE);
  return result;
}

}  // namespace kelvoran_trading::terminal::simulator
