/*
 * Turns the terminal's link state into user-facing French text, JSON for the page and occasional
 * log lines. The watch compares each state with the one it kept before, so only a change of
 * condition can produce a line, while the kept state still takes in new attempt counts and errors.
 */
#include "app/link_watch.hpp"

#include <algorithm>
#include <string>

#include <nlohmann/json.hpp>

namespace kelvoran_trading::app {

namespace {

using terminal::LinkCondition;

std::string attempts_text(int attempts) {
  return std::to_string(attempts) + (attempts > 1 ? " tentatives" : " tentative");
}

}  // namespace

const char* link_condition_code(LinkCondition condition) {
  switch (condition) {
    case LinkCondition::closed:
      return "closed";
    case LinkCondition::attached:
      return "attached";
    case LinkCondition::reconnecting:
      return "reconnecting";
    case LinkCondition::other_account:
      return "other_account";
  }
  // Reached only by a value outside the enumerators, which reads as closed.
  return "closed";
}

std::optional<std::string> link_state_text(const terminal::LinkState& state) {
  switch (state.condition) {
    case LinkCondition::reconnecting: {
      std::string text = "Lien MT5 perdu - reconnexion...";
      // Before the first attempt is counted, the text carries neither count nor error.
      if (state.attempts > 0) text += " (" + attempts_text(state.attempts) + ": " + state.last_error.description + ")";
      return text;
    }
    case LinkCondition::other_account:
      return "Lien MT5 detache: " + state.last_error.description;
    case LinkCondition::closed:
    case LinkCondition::attached:
      break;
  }
  return std::nullopt;
}

std::optional<gateway::LogEntry> LinkWatch::follow(const std::optional<terminal::LinkState>& state) {
  // No earlier state counts as closed, so a first reading of attached logs nothing.
  const LinkCondition before = last_ ? last_->condition : LinkCondition::closed;
  // Stored before the early return, so that last() stays current even when nothing is logged.
  last_ = state;
  if (!state || state->condition == before) return std::nullopt;
  switch (state->condition) {
    case LinkCondition::reconnecting:
      return gateway::log_line(gateway::LogKind::connection,
                               "Lien MT5 perdu - reconnexion automatique: " + state->last_error.description);
    case LinkCondition::attached:
      // Only a return from reconnecting is announced; coming from closed or other_account stays
      // silent.
      if (before != LinkCondition::reconnecting) return std::nullopt;
      // A link restored with a count of 0 is still told as "1 tentative".
      return gateway::log_line(gateway::LogKind::connection,
                               "Lien MT5 retabli apres " + attempts_text(std::max(state->attempts, 1)));
    case LinkCondition::other_account:
      // The dereference relies on link_state_text giving a text for other_account.
      return gateway::log_line(gateway::LogKind::error, *link_state_text(*state));
    case LinkCondition::closed:
      break;
  }
  return std::nullopt;
}

nlohmann::ordered_json link_state_json(const std::optional<terminal::LinkState>& state) {
  if (!state) return nullptr;
  const auto text = link_state_text(*state);
  return {{"condition", link_condition_code(state->condition)},
          {"attempts", state->attempts},
          {"last_error", state->last_error.description},
          {"message", text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr)}};
}

}  // namespace kelvoran_trading::app
