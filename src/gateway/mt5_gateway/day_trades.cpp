// The trades of the last days as the deal history tells them, one row per position: its entries, its exits
// and its net result. A position counts as closed only when it has exits and the terminal no
// longer holds it; a history or a position list the terminal does not answer is no history at all,
// never an empty day.
#include <algorithm>
#include <chrono>
#include <map>
#include <unordered_set>

#include "gateway/mt5_gateway/exit_reason.hpp"
#include "gateway/mt5_gateway/mt5_gateway.hpp"

namespace kelvoran_trading::gateway {
namespace {

std::int64_t day_epoch_seconds(platform::UtcTime time) {
  return std::chrono::floor<std::chrono::seconds>(time).time_since_epoch().count();
}

std::optional<std::int64_t> deal_time(const terminal::Deal& deal) {
  if (deal.time) return deal.time;
  if (deal.time_msc) return *deal.time_msc / 1000;
  return std::nullopt;
}

bool is_entry(const terminal::Deal& deal) { return deal.entry == terminal::DEAL_ENTRY_IN; }

bool is_exit(const terminal::Deal& deal) {
  return deal.entry == terminal::DEAL_ENTRY_OUT || deal.entry == terminal::DEAL_ENTRY_OUT_BY ||
         deal.entry == terminal::DEAL_ENTRY_INOUT;
}

bool is_trade(const terminal::Deal& deal) {
  return (deal.type == terminal::DEAL_TYPE_BUY || deal.type == terminal::DEAL_TYPE_SELL) &&
         (is_entry(deal) || is_exit(deal));
}

// Volume-weighted average of the prices of some deals.
struct PriceAverage {
  double volume = 0.0;
  double weighted = 0.0;

  void add(const terminal::Deal& deal) {
    if (!deal.price || !deal.volume || *deal.volume <= 0.0) return;
    volume += *deal.volume;
    weighted += *deal.price * *deal.volume;
  }
  std::optional<double> price() const {
    return volume > 0.0 ? std::optional<double>(weighted / volume) : std::nullopt;
  }
};

struct PositionDeals {
  DayTrade trade;
  PriceAverage entries;
  PriceAverage exits;
  double entered_volume = 0.0;
  double exited_volume = 0.0;
  bool has_exit = false;
  std::optional<int> entry_type;
  std::optional<int> exit_type;
  const terminal::Deal* last_exit = nullptr;
};

std::string side_of(const PositionDeals& deals) {
  // An exit deal trades against the position: a SELL deal closes a BUY position.
  if (deals.entry_type) return *deals.entry_type == terminal::DEAL_TYPE_BUY ? "BUY" : "SELL";
  return deals.exit_type == terminal::DEAL_TYPE_BUY ? "SELL" : "BUY";
}

std::int64_t latest_activity(const DayTrade& trade) {
  return std::max(trade.exit_time.value_or(0), trade.entry_time.value_or(0));
}

}  // namespace

std::optional<std::vector<DayTrade>> MT5Gateway::day_trades(int days) {
  const platform::UtcTime range_start = _clock->local_midnight() - std::chrono::days{std::max(days, 1) - 1};
  const auto deals =
      _terminal->history_deals_get(range_start - std::chrono::days{DAILY_HISTORY_DAYS}, _clock->utc_now());
  if (!deals) return std::nullopt;
  const auto positions = _terminal->positions_get();
  if (!positions) return std::nullopt;
  std::unordered_set<std::uint64_t> open;
  for (const auto& position : *positions) {
    const std::uint64_t identifier = position.identifier.value_or(0);
    open.insert(identifier != 0 ? identifier : position.ticket);
  }

  // Most of the history read belongs to positions with nothing in the range: only the range's are
  // grouped. As in the daily guard, a deal without a time counts as today's.
  const std::int64_t start = day_epoch_seconds(range_start);
  std::unordered_set<std::uint64_t> active;
  for (const auto& deal : *deals) {
    const std::optional<std::int64_t> time = deal_time(deal);
    if (is_trade(deal) && (!time || *time >= start)) active.insert(_deal_identifier(deal));
  }
  std::map<std::uint64_t, PositionDeals> by_position;
  for (const auto& deal : *deals) {
    if (!is_trade(deal)) continue;
    const std::uint64_t identifier = _deal_identifier(deal);
    if (!active.contains(identifier)) continue;
    PositionDeals& grouped = by_position[identifier];
    DayTrade& trade = grouped.trade;
    trade.position = identifier;
    if (trade.symbol.empty()) trade.symbol = deal.symbol.value_or("");
    trade.result += _deal_net(deal);
    const std::optional<std::int64_t> time = deal_time(deal);
    if (is_entry(deal)) {
      grouped.entries.add(deal);
      grouped.entered_volume += deal.volume.value_or(0.0);
      if (!grouped.entry_type) grouped.entry_type = deal.type;
      if (deal.magic == AUTO_MAGIC) trade.automatic = true;
      if (time && (!trade.entry_time || *time < *trade.entry_time)) trade.entry_time = time;
    } else {
      grouped.has_exit = true;
      grouped.exits.add(deal);
      grouped.exited_volume += deal.volume.value_or(0.0);
      if (!grouped.exit_type) grouped.exit_type = deal.type;
      if (time && (!trade.exit_time || *time > *trade.exit_time)) trade.exit_time = time;
      if (!grouped.last_exit || made_no_earlier(deal, *grouped.last_exit)) grouped.last_exit = &deal;
    }
  }

  std::vector<DayTrade> trades;
  for (auto& [identifier, grouped] : by_position) {
    DayTrade trade = std::move(grouped.trade);
    trade.side = side_of(grouped);
    trade.closed = grouped.has_exit && !open.contains(identifier);
    trade.volume = grouped.entered_volume > 0.0 ? grouped.entered_volume : grouped.exited_volume;
    trade.entry_price = grouped.entries.price();
    trade.exit_price = grouped.exits.price();
    if (trade.closed) trade.exit_reason = exit_reason_of(*grouped.last_exit, trade.result);
    trades.push_back(std::move(trade));
  }
  std::stable_sort(trades.begin(), trades.end(), [](const DayTrade& left, const DayTrade& right) {
    return latest_activity(left) > latest_activity(right);
  });
  return trades;
}

}  // namespace kelvoran_trading::gateway
