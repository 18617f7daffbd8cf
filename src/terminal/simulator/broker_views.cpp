// What the simulated broker shows: account, symbols, prices, bars, positions and history, each
// brought up to the clock's now first.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>

#include "terminal/simulator/simulated_broker.hpp"

namespace kelvoran_trading::terminal::simulator {

namespace {

// Floors rather than truncates, so a time inside a millisecond counts as that millisecond, before
// the epoch too.
std::int64_t view_milliseconds(platform::UtcTime time) {
  return std::chrono::floor<std::chrono::milliseconds>(time).time_since_epoch().count();
}

Deal deal_view(const DealRecord& record) {
  Deal deal;
  deal.ticket = record.ticket;
  deal.order = record.order;
  deal.position_id = record.position_id;
  deal.symbol = record.symbol;
  deal.type = record.type;
  deal.entry = record.entry;
  deal.magic = record.magic;
  deal.volume = record.volume;
  deal.price = record.price;
  deal.profit = record.profit;
  deal.commission = record.commission;
  deal.swap = record.swap;
  deal.fee = record.fee;
  // Whole seconds, the remainder dropped: 1700000000999 ms gives 1700000000, and `time_msc` keeps
  // the exact value.
  deal.time = record.time_msc / 1000;
  deal.time_msc = record.time_msc;
  deal.comment = record.comment;
  deal.reason = record.reason;
  return deal;
}

// Extends the account's known run of deals in time order to the deals made since.
bool in_time_order(Account& account) {
  const std::vector<DealRecord>& deals = account.deals;
  // A reference to the account's own counter, so each call resumes where the last one stopped
  // instead of scanning all deals again.
  std::size_t& known = account.deals_in_time_order;
  // One deal is in order by itself. Starting at 1 also keeps `deals[known - 1]` below from reading
  // before the first element.
  if (known == 0 && !deals.empty()) known = 1;
  while (known < deals.size() && deals[known - 1].time_msc <= deals[known].time_msc) ++known;
  // With times 5, 7, 7, 6 the run stops at 3 of 4 deals, because equal times pass but 6 after 7
  // does not, and the answer is false.
  return known == deals.size();
}

HistoryOrder order_view(const OrderRecord& record) {
  HistoryOrder order;
  order.ticket = record.ticket;
  order.position_id = record.position_id;
  order.symbol = record.symbol;
  order.type = record.type;
  // Set here, not read from the record: an order listed in the history always shows as filled.
  order.state = ORDER_STATE_FILLED;
  order.magic = record.magic;
  order.volume_initial = record.volume;
  order.price_open = record.price;
  order.sl = record.sl;
  order.tp = record.tp;
  order.time_setup = record.time_setup_msc / 1000;
  order.time_setup_msc = record.time_setup_msc;
  order.time_done_msc = record.time_done_msc;
  order.comment = record.comment;
  return order;
}

}  // namespace

std::optional<AccountInfo> SimulatedBroker::account_info(const AccountKey& key) {
  std::lock_guard lock(mutex_);
  // One reading of the clock serves the catch-up, the profit and the margin, so all figures of the
  // answer belong to the same instant.
  const auto at = now();
  process_until_locked(at);
  Account* account = find_account_locked(key);
  if (account == nullptr) return std::nullopt;
  Prices prices;
  const double profit = floating_profit_locked(*account, prices, at);
  // Rounded to two decimals: a balance of 1000 with a profit of 12.346 gives 1012.35. Free margin
  // and margin level below start from this rounded figure.
  const double equity = std::round((account->balance + profit) * 100.0) / 100.0;
  const double margin = used_margin_locked(*account, at);
  AccountInfo info;
  info.login = account->key.login;
  info.server = account->key.server;
  info.company = BROKER_COMPANY;
  info.currency = account->currency;
  info.name = "Kelvoran " + std::to_string(account->key.login);
  info.balance = account->balance;
  info.credit = account->credit;
  info.profit = profit;
  info.equity = equity;
  info.margin = margin;
  info.margin_free = equity - margin;
  // A percentage: equity 1000 on margin 50 gives 2000. Without margin in use it is 0, which avoids
  // a division by zero.
  info.margin_level = margin > 0.0 ? equity / margin * 100.0 : 0.0;
  info.leverage = account->leverage;
  info.trade_mode = trade_mode_of(account->key.server);
  info.trade_allowed = account->trade_allowed;
  info.trade_expert = account->trade_expert;
  return info;
}

// Needs no clock: it reads just the catalogue, whose order the answer keeps, and the visibility
// flags.
std::vector<SymbolEntry> SimulatedBroker::symbols() const {
  std::lock_guard lock(mutex_);
  std::vector<SymbolEntry> entries;
  for (const auto& spec : market_->catalogue()) {
    const auto found = visible_.find(spec.name);
    // A name without an entry in `visible_` counts as hidden. The lookup uses `find` because this
    // method is const and `operator[]` could insert.
    entries.push_back({spec.name, found != visible_.end() && found->second});
  }
  return entries;
}

bool SimulatedBroker::select_symbol(const std::string& name, SymbolVisibility visibility) {
  std::lock_guard lock(mutex_);
  const auto found = visible_.find(name);
  // An unknown name is refused, not added. Asking for the visibility a symbol already has still
  // answers true.
  if (found == visible_.end()) return false;
  found->second = visibility == SymbolVisibility::shown;
  return true;
}

std::optional<SymbolInfo> SimulatedBroker::symbol_info(const std::string& name) {
  std::lock_guard lock(mutex_);
  const auto at = now();
  process_until_locked(at);
  const SymbolSpec* spec = market_->find(name);
  if (spec == nullptr) return std::nullopt;
  SymbolInfo info;
  info.name = spec->name;
  info.description = spec->description;
  info.path = spec->path;
  info.currency_profit = spec->currency_profit;
  info.visible = visible_[spec->name];
  info.digits = spec->digits;
  info.point = spec->point;
  info.trade_tick_size = spec->tick_size;
  // One value fills all three fields. Without a tick value they keep their defaults and the rest
  // of the answer is still given.
  if (const auto tick_value = market_->tick_value(name, at)) {
    info.trade_tick_value = *tick_value;
    info.trade_tick_value_profit = *tick_value;
    info.trade_tick_value_loss = *tick_value;
  }
  info.trade_contract_size = spec->contract_size;
  info.trade_stops_level = spec->stops_level;
  info.trade_freeze_level = spec->freeze_level;
  info.volume_min = spec->volume_min;
  info.volume_max = spec->volume_max;
  info.volume_step = spec->volume_step;
  info.filling_mode = spec->filling_mode;
  // Having no tick yet is not a failure: bid, ask and spread then stay at their defaults.
  if (const auto tick = market_->last_tick(name, at)) {
    info.bid = tick->bid;
    info.ask = tick->ask;
    // The spread in points: (1.10012 - 1.10000) / 0.00001 is 12. Rounding matters, since the
    // floating-point quotient may land just under 12 and a plain cast would cut it to 11.
    info.spread = static_cast<int>(std::lround((tick->ask - tick->bid) / spec->point));
  }
  return info;
}

std::optional<Tick> SimulatedBroker::tick(const std::string& name) {
  std::lock_guard lock(mutex_);
  const auto at = now();
  process_until_locked(at);
  const auto last = market_->last_tick(name, at);
  if (!last) return std::nullopt;
  Tick tick;
  tick.time_msc = view_milliseconds(last->time);
  // Derived from the millisecond field, so both name the same tick.
  tick.time = *tick.time_msc / 1000;
  tick.bid = last->bid;
  tick.ask = last->ask;
  tick.last = 0.0;
  return tick;
}

std::optional<std::vector<RateRow>> SimulatedBroker::rates(const std::string& symbol, int timeframe,
                                                           int start, int count) {
  // Refused before the lock is taken, so a bad request does not move the simulation forward. A
  // `start` of 0 is valid, a `count` of 0 is not.
  if (start < 0 || count <= 0) return std::nullopt;
  std::lock_guard lock(mutex_);
  const auto at = now();
  process_until_locked(at);
  return market_->rates_from_pos(symbol, timeframe, start, count, at);
}

// As a terminal lists them `execution_delay_ms` late: a new position appears, and a closed or
// reduced one changes, only once the delay has passed; until then the list shows it as it was.
std::optional<std::vector<Position>> SimulatedBroker::positions(const AccountKey& key,
                                                                const PositionFilter& filter) {
  std::lock_guard lock(mutex_);
  const auto at = now();
  process_until_locked(at);
  Account* account = find_account_locked(key);
  if (account == nullptr) return std::nullopt;
  // The newest moment the list may show. With now at 10000 and a delay of 300 it is 9700: a
  // position opened at 9700 is listed, one opened at 9701 is not.
  const std::int64_t visible_before = view_milliseconds(at) - settings_.execution_delay_ms;
  // Has to run before the loop over `unseen_closes_`, which does not check how old a close is and
  // treats each entry left there as still hidden.
  forget_seen_closes_locked(visible_before);
  // By ticket, which is also the order positions opened in.
  std::map<std::uint64_t, const OpenPosition*> listed;
  // `listed` holds pointers into `account->positions` and, further down, `unseen_closes_`; neither
  // container may change until the answer is built.
  for (const auto& record : account->positions) {
    if (record.time_msc <= visible_before) listed[record.ticket] = &record;
  }
  // The earliest close not yet shown decides how its position still looks.
  for (auto close = unseen_closes_.rbegin(); close != unseen_closes_.rend(); ++close) {
    // Walking from newest to oldest lets the oldest entry write last. If 1.0 lot is cut to 0.6 and
    // then to 0.3 within the delay, the loop stores 0.6, then 1.0, and 1.0 is shown. The time test
    // leaves out a position whose opening is itself still too recent to show.
    if (close->account == key && close->before.time_msc <= visible_before) {
      // Replaces the current record of a reduced position, or puts back one that is no longer
      // among the account's positions.
      listed[close->before.ticket] = &close->before;
    }
  }
  Prices prices;
  std::vector<Position> answer;
  for (const auto& [ticket, record] : listed) {
    // A filter that is not set lets everything through; when both are set, both must match. No
    // match gives an empty list, while an absent answer means an unknown account.
    if ((filter.symbol && record->symbol != *filter.symbol) || (filter.ticket && ticket != *filter.ticket)) {
      continue;
    }
    answer.push_back(position_view_locked(*record, prices, at));
  }
  return answer;
}

// The caller must hold `mutex_` and pass the same `at` it caught up to. `record` may be a state
// from before a close, so the view takes volume and stops from it and not from the account.
Position SimulatedBroker::position_view_locked(const OpenPosition& record, Prices& prices,
                                               platform::UtcTime at) {
  Position position;
  position.ticket = record.ticket;
  position.identifier = record.ticket;
  position.symbol = record.symbol;
  position.type = position_type(record.side);
  position.magic = record.magic;
  position.volume = record.volume;
  position.price_open = record.price_open;
  position.sl = record.sl;
  position.tp = record.tp;
  position.swap = 0.0;
  position.time = record.time_msc / 1000;
  position.time_msc = record.time_msc;
  position.time_update = record.time_update_msc / 1000;
  position.comment = record.comment;
  // Without a price, the current price and the profit keep their defaults and the position is
  // still listed.
  if (const PriceTick* tick = price_of_locked(prices, record.symbol, at)) {
    // The price the position would close at: a buy is closed by selling at the bid, a sell by
    // buying at the ask.
    position.price_current = record.side == TradeSide::buy ? tick->bid : tick->ask;
    position.profit = position_profit_locked(record, *tick, at);
  }
  return position;
}

std::optional<std::vector<Deal>> SimulatedBroker::deals(const AccountKey& key, platform::UtcTime from,
                                                        platform::UtcTime to) {
  std::lock_guard lock(mutex_);
  process_until_locked(now());
  Account* account = find_account_locked(key);
  if (account == nullptr) return std::nullopt;
  // Both bounds are inclusive and compared in whole milliseconds, so a deal in the same
  // millisecond as `to` is part of the answer.
  const std::int64_t first = view_milliseconds(from);
  const std::int64_t last = view_milliseconds(to);
  const std::vector<DealRecord>& records = account->deals;
  auto begin = records.begin();
  auto end = records.end();
  // Binary search is valid only on sorted deals. Otherwise the range stays the whole list and the
  // loop below does all the filtering.
  if (in_time_order(*account)) {
    begin =
        std::partition_point(begin, end, [first](const DealRecord& deal) { return deal.time_msc < first; });
    // Searches on from the new `begin`. For times 10, 20, 20, 30 and both bounds 20, the range
    // becomes indexes 1 to 3, end excluded. If `to` lies before `from`, it is empty.
    end = std::partition_point(begin, end, [last](const DealRecord& deal) { return deal.time_msc <= last; });
  }
  std::vector<Deal> answer;
  for (auto record = begin; record != end; ++record) {
    // Still needed when the deals are out of order; the answer then keeps the order they were
    // recorded in.
    if (record->time_msc >= first && record->time_msc <= last) answer.push_back(deal_view(*record));
  }
  return answer;
}

std::optional<std::vector<Deal>> SimulatedBroker::deals_of_position(const AccountKey& key,
                                                                    std::uint64_t position) {
  std::lock_guard lock(mutex_);
  process_until_locked(now());
  Account* account = find_account_locked(key);
  if (account == nullptr) return std::nullopt;
  std::vector<Deal> answer;
  // Scans every deal of the account, because they are not indexed by position. An unknown position
  // gives an empty list.
  for (const auto& record : account->deals) {
    if (record.position_id == position) answer.push_back(deal_view(record));
  }
  return answer;
}

std::optional<std::vector<HistoryOrder>> SimulatedBroker::orders_of_position(const AccountKey& key,
                                                                             std::uint64_t position) {
  std::lock_guard lock(mutex_);
  process_until_locked(now());
  Account* account = find_account_locked(key);
  if (account == nullptr) return std::nullopt;
  std::vector<HistoryOrder> answer;
  // Same contract as `deals_of_position`, over the account's orders.
  for (const auto& record : account->orders) {
    if (record.position_id == position) answer.push_back(order_view(record));
  }
  return answer;
}

std::optional<double> SimulatedBroker::calc_profit(int order_type, const std::string& symbol,
                                                   double volume, double price_open,
                                                   double price_close) {
  // Only the two market order types have a side to compute with; any other type gets no answer.
  if (order_type != ORDER_TYPE_BUY && order_type != ORDER_TYPE_SELL) return std::nullopt;
  // Stops NaN and infinities before they reach the market's arithmetic. Zero and negative values
  // pass this test.
  if (!std::isfinite(volume) || !std::isfinite(price_open) || !std::isfinite(price_close)) {
    return std::nullopt;
  }
  std::lock_guard lock(mutex_);
  const auto at = now();
  process_until_locked(at);
  const TradeSide side = order_type == ORDER_TYPE_BUY ? TradeSide::buy : TradeSide::sell;
  const auto profit = market_->profit(symbol, side, volume, price_open, price_close, at);
  return profit;
}

}  // namespace kelvoran_trading::terminal::simulator
