// The money side of the simulated broker: profits, margin, and the records written when a position
// opens or closes. The caller holds the broker's mutex.
#include <chrono>
#include <cmath>

#include "terminal/simulator/simulated_broker.hpp"

namespace kelvoran_trading::terminal::simulator {

namespace {

// Rounds to two decimals, halves away from zero: -3.456 gives -3.46.
double cents(double amount) { return std::round(amount * 100.0) / 100.0; }

std::int64_t milliseconds_of(platform::UtcTime time) {
  return std::chrono::floor<std::chrono::milliseconds>(time).time_since_epoch().count();
}

int order_type_of(TradeSide side) { return side == TradeSide::buy ? ORDER_TYPE_BUY : ORDER_TYPE_SELL; }

int deal_type_of(TradeSide side) { return side == TradeSide::buy ? DEAL_TYPE_BUY : DEAL_TYPE_SELL; }

TradeSide opposite(TradeSide side) { return side == TradeSide::buy ? TradeSide::sell : TradeSide::buy; }

}  // namespace

// The first lookup of a symbol is kept in `prices`, so every position on it is valued at the same
// tick. The cache ignores `at`, so one `Prices` must serve a single instant. The pointer refers
// into `prices` and must not outlive it. A symbol without a tick gives null and is asked for again
// next time.
const PriceTick* SimulatedBroker::price_of_locked(Prices& prices, const std::string& symbol,
                                                  platform::UtcTime at) {
  if (const auto found = prices.ticks.find(symbol); found != prices.ticks.end()) {
    return &found->second;
  }
  const auto tick = market_->last_tick(symbol, at);
  if (!tick) return nullptr;
  return &prices.ticks.emplace(symbol, *tick).first->second;
}

// Values the position at the side it would close on: a buy at the bid, a sell at the ask. A profit
// the market cannot work out counts as zero.
double SimulatedBroker::position_profit_locked(const OpenPosition& position, const PriceTick& tick,
                                               platform::UtcTime at) {
  const double close = position.side == TradeSide::buy ? tick.bid : tick.ask;
  const auto profit =
      market_->profit(position.symbol, position.side, position.volume, position.price_open, close, at);
  return profit ? cents(*profit) : 0.0;
}

// Positions without a tick are left out of the sum. The others are rounded to cents one by one, as
// they would be when closed.
double SimulatedBroker::floating_profit_locked(const Account& account, Prices& prices,
                                               platform::UtcTime at) {
  double total = 0.0;
  for (const auto& position : account.positions) {
    if (const PriceTick* tick = price_of_locked(prices, position.symbol, at)) {
      total += position_profit_locked(position, *tick, at);
    }
  }
  return total;
}

// Not rounded here, and zero when the market gives no margin.
double SimulatedBroker::position_margin_locked(const Account& account, const std::string& symbol,
                                               double volume, double price, platform::UtcTime at) {
  const auto margin = market_->margin(symbol, volume, price, account.leverage, at);
  return margin ? *margin : 0.0;
}

// Every position counts in full, hedged or not: the prudent reading of a hedging account.
double SimulatedBroker::used_margin_locked(const Account& account, platform::UtcTime at) {
  // Uses each opening price, so the margin does not follow the current quotes. Rounding waits for
  // the total: two margins of 10.004 give 20.01, not 20.00.
  double total = 0.0;
  for (const auto& position : account.positions) {
    total += position_margin_locked(account, position.symbol, position.volume, position.price_open, at);
  }
  return cents(total);
}

// Negative, because it is added to the balance: 0.5 lots at 7.00 per lot give -3.50.
double SimulatedBroker::commission_for(double volume) const {
  return -cents(settings_.commission_per_lot * volume);
}

// Books an order, a position and an entry deal at one price and time. The request must carry a
// type and a volume, as both are read unchecked; any type other than a buy opens a sell. Nothing
// here checks margin or stops, so that belongs before the call.
SimulatedBroker::Execution SimulatedBroker::open_position_locked(Account& account,
                                                                 const TradeRequest& request,
                                                                 const PriceTick& tick, platform::UtcTime at,
                                                                 int reason) {
  const TradeSide side = *request.type == ORDER_TYPE_BUY ? TradeSide::buy : TradeSide::sell;
  const double price = side == TradeSide::buy ? tick.ask : tick.bid;
  const double volume = *request.volume;
  const std::int64_t time = milliseconds_of(at);
  // The order's ticket also becomes the position's, while deals count separately: with
  // `next_order` at 41, order and position are both 41.
  const std::uint64_t ticket = state_.next_order++;
  const std::uint64_t deal_ticket = state_.next_deal++;
  const std::int64_t magic = request.magic.value_or(0);
  const std::string comment = terminal_comment(request.comment.value_or(""));
  const double sl = request.sl.value_or(0.0);
  const double tp = request.tp.value_or(0.0);

  account.orders.push_back({ticket, ticket, request.symbol, order_type_of(side), magic, volume, price,
                            sl, tp, time, time, comment});
  account.positions.push_back(
      {ticket, request.symbol, side, magic, volume, price, sl, tp, time, time, comment});
  const double commission = commission_for(volume);
  account.deals.push_back({deal_ticket, ticket, ticket, request.symbol, deal_type_of(side), DEAL_ENTRY_IN,
                           magic, volume, price, 0.0, commission, 0.0, 0.0, time, comment, reason});
  // Opening moves the balance by the commission only: 1000.00 becomes 996.50 with a commission of
  // -3.50.
  account.balance = cents(account.balance + commission);
  return {ticket, deal_ticket, price};
}

// Drops the closes made at or before the given instant and keeps the later ones.
void SimulatedBroker::forget_seen_closes_locked(std::int64_t visible_before_msc) {
  std::erase_if(unseen_closes_, [visible_before_msc](const UnseenClose& close) {
    return close.closed_msc <= visible_before_msc;
  });
}

// Closes all or part of a position, cutting a volume larger than what is open down to it. The
// index must be valid, and after a full close it no longer names this position.
SimulatedBroker::Execution SimulatedBroker::close_volume_locked(Account& account, std::size_t position_index,
                                                                double volume, double price,
                                                                platform::UtcTime at, std::int64_t magic,
                                                                const std::string& comment, int reason) {
  OpenPosition& position = account.positions[position_index];
  const double closed = std::min(volume, position.volume);
  const std::int64_t time = milliseconds_of(at);
  const std::uint64_t ticket = state_.next_order++;
  const std::uint64_t deal_ticket = state_.next_deal++;
  const TradeSide closing_side = opposite(position.side);
  // Profit is worked out on the closed part only; the rest keeps its opening price.
  const auto raw_profit =
      market_->profit(position.symbol, position.side, closed, position.price_open, price, at);
  const double profit = raw_profit ? cents(*raw_profit) : 0.0;
  const double commission = commission_for(closed);
  const std::string kept_comment = terminal_comment(comment);
  // Recorded while the position still has its volume from before this close. With a delay of 200
  // ms, a close at 10000 first drops the records of 9800 and earlier.
  if (settings_.execution_delay_ms > 0) {
    forget_seen_closes_locked(time - settings_.execution_delay_ms);
    unseen_closes_.push_back({account.key, position, time});
  }

  // The closing order has its own ticket and the opposite type; the position's ticket ties it to
  // what it closes.
  account.orders.push_back({ticket, position.ticket, position.symbol, order_type_of(closing_side), magic,
                            closed, price, 0.0, 0.0, time, time, kept_comment});
  account.deals.push_back({deal_ticket, ticket, position.ticket, position.symbol, deal_type_of(closing_side),
                           DEAL_ENTRY_OUT, magic, closed, price, profit, commission, 0.0, 0.0, time,
                           kept_comment, reason});
  // Profit reaches the balance only here: 996.50 with a profit of 12.00 and a commission of -3.50
  // becomes 1005.00.
  account.balance = cents(account.balance + profit + commission);

  // Eight decimals remove binary residue: 0.3 less 0.1 would otherwise leave 0.19999999999999998
  // instead of 0.2.
  const double remaining = std::round((position.volume - closed) * 1e8) / 1e8;
  if (remaining <= 0.0) {
    // Comes after the last use of `position`, a reference into this vector that the erase
    // invalidates.
    account.positions.erase(account.positions.begin() + static_cast<std::ptrdiff_t>(position_index));
  } else {
    position.volume = remaining;
    position.time_update_msc = time;
  }
  return {ticket, deal_ticket, price};
}

}  // namespace kelvoran_trading::terminal::simulator
