// The automatic-trading memory of one session: the last automatic order per symbol (cooldowns and
// last sides), the watch list with its rotation cursor and focus symbol, the pending scenarios and
// the due times of the automatic cycle and of structural management, and the protection failures
// last logged.
//
// A connection and a disconnection both start from the same empty memory (`reset`); they differ in
// one point only: a connection keeps the due time of the next automatic cycle, so reconnecting
// never brings a cycle forward.
//
// Lock: a plain value; the API lock guards the API's copy.
#pragma once

#include "app/exposure_rules.hpp"
#include "app/pending_auto_scenario.hpp"
#include "app/repeated_failure.hpp"
#include "app/watch_list.hpp"

namespace kelvoran_trading::app {

// Why the session memory is reset.
enum class SessionChange { connected, disconnected };

struct AutoTradingMemory {
  AutoCooldowns cooldowns;   // the last automatic order of each symbol
  AutoWatchList watch_list;  // watched symbols, rotation cursor, focus symbol
  PendingAutoScenarios pending_auto_scenarios;
  double auto_next_due = 0.0;        // monotonic seconds
  double management_next_due = 0.0;  // monotonic seconds
  ProtectionFailures protection_failures;

  // Back to the empty memory, keeping `auto_next_due` on a connection. The caller sets the focus
  // symbol of the new session afterwards.
  void reset(SessionChange change);
};

}  // namespace kelvoran_trading::app
