/*
 * Maps the log's enums to the fixed words the page reads, with no default branch so that a
 * compiler warning about unhandled enumerators can reveal a forgotten one.
 */
#include "gateway/log_entry.hpp"

namespace kelvoran_trading::gateway {

std::string_view log_kind_code(LogKind kind) {
  switch (kind) {
    case LogKind::order:
      return "order";
    case LogKind::protection:
      return "protection";
    case LogKind::management:
      return "management";
    case LogKind::automatic_state:
      return "automatic_state";
    case LogKind::connection:
      return "connection";
    case LogKind::simulator:
      return "simulator";
    case LogKind::error:
      return "error";
  }
  // Reached only by a value outside the enumerators, such as one cast from an integer.
  return "error";
}

// The page's names of the events, one per look in its log.
std::string_view position_event_code(PositionEvent event) {
  // Codes can differ from enumerator names: `stop_placed` gives "stop".
  switch (event) {
    case PositionEvent::stop_placed:
      return "stop";
    case PositionEvent::stop_refused:
      return "refused";
    case PositionEvent::close:
      return "close";
    case PositionEvent::simulation:
      return "simulation";
    case PositionEvent::warning:
      return "warning";
  }
  return "warning";
}

}  // namespace kelvoran_trading::gateway
