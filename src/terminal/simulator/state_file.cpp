/*
 * Turns the books into one JSON document and back. Saving goes from the top level in
 * save_broker_state through account_json to the converters of single records, with list_json
 * between them; loading mirrors that path from state_from downwards. The readers do not handle
 * errors themselves: a throw at any depth travels up to the one catch in load_broker_state, which
 * then treats the whole file as unreadable. The keys of a writer and its reader therefore have to
 * change together.
 */
#include "terminal/simulator/state_file.hpp"

#include <chrono>
#include <nlohmann/json.hpp>

#include "platform/files.hpp"

namespace kelvoran_trading::terminal::simulator {

namespace {

using nlohmann::ordered_json;

// Rounds to the earlier millisecond, also before 1970: 1.7 ms gives 1 and -1.2 ms gives -2. The
// part below a millisecond is lost, so a reloaded time can be slightly earlier than the saved one.
std::int64_t to_milliseconds(platform::UtcTime time) {
  return std::chrono::floor<std::chrono::milliseconds>(time).time_since_epoch().count();
}

platform::UtcTime from_milliseconds(std::int64_t milliseconds) {
  return platform::UtcTime{std::chrono::milliseconds{milliseconds}};
}

// Pairs that start with a string make nlohmann build an object, and ordered_json keeps the keys in
// the order given here, so the layout is the same from one save to the next.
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
  // Only the exact word buy gives a buy; a different string reads as a sell, without an error.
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

// Type and entry are stored as the plain integers of the record, unlike a position's side, which
// is stored as a word.
ordered_json deal_json(const DealRecord& deal) {
  return {{"ticket", deal.ticket},     {"order", deal.order},
          {"position_id", deal.position_id}, {"symbol", deal.symbol},
          {"type", deal.type},         {"entry", deal.entry},
          {"magic", deal.magic},       {"volume", deal.volume},
          {"price", deal.price},       {"profit", deal.profit},
          {"commission", deal.commission}, {"swap", deal.swap},
          {"fee", deal.fee},           {"time_msc", deal.time_msc},
          {"comment", deal.comment}};
}

// at() throws on a missing key and get() on a value it cannot convert, so no deal is returned with
// one of these keys skipped.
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
  return deal;
}

ordered_json order_json(const OrderRecord& order) {
  return {{"ticket", order.ticket},   {"position_id", order.position_id},
          {"symbol", order.symbol},   {"type", order.type},
          {"magic", order.magic},     {"volume", order.volume},
          {"price", order.price},     {"sl", order.sl},
          {"tp", order.tp},           {"time_setup_msc", order.time_setup_msc},
          {"time_done_msc", order.time_done_msc}, {"comment", order.comment}};
}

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

// Starting from array() matters for an empty list: a default JSON value would be written as null
// instead of [].
template <typename Record, typename Convert>
ordered_json list_json(const std::vector<Record>& records, Convert convert) {
  ordered_json list = ordered_json::array();
  for (const auto& record : records) {
    list.push_back(convert(record));
  }
  return list;
}

// Record appears only in the return type, so callers have to name it explicitly. Order is kept,
// and a converter that throws ends the whole list.
template <typename Record, typename Convert>
std::vector<Record> list_from(const ordered_json& list, Convert convert) {
  std::vector<Record> records;
  for (const auto& item : list) {
    records.push_back(convert(item));
  }
  return records;
}

// Holds the account's books in full, so the size of each save grows with the deal and order
// history.
ordered_json account_json(const Account& account) {
  return {{"server", account.key.server},
          {"login", account.key.login},
          {"password_hash", account.password_hash},
          {"currency", account.currency},
          {"balance", account.balance},
          {"credit", account.credit},
          {"leverage", account.leverage},
          {"trade_allowed", account.trade_allowed},
          {"trade_expert", account.trade_expert},
          {"positions", list_json(account.positions, position_json)},
          {"deals", list_json(account.deals, deal_json)},
          {"orders", list_json(account.orders, order_json)}};
}

// Nothing is defaulted: an account lacking one key, or holding one damaged deal, throws and makes
// load_broker_state give up the whole file.
Account account_from(const ordered_json& object) {
  Account account;
  account.key.server = object.at("server").get<std::string>();
  account.key.login = object.at("login").get<std::int64_t>();
  account.password_hash = object.at("password_hash").get<std::string>();
  account.currency = object.at("currency").get<std::string>();
  account.balance = object.at("balance").get<double>();
  account.credit = object.at("credit").get<double>();
  account.leverage = object.at("leverage").get<int>();
  account.trade_allowed = object.at("trade_allowed").get<bool>();
  account.trade_expert = object.at("trade_expert").get<bool>();
  account.positions = list_from<OpenPosition>(object.at("positions"), position_from);
  account.deals = list_from<DealRecord>(object.at("deals"), deal_from);
  account.orders = list_from<OrderRecord>(object.at("orders"), order_from);
  return account;
}

// The version number written by save_broker_state is not consulted; the presence and kind of the
// keys below decide whether the document is accepted.
BrokerState state_from(const ordered_json& object) {
  BrokerState state;
  state.seed = object.at("seed").get<std::uint64_t>();
  state.origin = from_milliseconds(object.at("origin_msc").get<std::int64_t>());
  state.processed_until = from_milliseconds(object.at("processed_until_msc").get<std::int64_t>());
  state.next_order = object.at("next_order").get<std::uint64_t>();
  state.next_deal = object.at("next_deal").get<std::uint64_t>();
  state.accounts = list_from<Account>(object.at("accounts"), account_from);
  return state;
}

}  // namespace

std::optional<BrokerState> load_broker_state(const std::filesystem::path& folder,
                                             platform::UtcTime now) {
  const auto path = folder / STATE_FILE_NAME;
  std::error_code error;
  if (!std::filesystem::exists(path, error)) {
    return std::nullopt;
  }
  try {
    // Reading, parsing and conversion sit in one try, so a failed read, broken JSON and a missing
    // key all end the same way.
    return state_from(ordered_json::parse(platform::read_file(path)));
  } catch (const std::exception&) {
    auto aside = path;
    // Appending with += extends the file name itself, where / would add a path component. With now
    // at 1700000000123 ms the name ends in .unreadable-1700000000123, so files set aside at
    // different milliseconds do not collide.
    aside += ".unreadable-" + std::to_string(to_milliseconds(now));
    // This form of rename throws on failure, so the absent answer is given only once the file has
    // left its place.
    std::filesystem::rename(path, aside);
    return std::nullopt;
  }
}

// The document is built and dumped to a string before the write begins, so an error up to that
// point leaves the file on disk untouched.
void save_broker_state(const std::filesystem::path& folder, const BrokerState& state) {
  const ordered_json object = {{"version", 1},
                               {"seed", state.seed},
                               {"origin_msc", to_milliseconds(state.origin)},
                               {"processed_until_msc", to_milliseconds(state.processed_until)},
                               {"next_order", state.next_order},
                               {"next_deal", state.next_deal},
                               {"accounts", list_json(state.accounts, account_json)}};
  platform::AtomicWriteOptions options;
  options.mode = 0600;
  platform::write_file_atomically(folder / STATE_FILE_NAME, object.dump(1), options);
}

}  // namespace kelvoran_trading::terminal::simulator
