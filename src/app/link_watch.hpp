// What the program says of the terminal's link: the state last read at a worker tick, shown in the
// page's header, and one log line when the link is lost, when it comes back, and when it comes back
// on another account. Repeated attempts are counted in the state, never repeated in the log.
// A plain value the connected session owns; the API lock guards it.
#pragma once

#include <optional>

#include <nlohmann/json_fwd.hpp>

#include "gateway/log_entry.hpp"
#include "terminal/terminal.hpp"

namespace kelvoran_trading::app {

class LinkWatch {
 public:
  // Takes the state just read (absent: a terminal without a link); the line to log for a change.
  std::optional<gateway::LogEntry> follow(const std::optional<terminal::LinkState>& state);
  const std::optional<terminal::LinkState>& last() const { return last_; }

 private:
  std::optional<terminal::LinkState> last_;
};

// "closed", "attached", "reconnecting" or "other_account".
const char* link_condition_code(terminal::LinkCondition condition);
// The header's line for the state: absent while attached, or without a link.
std::optional<std::string> link_state_text(const terminal::LinkState& state);
// {"condition", "attempts", "last_error", "message"}; null without a link.
nlohmann::ordered_json link_state_json(const std::optional<terminal::LinkState>& state);

}  // namespace kelvoran_trading::app
