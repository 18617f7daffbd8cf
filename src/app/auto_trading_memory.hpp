// The automatic-trading memory of one session: cooldowns and last sides per symbol, the watch list
// and its rotation cursor, the focus symbol, the pending scenarios and the due times of the
// automatic cycle and of structural management.
//
// A connection and a disconnection both start from the same empty memory (`reset`); they differ in
// one point only: a connection keeps the due time of the next automatic cycle, so reconnecting
// never brings a cycle forward.
//
// Lock: a plain value; the API lock guards the API's copy.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "app/pending_auto_scenario.hpp"

namespace kelvoran_trading::app {

// Why the session memory is reset.
enum class SessionChange { connected, disconnected };

struct AutoTradingMemory {
  std::map<std::string, double> cooldown;             // symbol -> wall-clock seconds of its last order
  std::map<std::string, std::string> last_auto_side;  // symbol -> "BUY" or "SELL"
  std::vector<std::string> auto_candidates;           // the watch list, in rank order
  std::size_t auto_cursor = 0;                        // rotation position in the watch list
  std::string auto_focus_symbol;                      // last shown in the chart; ranks first
  PendingAutoScenarios pending_auto_scenarios;
  double auto_next_due = 0.0;        // monotonic seconds
  double management_next_due = 0.0;  // monotonic seconds

  // Back to the empty memory, keeping `auto_next_due` on a connection. The caller sets the focus
  // symbol of the new session afterwards.
  void reset(SessionChange change);
};

}  // namespace kelvoran_trading::app
