/*
 * Defines one JSON form of the books for both full snapshots and change lines. Each kind of record
 * has a writer and a reader that must name the same keys. An account is split: its own fields go
 * through account_fields_json and read_account_fields, which the change lines use directly, while
 * the local account_json and account_from add the three lists for a snapshot. Readers throw on a
 * missing required key or a value of the wrong kind and leave the handling to the caller.
 */
#include "terminal/simulator/state_json.hpp"

#include <chrono>

namespace kelvoran_trading::terminal::simulator {

using nlohmann::ordered_json;

namespace {

// The result is a JSON array even with no records, so an account without trades still gets three
// arrays under their keys.
template <typename Record, typename Convert>
ordered_json list_json(const std::vector<Record>& records, Convert convert) {
  ordered_json list = ordered_json::array();
  for (const auto& record : records) {
    list.push_back(convert(record));
  }
  return list;
}

// Records come back in stored order, which matters for deals and orders: the change lines count
// them and append after the last one.
template <typename Record, typename Convert>
std::vector<Record> list_from(const ordered_json& list, Convert convert) {
  std::vector<Record> records;
  for (const auto& item : list) {
    records.push_back(convert(item));
  }
  return records;
}

// A key the caller requires fails when missing; an optional one is read only when present.
template <typename Value>
void read_field(const ordered_json& object, const char* key, FieldPresence presence, Value& target) {
  if (presence == FieldPresence::optional && !object.contains(key)) return;
  // For a present key the presence flag makes no difference: a value of the wrong kind throws in
  // both modes, so an optional balance holding null is an error, not a missing key.
  target = object.at(key).get<Value>();
}

Account account_from(const ordered_json& object) {
  Account account;
  read_account_fields(object, account, FieldPresence::required);
  account.positions = list_from<OpenPosition>(object.at("positions"), position_from);
  account.deals = list_from<DealRecord>(object.at("deals"), deal_from);
  account.orders = list_from<OrderRecord>(object.at("orders"), order_from);
  return account;
}

ordered_json account_json(const Account& account) {
  ordered_json object = account_fields_json(account);
  object["positions"] = list_json(account.positions, position_json);
  object["deals"] = list_json(account.deals, deal_json);
  object["orders"] = list_json(account.orders, order_json);
  return object;
}

}  // namespace

// Rounds down rather than toward zero, so times on both sides of 1970 lose their fraction in the
// same direction: 2.9 ms gives 2 and -0.1 ms gives -1.
std::int64_t milliseconds_since_epoch(platform::UtcTime time) {
  return std::chrono::floor<std::chrono::milliseconds>(time).time_since_epoch().count();
}

// Undoes milliseconds_since_epoch for whole milliseconds: 1500 gives 1.5 s after the epoch, and
// converting that back gives 1500.
platform::UtcTime time_of_milliseconds(std::int64_t milliseconds) {
  return platform::UtcTime{std::chrono::milliseconds{milliseconds}};
}

// A change line carries this whole form for an opened or changed position, and apply_changes
// replaces the old record with it. A field known to neither this function nor position_from would
// fall back to its default on replay.
ordered_json position_json(const OpenPosition& position) {
  return {{"ticket", position.ticket},
          {"symbol", position.symbol},
          {"side", position.side == TradeSide::buy ? "buy" : "sell"},
          {"magic", position.magic},
          {"volume", position.volume},
          {"price_open", position.price_open},
          {"sl", position.sl},
          {"tp", position.tp},
          {"time_msc", position.time_msc},
          {"time_update_msc", position.time_update_msc},
          {"comment", position.comment}};
}

OpenPosition position_from(const ordered_json& object) {
  OpenPosition position;
  position.ticket = object.at("ticket").get<std::uint64_t>();
  position.symbol = object.at("symbol").get<std::string>();
  position.side = object.at("side").get<std::string>() == "buy" ? TradeSide::buy : TradeSide::sell;
  position.magic = object.at("magic").get<std::int64_t>();
  position.volume = object.at("volume").get<double>();
  position.price_open = object.at("price_open").get<double>();
  position.sl = object.at("sl").get<double>();
  position.tp = object.at("tp").get<double>();
  position.time_msc = object.at("time_msc").get<std::int64_t>();
  position.time_update_msc = object.at("time_update_msc").get<std::int64_t>();
  position.comment = object.at("comment").get<std::string>();
  return position;
}

ordered_json deal_json(const DealRecord& deal) {
  ordered_json object = {{"ticket", deal.ticket},
                         {"order", deal.order},
                         {"position_id", deal.position_id},
                         {"symbol", deal.symbol},
                         {"type", deal.type},
                         {"entry", deal.entry},
                         {"magic", deal.magic},
                         {"volume", deal.volume},
                         {"price", deal.price},
                         {"profit", deal.profit},
                         {"commission", deal.commission},
                         {"swap", deal.swap},
                         {"fee", deal.fee},
                         {"time_msc", deal.time_msc},
                         {"comment", deal.comment}};
  // An absent reason leaves the key out rather than writing null, which the integer read in
  // deal_from would refuse.
  if (deal.reason) object["reason"] = *deal.reason;
  return object;
}

// All keys but the reason are required, so a deal without its fee, for example, fails the whole
// line or snapshot it belongs to.
DealRecord deal_from(const ordered_json& object) {
  DealRecord deal;
  deal.ticket = object.at("ticket").get<std::uint64_t>();
  deal.order = object.at("order").get<std::uint64_t>();
  deal.position_id = object.at("position_id").get<std::uint64_t>();
  deal.symbol = object.at("symbol").get<std::string>();
  deal.type = object.at("type").get<int>();
  deal.entry = object.at("entry").get<int>();
  deal.magic = object.at("magic").get<std::int64_t>();
  deal.volume = object.at("volume").get<double>();
  deal.price = object.at("price").get<double>();
  deal.profit = object.at("profit").get<double>();
  deal.commission = object.at("commission").get<double>();
  deal.swap = object.at("swap").get<double>();
  deal.fee = object.at("fee").get<double>();
  deal.time_msc = object.at("time_msc").get<std::int64_t>();
  deal.comment = object.at("comment").get<std::string>();
  // Books written before deals kept their reason have none.
  if (const auto reason = object.find("reason"); reason != object.end()) deal.reason = reason->get<int>();
  return deal;
}

ordered_json order_json(const OrderRecord& order) {
  return {{"ticket", order.ticket},
          {"position_id", order.position_id},
          {"symbol", order.symbol},
          {"type", order.type},
          {"magic", order.magic},
          {"volume", order.volume},
          {"price", order.price},
          {"sl", order.sl},
          {"tp", order.tp},
          {"time_setup_msc", order.time_setup_msc},
          {"time_done_msc", order.time_done_msc},
          {"comment", order.comment}};
}

// No key is optional here: a new field read with at() would make orders already stored fail, so it
// needs the treatment the deal's reason gets.
OrderRecord order_from(const ordered_json& object) {
  OrderRecord order;
  order.ticket = object.at("ticket").get<std::uint64_t>();
  order.position_id = object.at("position_id").get<std::uint64_t>();
  order.symbol = object.at("symbol").get<std::string>();
  order.type = object.at("type").get<int>();
  order.magic = object.at("magic").get<std::int64_t>();
  order.volume = object.at("volume").get<double>();
  order.price = object.at("price").get<double>();
  order.sl = object.at("sl").get<double>();
  order.tp = object.at("tp").get<double>();
  order.time_setup_msc = object.at("time_setup_msc").get<std::int64_t>();
  order.time_done_msc = object.at("time_done_msc").get<std::int64_t>();
  order.comment = object.at("comment").get<std::string>();
  return order;
}

// Lists the same nine keys as read_account_fields, and the two have to grow together. A key
// written but not read would leave the default in the written copy, so WrittenBooks would report
// any other value as changed on each line; a key read but not written throws in required mode.
ordered_json account_fields_json(const Account& account) {
  return {{"server", account.key.server},
          {"login", account.key.login},
          {"password_hash", account.password_hash},
          {"currency", account.currency},
          {"balance", account.balance},
          {"credit", account.credit},
          {"leverage", account.leverage},
          {"trade_allowed", account.trade_allowed},
          {"trade_expert", account.trade_expert}};
}

// Fills the account field by field, so a throw halfway leaves the earlier fields changed;
// apply_changes reads a line into a temporary account first, which keeps the live one whole. In
// optional mode an object with just a balance changes the balance and nothing else.
void read_account_fields(const ordered_json& object, Account& account, FieldPresence presence) {
  read_field(object, "server", presence, account.key.server);
  read_field(object, "login", presence, account.key.login);
  read_field(object, "password_hash", presence, account.password_hash);
  read_field(object, "currency", presence, account.currency);
  read_field(object, "balance", presence, account.balance);
  read_field(object, "credit", presence, account.credit);
  read_field(object, "leverage", presence, account.leverage);
  read_field(object, "trade_allowed", presence, account.trade_allowed);
  read_field(object, "trade_expert", presence, account.trade_expert);
}

ordered_json snapshot_json(const BrokerState& state, std::uint64_t change_sequence) {
  return {{"version", 2},
          {"change_sequence", change_sequence},
          {"seed", state.seed},
          {"origin_msc", milliseconds_since_epoch(state.origin)},
          {"processed_until_msc", milliseconds_since_epoch(state.processed_until)},
          {"next_order", state.next_order},
          {"next_deal", state.next_deal},
          {"accounts", list_json(state.accounts, account_json)}};
}

Snapshot snapshot_from(const ordered_json& object) {
  Snapshot snapshot;
  BrokerState& state = snapshot.state;
  // A missing sequence counts as 0, so the form without it, as state_file.cpp writes, is accepted
  // too; one of the wrong kind still throws. The version is not consulted.
  snapshot.change_sequence = object.value("change_sequence", std::uint64_t{0});
  state.seed = object.at("seed").get<std::uint64_t>();
  state.origin = time_of_milliseconds(object.at("origin_msc").get<std::int64_t>());
  state.processed_until = time_of_milliseconds(object.at("processed_until_msc").get<std::int64_t>());
  state.next_order = object.at("next_order").get<std::uint64_t>();
  state.next_deal = object.at("next_deal").get<std::uint64_t>();
  state.accounts = list_from<Account>(object.at("accounts"), account_from);
  return snapshot;
}

}  // namespace kelvoran_trading::terminal::simulator
