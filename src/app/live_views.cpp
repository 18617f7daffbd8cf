// The page's two periodic views of the account: the full `snapshot` (chart, performance, drained
// message log, status object) and the fast `live_metrics`, which never queues behind a worker for
// more than 0.2 s and leaves out the costly terminal reads. While the terminal's link is down and
// being reconnected, both answer {"connected": true, "stale": true, "link": ...} instead of the read's
// failure, so that the page keeps its figures, marked stale, and shows the outage.
#include <algorithm>
#include <chrono>
#include <exception>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/optional_json.hpp"
#include "app/trading_api.hpp"
#include "platform/errors.hpp"
#include "platform/time_text.hpp"

namespace kelvoran_trading::app {

namespace {

nlohmann::ordered_json object_or_empty(nlohmann::ordered_json value) {
  return value.is_object() ? std::move(value) : nlohmann::ordered_json::object();
}

// The terminal's margin level when it reports one above 0, else equity over used margin.
double margin_level(const gateway::LiveSnapshot& live, const nlohmann::ordered_json& account) {
  const auto reported = account.find("margin_level");
  if (reported != account.end() && reported->is_number() && reported->get<double>() > 0.0) {
    return reported->get<double>();
  }
  const double used = std::max(0.0, live.equity - live.margin_free);
  return used > 0.0 ? live.equity / used * 100.0 : 0.0;
}

nlohmann::ordered_json position_list(const std::vector<gateway::PositionView>& positions) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& position : positions) list.push_back(position);
  return list;
}

// The log's lines as the page reads them: the kind, the time the line was written and, for a
// position's event, its ticket, event, label and stop; the text itself is in "logs", in the same order.
nlohmann::ordered_json log_entry_list(const std::vector<StampedEntry>& stamped_entries) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& [entry, at] : stamped_entries) {
    nlohmann::ordered_json row = {{"kind", gateway::log_kind_code(entry.kind)}, {"text", entry.text}};
    row["time"] = at ? nlohmann::ordered_json(platform::format_iso_z(*at)) : nlohmann::ordered_json();
    row["ticket"] = optional_json(entry.ticket);
    row["event"] = entry.event ? nlohmann::ordered_json(gateway::position_event_code(*entry.event))
                               : nlohmann::ordered_json();
    row["label"] = entry.label;
    row["stop"] = optional_json(entry.stop);
    row["decision"] = nlohmann::ordered_json();
    if (entry.decision)
      row["decision"] = {{"action", entry.decision->action},
                         {"reason", entry.decision->reason},
                         {"r", entry.decision->r},
                         {"simulated", entry.decision->simulated}};
    row["terminal_words"] = entry.terminal_words.empty() ? nlohmann::ordered_json()
                                                         : nlohmann::ordered_json(entry.terminal_words);
    list.push_back(std::move(row));
  }
  return list;
}

std::vector<std::string> texts_of(const std::vector<StampedEntry>& entries) {
  std::vector<std::string> texts;
  texts.reserve(entries.size());
  for (const auto& stamped : entries) texts.push_back(stamped.entry.text);
  return texts;
}

void append_drained(MessageLog& log, std::vector<StampedEntry>& logs) {
  for (StampedEntry& line : log.drain_stamped()) logs.push_back(std::move(line));
}

nlohmann::ordered_json candle_list(const std::vector<gateway::ChartBar>& bars) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& bar : bars) list.push_back(bar);
  return list;
}

}  // namespace

