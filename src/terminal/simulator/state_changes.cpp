/*
 * Compares the live books with what is already written to produce one change line, and replays
 * such a line onto books read back. WrittenBooks remembers the own fields, the open positions and
 * the counts of deals and orders per account; changes() reads that memory without moving it, so
 * reset() has to follow a written line or the next line repeats its content. apply_changes()
 * parses the whole line into temporary records and touches the state afterwards. Both directions
 * share the converters of state_json, which keeps the keys written and read the same.
 */
#include "terminal/simulator/state_changes.hpp"

#include <algorithm>
#include <iterator>

#include "terminal/simulator/state_json.hpp"

namespace kelvoran_trading::terminal::simulator {

using nlohmann::ordered_json;

namespace {

// Through the fields' one JSON form: copying the account would copy its whole history.
Account own_fields_of(const Account& account) {
  Account fields;
  // The values pass through JSON in memory, not as text, so a balance comes back exactly and
  // compares equal later.
  read_account_fields(account_fields_json(account), fields, FieldPresence::required);
  return fields;
}

// Relies on the list growing at its end only: with 3 written and 5 present, the records at index 3
// and 4 are returned. An earlier record edited in place would go unnoticed.
template <typename Record, typename Convert>
ordered_json appended(const std::vector<Record>& records, std::size_t written, Convert convert) {
  ordered_json list = ordered_json::array();
  for (std::size_t index = written; index < records.size(); ++index) list.push_back(convert(records[index]));
  return list;
}

const OpenPosition* position_of(const std::vector<OpenPosition>& positions, std::uint64_t ticket) {
  const auto found = std::find_if(positions.begin(), positions.end(), [ticket](const OpenPosition& position) {
    return position.ticket == ticket;
  });
  return found == positions.end() ? nullptr : &*found;
}

const Account* find_account(const BrokerState& state, const AccountKey& key) {
  for (const auto& account : state.accounts) {
    if (account.key == key) return &account;
  }
  return nullptr;
}

// Adding an account can move the vector's storage and invalidate references from earlier calls, so
// apply_changes asks for the account anew for each change.
Account& account_for(BrokerState& state, const AccountKey& key) {
  for (auto& account : state.accounts) {
    if (account.key == key) return account;
  }
  Account account;
  account.key = key;
  state.accounts.push_back(std::move(account));
  return state.accounts.back();
}

}  // namespace

// Positions are copied in full, unlike deals and orders, because they can change or disappear
// between two lines.
void WrittenBooks::reset(const BrokerState& state) {
  accounts_.clear();
  for (const auto& account : state.accounts) {
    accounts_.push_back(
        {own_fields_of(account), account.deals.size(), account.orders.size(), account.positions});
  }
}

const WrittenBooks::WrittenAccount* WrittenBooks::find(const AccountKey& key) const {
  for (const auto& account : accounts_) {
    if (account.fields.key == key) return &account;
  }
  return nullptr;
}

ordered_json WrittenBooks::changes(const BrokerState& state, std::uint64_t sequence) const {
  ordered_json line = {{"sequence", sequence},
                       {"processed_until_msc", milliseconds_since_epoch(state.processed_until)},
                       {"next_order", state.next_order},
                       {"next_deal", state.next_deal}};
  ordered_json accounts = ordered_json::array();
  for (const auto& account : state.accounts) {
    const WrittenAccount* written = find(account.key);
    ordered_json entry = {{"server", account.key.server}, {"login", account.key.login}};
    const ordered_json fields = account_fields_json(account);
    const ordered_json written_fields =
        written != nullptr ? account_fields_json(written->fields) : ordered_json();
    // For an account not yet written, the null test comes first and keeps at() from running on the
    // empty JSON value; all its fields go in. Otherwise a field goes in only when it differs, so a
    // balance moving from 10000 to 10050 adds just that key.
    for (const auto& [key, value] : fields.items()) {
      if (written == nullptr || written_fields.at(key) != value) entry[key] = value;
    }
    // Server and login are in the entry from the start and setting them again adds no key, so a
    // size above 2 means that some other field went in.
    bool changed = entry.size() > 2;
    const auto add = [&](const char* key, ordered_json list) {
      if (list.empty()) return;
      entry[key] = std::move(list);
      changed = true;
    };
    add("deals", appended(account.deals, written != nullptr ? written->deals : 0, deal_json));
    add("orders", appended(account.orders, written != nullptr ? written->orders : 0, order_json));
    ordered_json positions = ordered_json::array();
    for (const auto& position : account.positions) {
      const OpenPosition* before =
          written != nullptr ? position_of(written->positions, position.ticket) : nullptr;
      if (before == nullptr || !(*before == position)) positions.push_back(position_json(position));
    }
    add("positions", std::move(positions));
    ordered_json closed = ordered_json::array();
    if (written != nullptr) {
      for (const auto& position : written->positions) {
        // A ticket listed here is no longer among the open positions, so it cannot also stand in
        // the positions list of the same entry.
        if (position_of(account.positions, position.ticket) == nullptr) closed.push_back(position.ticket);
      }
    }
    add("closed", std::move(closed));
    if (changed) accounts.push_back(std::move(entry));
  }
  // Without an account change the line still carries the counters, and apply_changes reads the
  // missing key as an empty list.
  if (!accounts.empty()) line["accounts"] = std::move(accounts);
  return line;
}

// Everything is read before anything changes, so a line that fails leaves the books as they were.
void apply_changes(const ordered_json& line, BrokerState& state) {
  struct AccountChange {
    Account fields;
    std::vector<DealRecord> deals;
    std::vector<OrderRecord> orders;
    std::vector<OpenPosition> positions;
    std::vector<std::uint64_t> closed;
  };
  // The sequence number is not looked at here, so applying one line twice would append its deals
  // and orders twice.
  const auto processed_until = time_of_milliseconds(line.at("processed_until_msc").get<std::int64_t>());
  const auto next_order = line.at("next_order").get<std::uint64_t>();
  const auto next_deal = line.at("next_deal").get<std::uint64_t>();
  std::vector<AccountChange> changes;
  for (const auto& entry : line.value("accounts", ordered_json::array())) {
    AccountChange change;
    change.fields.key = {entry.at("server").get<std::string>(), entry.at("login").get<std::int64_t>()};
    // The optional reading below overwrites just the keys present, so the account's current fields
    // must be laid under them first; a new account starts from the defaults of Account.
    if (const Account* existing = find_account(state, change.fields.key))
      change.fields = own_fields_of(*existing);
    read_account_fields(entry, change.fields, FieldPresence::optional);
    for (const auto& deal : entry.value("deals", ordered_json::array()))
      change.deals.push_back(deal_from(deal));
    for (const auto& order : entry.value("orders", ordered_json::array()))
      change.orders.push_back(order_from(order));
    for (const auto& item : entry.value("positions", ordered_json::array())) {
      change.positions.push_back(position_from(item));
    }
    for (const auto& ticket : entry.value("closed", ordered_json::array())) {
      change.closed.push_back(ticket.get<std::uint64_t>());
    }
    changes.push_back(std::move(change));
  }

  state.processed_until = processed_until;
  state.next_order = next_order;
  state.next_deal = next_deal;
  for (auto& change : changes) {
    Account& account = account_for(state, change.fields.key);
    // Own fields alone are copied over, so the deals, orders and positions already in the account
    // stay.
    read_account_fields(account_fields_json(change.fields), account, FieldPresence::required);
    std::move(change.deals.begin(), change.deals.end(), std::back_inserter(account.deals));
    std::move(change.orders.begin(), change.orders.end(), std::back_inserter(account.orders));
    std::erase_if(account.positions, [&change](const OpenPosition& position) {
      return std::find(change.closed.begin(), change.closed.end(), position.ticket) != change.closed.end();
    });
    // A changed position keeps its place in the list, a new one goes last: the order they had.
    for (auto& position : change.positions) {
      const auto found =
          std::find_if(account.positions.begin(), account.positions.end(),
                       [&position](const OpenPosition& open) { return open.ticket == position.ticket; });
      if (found != account.positions.end()) {
        *found = std::move(position);
      } else {
        account.positions.push_back(std::move(position));
      }
    }
  }
}

}  // namespace kelvoran_trading::terminal::simulator
