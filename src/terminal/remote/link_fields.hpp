// The terminal's records field by field, as the link names them: one list per record, visited as
// `fields(record, visit)` with visit(key, value) in the order the link writes them. The only place
// a record's keys are named, shared by the JSON converters (link_records.cpp) and the tables written
// and read straight as text (link_table_text.cpp). Also the matching of a table's columns to a
// record's fields. Pure functions, safe from any thread.
#pragma once

#include <concepts>
#include <string_view>
#include <type_traits>
#include <vector>

#include "terminal/terminal.hpp"

namespace kelvoran_trading::terminal::link_fields {

// fields() is one overload set, and this constraint picks the list by the record's exact type,
// ignoring const. A const record hands the visitor const members, as the writers need, and a
// mutable one hands it members the readers can assign, so one list serves both directions.
template <typename Self, typename Record>
concept RecordOf = std::same_as<std::remove_const_t<Self>, Record>;

// ---- One field list per record: the only place a record's keys are named ----------------------

template <RecordOf<InitializeRequest> Self, typename Visit>
void fields(Self& r, Visit&& visit) {
  visit("login", r.login);
  // The password is among the visited fields, so JSON made from this record holds it and does not
  // belong in a log or an error message.
  visit("password", r.password);
  visit("server", r.server);
  // The one field in these lists whose key differs from its member: the other end looks up the
  // key, so renaming the member is free while renaming the key changes the link's format.
  visit("timeout", r.timeout_ms);
}

// A plain (not optional) member added to a list makes its key required at once: Reader refuses an
// object without it, so an end that does not send it yet can no longer be read. An optional member
// reads back as absent instead.
template <RecordOf<AccountInfo> Self, typename Visit>
void fields(Self& r, Visit&& visit) {
  visit("login", r.login);
  visit("server", r.server);
  visit("company", r.company);
  visit("currency", r.currency);
  visit("name", r.name);
  visit("balance", r.balance);
  visit("credit", r.credit);
  visit("profit", r.profit);
  visit("equity", r.equity);
  visit("margin", r.margin);
  visit("margin_free", r.margin_free);
  visit("margin_level", r.margin_level);
  visit("leverage", r.leverage);
  visit("trade_mode", r.trade_mode);
  visit("trade_allowed", r.trade_allowed);
  visit("trade_expert", r.trade_expert);
}

// Keys need to be unique only within one record, so name and company can also stand in
// AccountInfo. Repeated in one list, a key would be overwritten in an object, and in a table both
// fields would be read from the last column of that name.
template <RecordOf<TerminalInfo> Self, typename Visit>
void fields(Self& r, Visit&& visit) {
  visit("name", r.name);
  visit("company", r.company);
  visit("path", r.path);
  visit("connected", r.connected);
  visit("trade_allowed", r.trade_allowed);
  visit("tradeapi_disabled", r.tradeapi_disabled);
}

template <RecordOf<SymbolEntry> Self, typename Visit>
void fields(Self& r, Visit&& visit) {
  visit("name", r.name);
  visit("visible", r.visible);
}

template <RecordOf<SymbolInfo> Self, typename Visit>
void fields(Self& r, Visit&& visit) {
  visit("name", r.name);
  visit("description", r.description);
  visit("path", r.path);
  visit("currency_profit", r.currency_profit);
  visit("visible", r.visible);
  visit("digits", r.digits);
  visit("point", r.point);
  visit("bid", r.bid);
  visit("ask", r.ask);
  visit("spread", r.spread);
  visit("trade_tick_size", r.trade_tick_size);
  visit("trade_tick_value", r.trade_tick_value);
  visit("trade_tick_value_profit", r.trade_tick_value_profit);
  visit("trade_tick_value_loss", r.trade_tick_value_loss);
  visit("trade_contract_size", r.trade_contract_size);
  visit("trade_stops_level", r.trade_stops_level);
  visit("trade_freeze_level", r.trade_freeze_level);
  visit("volume_min", r.volume_min);
  visit("volume_max", r.volume_max);
  visit("volume_step", r.volume_step);
  // SYMBOL_FILLING_* flags, numbered apart from the ORDER_FILLING_* codes that a TradeRequest puts
  // in type_filling, so the value cannot be copied from one to the other.
  visit("filling_mode", r.filling_mode);
}

template <RecordOf<Tick> Self, typename Visit>
void fields(Self& r, Visit&& visit) {
  visit("time", r.time);
  // MetaTrader 5 gives the same instant twice, time in seconds and time_msc in milliseconds:
  // 1700000000 and 1700000000250 can belong to one tick.
  visit("time_msc", r.time_msc);
  visit("bid", r.bid);
  visit("ask", r.ask);
  visit("last", r.last);
}

template <RecordOf<RateRow> Self, typename Visit>
void fields(Self& r, Visit&& visit) {
  visit("time", r.time);
  visit("open", r.open);
  visit("high", r.high);
  visit("low", r.low);
  visit("close", r.close);
  visit("tick_volume", r.tick_volume);
  visit("spread", r.spread);
  visit("real_volume", r.real_volume);
}

template <RecordOf<Position> Self, typename Visit>
void fields(Self& r, Visit&& visit) {
  visit("ticket", r.ticket);
  visit("identifier", r.identifier);
  visit("symbol", r.symbol);
  visit("type", r.type);
  visit("magic", r.magic);
  visit("volume", r.volume);
  visit("price_open", r.price_open);
  visit("price_current", r.price_current);
  visit("sl", r.sl);
  visit("tp", r.tp);
  visit("profit", r.profit);
  visit("swap", r.swap);
  visit("time", r.time);
  visit("time_msc", r.time_msc);
  visit("time_update", r.time_update);
  visit("comment", r.comment);
}

template <RecordOf<Deal> Self, typename Visit>
void fields(Self& r, Visit&& visit) {
  visit("ticket", r.ticket);
  visit("order", r.order);
  // In MetaTrader 5 this holds the position's identifier, which stays the same through the
  // position's life, so deals are matched to a Position by its identifier key rather than by its
  // ticket.
  visit("position_id", r.position_id);
  visit("symbol", r.symbol);
  visit("type", r.type);
  visit("entry", r.entry);
  visit("magic", r.magic);
  visit("volume", r.volume);
  visit("price", r.price);
  visit("profit", r.profit);
  visit("commission", r.commission);
  visit("swap", r.swap);
  visit("fee", r.fee);
  visit("time", r.time);
  visit("time_msc", r.time_msc);
  visit("comment", r.comment);
  visit("reason", r.reason);
}

template <RecordOf<HistoryOrder> Self, typename Visit>
void fields(Self& r, Visit&& visit) {
  visit("ticket", r.ticket);
  visit("position_id", r.position_id);
  visit("symbol", r.symbol);
  visit("type", r.type);
  visit("state", r.state);
  visit("magic", r.magic);
  visit("volume_initial", r.volume_initial);
  visit("price_open", r.price_open);
  visit("sl", r.sl);
  visit("tp", r.tp);
  visit("time_setup", r.time_setup);
  visit("time_setup_msc", r.time_setup_msc);
  visit("time_done_msc", r.time_done_msc);
  visit("comment", r.comment);
}

template <RecordOf<TradeRequest> Self, typename Visit>
void fields(Self& r, Visit&& visit) {
  visit("action", r.action);
  visit("symbol", r.symbol);
  visit("volume", r.volume);
  visit("type", r.type);
  visit("price", r.price);
  visit("sl", r.sl);
  visit("tp", r.tp);
  visit("deviation", r.deviation);
  visit("magic", r.magic);
  visit("comment", r.comment);
  visit("type_time", r.type_time);
  visit("type_filling", r.type_filling);
  visit("position", r.position);
}

template <RecordOf<CheckResult> Self, typename Visit>
void fields(Self& r, Visit&& visit) {
  visit("retcode", r.retcode);
  visit("comment", r.comment);
  visit("balance", r.balance);
  visit("equity", r.equity);
  visit("profit", r.profit);
  visit("margin", r.margin);
  visit("margin_free", r.margin_free);
  visit("margin_level", r.margin_level);
}

template <RecordOf<SendResult> Self, typename Visit>
void fields(Self& r, Visit&& visit) {
  visit("retcode", r.retcode);
  visit("comment", r.comment);
  visit("order", r.order);
  visit("deal", r.deal);
  visit("volume", r.volume);
  visit("price", r.price);
  visit("bid", r.bid);
  visit("ask", r.ask);
}

template <RecordOf<PositionFilter> Self, typename Visit>
void fields(Self& r, Visit&& visit) {
  visit("symbol", r.symbol);
  visit("ticket", r.ticket);
}

// For each field of `Record` in visiting order, the index of its column among `names` (the last
// one with its name), or -1 when the table has no such column.
template <typename Record>
std::vector<int> table_columns(const std::vector<std::string_view>& names) {
  // The result has one entry per visited field, which RowReader counts on when it takes columns[n]
  // for the n-th field. For a RateRow and the names close, time, x it is {1, -1, -1, -1, 0, -1,
  // -1, -1}: time is in column 1, close in column 0, and x belongs to no field.
  std::vector<int> columns;
  Record sample{};
  fields(sample, [&](const char* key, auto&) {
    int column = -1;
    for (std::size_t index = 0; index < names.size(); ++index) {
      // The search does not stop at the first match, so a repeated name resolves to the later
      // column: the names time, open, time give 2 for time.
      if (names[index] == key) column = static_cast<int>(index);
    }
    columns.push_back(column);
  });
  return columns;
}

// The names of `Record`'s fields in visiting order.
template <typename Record>
std::vector<std::string_view> field_names() {
  std::vector<std::string_view> names;
  Record sample{};
  // The views point at the string literals passed to visit, which live as long as the program, so
  // they stay valid after sample is gone. A key built at run time would break this.
  fields(sample, [&names](const char* key, auto&) { names.emplace_back(key); });
  return names;
}

}  // namespace kelvoran_trading::terminal::link_fields