nlohmann::ordered_json TradingApi::snapshot(const std::string& symbol, const std::string& timeframe) {
  std::lock_guard guard(lock_);
  if (!session_.connected || !session_.gateway)
    return {{"connected", false}, {"message", "Compte deconnecte"}};

  // Without a running worker nobody else protects the open positions.
  std::vector<StampedEntry> logs;
  if (auto_mode_.auto_protect && workers_finished()) {
    std::vector<LogEntry> pass;
    try {
      pass = passes_.protect_positions();
    } catch (...) {
      // As in the worker: a failing pass becomes a line, and the view is still shown.
      pass.push_back(pass_failure(PROTECTION_FAILURE, platform::current_exception_message()));
    }
    const platform::UtcTime now = clock_->utc_now();
    for (LogEntry& line : pass) logs.push_back(StampedEntry{std::move(line), now});
  }

  try {
    return _snapshot_view_locked(symbol, timeframe, logs);
  } catch (...) {
    if (!_link_down_locked()) throw;
    append_drained(auto_mode_.logs, logs);
    return {{"connected", true},
            {"stale", true},
            {"logs", texts_of(logs)},
            {"log_entries", log_entry_list(logs)},
            {"link", link_state_json(session_.link.last())}};
  }
}

void TradingApi::_follow_link_locked() {
  if (auto line = session_.link.follow(session_.gateway->link_state())) auto_mode_.logs.add(std::move(*line));
}

bool TradingApi::_link_down_locked() {
  _follow_link_locked();
  const auto& state = session_.link.last();
  return state && (state->condition == terminal::LinkCondition::reconnecting ||
                   state->condition == terminal::LinkCondition::other_account);
}

nlohmann::ordered_json TradingApi::_snapshot_view_locked(const std::string& symbol,
                                                         const std::string& timeframe,
                                                         std::vector<StampedEntry>& logs) {
  _follow_link_locked();
  const gateway::LiveSnapshot live = session_.gateway->snapshot();
  const std::string shown =
      symbol.empty() ? session_.gateway->default_symbol() : session_.gateway->resolve_symbol(symbol);
  memory_.watch_list.set_focus_symbol(shown);
  nlohmann::ordered_json candles = candle_list(session_.gateway->chart_candles(shown, timeframe, CHART_BARS));
  nlohmann::ordered_json performance = session_.gateway->performance_metrics(PERFORMANCE_DAYS);
  // Read before the log is drained, so a failing read leaves its lines queued for the next call.
  nlohmann::ordered_json account = object_or_empty(session_.gateway->account_metadata());
  append_drained(auto_mode_.logs, logs);

  const AccountStanding standing = _account_standing_locked();
  return {{"connected", true},
          {"symbol", shown},
          {"balance", live.balance},
          {"equity", live.equity},
          {"margin_free", live.margin_free},
          {"margin_level", margin_level(live, account)},
          {"positions", position_list(live.positions)},
          {"candles", std::move(candles)},
          {"performance", std::move(performance)},
          {"logs", texts_of(logs)},
          {"account", std::move(account)},
          {"auto_trade", auto_mode_.auto_trade},
          {"auto_protect", auto_mode_.auto_protect},
          {"early_exit_simulation", standing.early_exit_simulation()},
          {"auto_status", _auto_status_locked(standing)},
          {"log_entries", log_entry_list(logs)},
          {"link", link_state_json(session_.link.last())}};
}

nlohmann::ordered_json TradingApi::live_metrics() {
  std::unique_lock guard(lock_, std::defer_lock);
  const auto wait = std::chrono::duration<double>(LIVE_METRICS_LOCK_WAIT_SECONDS);
  if (!guard.try_lock_for(std::chrono::duration_cast<std::chrono::microseconds>(wait))) {
    return {{"connected", session_.connected.load()}, {"stale", true}};
  }
  if (!session_.connected || !session_.gateway) return {{"connected", false}};
  try {
    const gateway::LiveSnapshot live = session_.gateway->snapshot();
    const nlohmann::ordered_json account = object_or_empty(session_.gateway->account_metadata());
    return {{"connected", true},
            {"balance", live.balance},
            {"equity", live.equity},
            {"margin_free", live.margin_free},
            {"margin_level", margin_level(live, account)},
            {"positions", position_list(live.positions)}};
  } catch (...) {
    if (!_link_down_locked()) throw;
    return {{"connected", true}, {"stale", true}, {"link", link_state_json(session_.link.last())}};
  }
}

}  // namespace kelvoran_trading::app
