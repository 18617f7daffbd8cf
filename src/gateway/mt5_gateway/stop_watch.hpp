// `StopWatch`: tells the stops changed at the terminal from those the program set. It remembers the
// stop last listed for each open position and the stops the program's accepted requests set; a
// listed stop that differs from the one last seen and from every stop the program set since is a
// change made outside the program (the terminal's user, another program). The first listing of a
// position only records its stop: before it nothing is known to compare with.
//
// Owned by `MT5Gateway`; no lock of its own (every call comes with the API lock held).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "terminal/terminal.hpp"

namespace kelvoran_trading::gateway {

struct ListedStopChange {
  std::uint64_t ticket = 0;
  std::string symbol;
  double old_stop = 0.0;  // 0: none
  double new_stop = 0.0;
};

class StopWatch {
 public:
  // The changes made outside the program since the last listing; `positions` is every open
  // position (a ticket not among them is forgotten).
  std::vector<ListedStopChange> observe(const std::vector<terminal::Position>& positions);
  // A stop the program's accepted request set on the ticket.
  void expect(std::uint64_t ticket, double stop);

 private:
  struct Seen {
    std::uint64_t ticket = 0;
    double stop = 0.0;
    std::vector<double> expected;  // oldest first; a listing may lag behind several requests
    bool listed = false;           // in the listing being observed
  };
  Seen* find(std::uint64_t ticket);
  // A handful of open positions, looked at several times a second: a plain array, no allocation
  // once they are known.
  std::vector<Seen> seen_;
};

}  // namespace kelvoran_trading::gateway
