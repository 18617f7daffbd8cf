// One line of the program's message log with what it is about, so that the page and the logic read
// kinds, tickets and labels instead of matching the French text. The text stays the line the log
// has always shown; the rest is beside it. Plain values, no locks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvoran_trading::gateway {

// What a line is about.
enum class LogKind { order, protection, management, automatic_state, connection, simulator, error };

// What a protection or management line did to its position, when it names one: a stop placed, a
// stop refused or not sent, a protective close, a simulated exit, or a warning about the position
// or the pass.
enum class PositionEvent { stop_placed, stop_refused, close, simulation, warning };

// What a management plan decided for a position, as its codes: the action ("HOLD", "REDUCE",
// "CLOSE"), the plan's reason ("MULTIPLE_OPPOSITE_SIGNALS", ...), the position's R at the time, and
// whether the decision was only simulated. The page words it from these, never from the text.
struct ManagementDecision {
  std::string action;
  std::string reason;
  double r = 0.0;
  bool simulated = false;

  bool operator==(const ManagementDecision&) const = default;
};

struct LogEntry {
  LogKind kind = LogKind::error;
  std::string text;
  std::optional<std::uint64_t> ticket;  // the position the line is about
  std::optional<PositionEvent> event;
  std::string label;                           // the event's short name, as the positions table shows it
  std::optional<double> stop;                  // the stop a "stop_placed" event sent
  std::optional<ManagementDecision> decision;  // the decision a management line reports
  std::string terminal_words;  // the terminal's own comment the text quotes, untranslated; or empty

  bool operator==(const LogEntry&) const = default;
};

inline LogEntry log_line(LogKind kind, std::string text) {
  return LogEntry{kind, std::move(text), {}, {}, {}, {}, {}, {}};
}

// A line about one position's protection or management, with its event and label.
inline LogEntry position_line(LogKind kind, std::string text, std::optional<std::uint64_t> ticket,
                              PositionEvent event, std::string label, std::optional<double> stop = {}) {
  return LogEntry{kind, std::move(text), ticket, event, std::move(label), stop, {}, {}};
}

// A warning about a whole pass (it cannot run, or it failed): it names no position.
inline LogEntry pass_warning(LogKind kind, std::string text) {
  std::string label = text;
  return LogEntry{kind, std::move(text), {}, PositionEvent::warning, std::move(label), {}, {}, {}};
}

// The texts alone, in order: what the log has always shown.
inline std::vector<std::string> texts_of(std::vector<LogEntry> entries) {
  std::vector<std::string> texts;
  texts.reserve(entries.size());
  for (auto& entry : entries) texts.push_back(std::move(entry.text));
  return texts;
}

// The codes written for the page: "order", "protection", ...; "stop", "refused", "close",
// "simulation", "warning".
std::string_view log_kind_code(LogKind kind);
std::string_view position_event_code(PositionEvent event);

}  // namespace kelvoran_trading::gateway
