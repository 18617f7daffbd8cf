// The simulator's books as JSON, the one form both of its state files use: the snapshot
// ("simulator-state.json", the whole state) and the lines of the change log (what changed). Every
// number is written in its shortest form that reads back to the same double, so a state read back
// is the state written. Readers fail with nlohmann's errors on a missing key or a wrong type.
// Pure functions.
#pragma once

#include <cstdint>
#include <vector>

#include <nlohmann/json.hpp>

#include "terminal/simulator/book_records.hpp"

namespace kelvoran_trading::terminal::simulator {

std::int64_t milliseconds_since_epoch(platform::UtcTime time);
platform::UtcTime time_of_milliseconds(std::int64_t milliseconds);

nlohmann::ordered_json position_json(const OpenPosition& position);
OpenPosition position_from(const nlohmann::ordered_json& object);
nlohmann::ordered_json deal_json(const DealRecord& deal);
DealRecord deal_from(const nlohmann::ordered_json& object);
nlohmann::ordered_json order_json(const OrderRecord& order);
OrderRecord order_from(const nlohmann::ordered_json& object);

// Whether a reader fails on a missing key (a whole record) or skips it (a change names only what
// changed).
enum class FieldPresence { required, optional };

// The account's own fields (key, password hash, currency, money, flags), without its books.
nlohmann::ordered_json account_fields_json(const Account& account);
void read_account_fields(const nlohmann::ordered_json& object, Account& account, FieldPresence presence);

// The snapshot: the whole state, and the number of the last change of the log it includes.
struct Snapshot {
  BrokerState state;
  std::uint64_t change_sequence = 0;  // 0 for a file written before the change log existed
};
nlohmann::ordered_json snapshot_json(const BrokerState& state, std::uint64_t change_sequence);
Snapshot snapshot_from(const nlohmann::ordered_json& object);

}  // namespace kelvoran_trading::terminal::simulator
