// One change of the simulator's books as a line of its change log, and the line applied again after
// a restart. A line holds only what changed, so its size does not grow with the history:
//   {"sequence": n, "processed_until_msc", "next_order", "next_deal",
//    "accounts": [{"server", "login", <own fields that changed>, "deals": [new], "orders": [new],
//                  "positions": [opened or changed], "closed": [tickets]}]}
// An account appears only when something of it changed; a new account carries all its own fields.
// Deals and orders are only ever appended to the books and positions are few, which is what keeps
// the comparison with the written books cheap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <nlohmann/json.hpp>

#include "terminal/simulator/book_records.hpp"

namespace kelvoran_trading::terminal::simulator {

// What of the books is already written: per account, its own fields, how many deals and orders,
// and its open positions. Plain value; the state store owns one.
class WrittenBooks {
 public:
  // Everything `state` holds is written.
  void reset(const BrokerState& state);
  // The line of what `state` holds beyond what is written, numbered `sequence`.
  nlohmann::ordered_json changes(const BrokerState& state, std::uint64_t sequence) const;

 private:
  struct WrittenAccount {
    Account fields;  // own fields only, books empty
    std::size_t deals = 0;
    std::size_t orders = 0;
    std::vector<OpenPosition> positions;
  };
  const WrittenAccount* find(const AccountKey& key) const;

  std::vector<WrittenAccount> accounts_;
};

// Applies one line to the books read back. Fails with nlohmann's errors on a malformed line, and
// then changes nothing.
void apply_changes(const nlohmann::ordered_json& line, BrokerState& state);

}  // namespace kelvoran_trading::terminal::simulator
