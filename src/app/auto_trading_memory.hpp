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

#include <cstdint>
#include <map>
#include <string>

#include "app/exposure_rules.hpp"
#include "app/pending_auto_scenario.hpp"
#include "app/repeated_failure.hpp"
#include "app/watch_list.hpp"

namespace kelvoran_trading::app {

// Why the session memory is reset.
enum class SessionChange { connected, disconnected };

// The last evaluation of a symbol that gave no signal, with the newest closed M1 bar it saw.
struct QuietEvaluation {
  std::int64_t closed_bar_time = 0;
  std::string reason;
  double confidence = 0.0;

  bool operator==(const QuietEvaluation&) const = default;
};

struct AutoTradingMemory {
  AutoCooldowns cooldowns;   // the last automatic order of each symbol
  AutoWatchList watch_list;  // watched symbols, rotation cursor, focus symbol
  PendingAutoScenarios pending_auto_scenarios;
  double auto_next_due = 0.0;        // monotonic seconds
  double management_next_due = 0.0;  // monotonic seconds
  ProtectionFailures protection_failures;
  // Only with `EvaluationReuse::unchanged_bars`.
  std::map<std::string, QuietEvaluation> quiet_evaluations;

  // Back to the empty memory, keeping `auto_next_due` on a connection. The caller sets the focus
  // symbol of the new session afterwards.
  void reset(SessionChange change);
};

}  // namespace kelvoran_trading::app
