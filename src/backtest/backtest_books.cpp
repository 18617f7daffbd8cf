/*
 * Builds one row for each position whose opening deal is in the terminal's history. During a run,
 * `StopDistances::sample` records the stops of open positions; `trade_rows` then groups the deals
 * by position, adds the opening order's levels and joins the samples by ticket. Sampling therefore
 * has to come first: a ticket never sampled reads as distance 0 with no last stop.
 * `last_closed_m5` stands apart and reads a single bar.
 */
#include "backtest/backtest_books.hpp"

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

#include "gateway/mt5_gateway/exit_reason.hpp"
#include "platform/format.hpp"

namespace kelvoran_trading::backtest {

namespace {

// Costs are added, not subtracted, so a charge has to arrive as a negative amount.
double net_of(const terminal::Deal& deal) {
  return deal.profit.value_or(0.0) + deal.commission.value_or(0.0) + deal.swap.value_or(0.0) +
         deal.fee.value_or(0.0);
}

// The grouping key, later compared with the tickets of open positions. A position id of 0 counts
// as absent and falls back to the order, then to the deal's own ticket.
std::uint64_t position_of(const terminal::Deal& deal) {
  const std::uint64_t id = deal.position_id.value_or(0);
  return id != 0 ? id : deal.order.value_or(deal.ticket);
}

// The pointers refer to the deal list read in `trade_rows`, which must outlive them unchanged.
struct PositionDeals {
  const terminal::Deal* entry = nullptr;
  std::vector<const terminal::Deal*> exits;
  double net = 0.0;
};

// The stop and target of the order that opened the position.
void opening_levels(terminal::Terminal& terminal, TradeRow& row) {
  const auto orders = terminal.history_orders_get(row.ticket);
  if (!orders || orders->empty()) return;
  // The earliest order by setup time is the opening one; at equal times the lower ticket wins, so
  // the choice does not depend on listing order.
  const auto first = std::min_element(orders->begin(), orders->end(), [](const auto& a, const auto& b) {
    return a.time_setup_msc.value_or(0) < b.time_setup_msc.value_or(0) ||
           (a.time_setup_msc.value_or(0) == b.time_setup_msc.value_or(0) && a.ticket < b.ticket);
  });
  row.initial_sl = first->sl.value_or(0.0);
  row.tp = first->tp.value_or(0.0);
}

}  // namespace

void StopDistances::sample(const std::vector<terminal::Position>& open) {
  for (const terminal::Position& position : open) {
    const double stop = position.sl.value_or(0.0);
    // Recorded ahead of the price check, so a sample without a price still updates the last stop.
    last_stop_[position.ticket] = stop;
    const double price = position.price_current.value_or(0.0);
    // A sample without a price says nothing of the distance; one without a stop is a distance of 0.
    if (stop > 0.0 && !(price > 0.0)) continue;
    // A buy at 100 with its stop at 98 gives 2, a sell at 100 with its stop at 103 gives 3; a
    // price already beyond the stop gives 0, not a negative distance.
    const double distance =
        stop > 0.0 ? std::max(0.0, position.type == terminal::POSITION_TYPE_BUY ? price - stop : stop - price)
                   : 0.0;
    // The first sample is stored as it is and later ones can only lower it: 5, 3, 4 leaves 3. One
    // sample without a stop thus fixes the result at 0.
    const auto [known, fresh] = smallest_.try_emplace(position.ticket, distance);
    if (!fresh) known->second = std::min(known->second, distance);
  }
}

double StopDistances::of(std::uint64_t ticket) const {
  const auto known = smallest_.find(ticket);
  return known == smallest_.end() ? 0.0 : known->second;
}

std::optional<double> StopDistances::last_stop(std::uint64_t ticket) const {
  const auto known = last_stop_.find(ticket);
  return known == last_stop_.end() ? std::nullopt : std::optional<double>(known->second);
}

std::vector<TradeRow> trade_rows(terminal::Terminal& terminal, platform::UtcTime from, platform::UtcTime to,
                                 const StopDistances& distances) {
  const auto deals = terminal.history_deals_get(from - std::chrono::days{1}, to + std::chrono::days{1});
  const auto open = terminal.positions_get(terminal::PositionFilter::all());
  if (!deals || !open) throw std::runtime_error("Livres du simulateur illisibles en fin de backtest");

  std::map<std::uint64_t, PositionDeals> by_position;
  for (const terminal::Deal& deal : *deals) {
    const int entry = deal.entry.value_or(-1);
    if (entry != terminal::DEAL_ENTRY_IN && entry != terminal::DEAL_ENTRY_OUT) continue;  // balance rows
    // Entry deals count too, so the net includes the commission paid on opening.
    PositionDeals& grouped = by_position[position_of(deal)];
    grouped.net += net_of(deal);
    if (entry == terminal::DEAL_ENTRY_IN) {
      grouped.entry = &deal;
    } else {
      grouped.exits.push_back(&deal);
    }
  }

  // A symbol's decimals, read once however many of its trades there are.
  std::map<std::string, std::optional<int>> digits_of;
  const auto symbol_digits = [&](const std::string& symbol) {
    // A symbol without information is remembered as empty, so it is not asked for again.
    const auto [known, fresh] = digits_of.try_emplace(symbol);
    if (fresh) {
      if (const auto info = terminal.symbol_info(symbol)) known->second = info->digits;
    }
    return known->second;
  };

  std::vector<TradeRow> rows;
  // The map is ordered by key, so rows come out by ascending ticket.
  for (const auto& [ticket, grouped] : by_position) {
    if (!grouped.entry) continue;  // opened before the history read: not this backtest's
    const terminal::Deal& entry = *grouped.entry;
    TradeRow row;
    row.ticket = ticket;
    row.symbol = entry.symbol.value_or("");
    row.side = entry.type.value_or(-1) == terminal::DEAL_TYPE_BUY ? "BUY" : "SELL";
    row.volume = entry.volume.value_or(0.0);
    row.magic = entry.magic.value_or(0);
    row.open_time = entry.time.value_or(0);
    row.open_price = entry.price.value_or(0.0);
    row.profit = grouped.net;
    opening_levels(terminal, row);
    row.digits = symbol_digits(row.symbol);
    row.last_sl = distances.last_stop(ticket);
    // A distance is a difference of prices: rounded, it loses only the binary noise.
    row.min_sl_distance =
        row.digits ? platform::round_half_even(distances.of(ticket), *row.digits) : distances.of(ticket);

    const auto still_open = std::find_if(open->begin(), open->end(),
                                         [&](const terminal::Position& p) { return p.ticket == ticket; });
    if (still_open != open->end()) {
      // A partly closed position is still open: with +10 net from its deals and +4 floating, the
      // row shows 14, and its closing time and price are not set.
      row.profit += still_open->profit.value_or(0.0) + still_open->swap.value_or(0.0);
      row.exit_reason = "OPEN_AT_END";
    } else if (!grouped.exits.empty()) {
      double volume = 0.0;
      double weighted = 0.0;
      // Several exits give one volume-weighted price: 0.1 at 100 and 0.3 at 104 make 41.2 / 0.4 =
      // 103. The time and reason come from the last exit in the terminal's order.
      for (const terminal::Deal* exit : grouped.exits) {
        volume += exit->volume.value_or(0.0);
        weighted += exit->volume.value_or(0.0) * exit->price.value_or(0.0);
      }
      const terminal::Deal& last = *grouped.exits.back();
      row.close_time = last.time.value_or(0);
      row.close_price = volume > 0.0 ? weighted / volume : last.price.value_or(0.0);
      if (row.digits) row.close_price = platform::round_half_even(*row.close_price, *row.digits);
      row.exit_reason = gateway::exit_reason_of(last, grouped.net);
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

std::optional<ChartCandle> last_closed_m5(terminal::Terminal& terminal, const std::string& symbol) {
  // Position 0 is the bar still forming, so 1 is the latest closed one: at 10:07 that is the bar
  // opened at 10:00.
  const auto rows = terminal.copy_rates_from_pos(symbol, terminal::TIMEFRAME_M5, 1, 1);
  if (!rows || rows->empty()) return std::nullopt;
  const terminal::RateRow& bar = rows->front();
  if (!bar.time || !bar.open || !bar.high || !bar.low || !bar.close) return std::nullopt;
  return ChartCandle{*bar.time, *bar.open, *bar.high, *bar.low, *bar.close};
}

}  // namespace kelvoran_trading::backtest
