// The protection passes over open positions: the regular pass of the automatic worker (and of
// `snapshot` when no worker runs) and the Boom and Crash price protection of the spike worker.
// Caller holds the API lock; each pass returns its messages for the log, in order.
//
// Profit protection and structural management fail separately: one failing never stops the other,
// the messages of the part that worked are kept, and each failure becomes "Protection AUTO: {exc}",
// logged once until it changes.
#include <algorithm>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "app/message_log.hpp"
#include "app/terminal_gateway.hpp"
#include "app/trading_api.hpp"
#include "gateway/mt4_gateway.hpp"
#include "gateway/mt5_gateway/mt5_gateway.hpp"
#include "gateway/mt5_gateway/protection_options.hpp"

namespace kelvoran_trading::app {

namespace {

// Management of the structure runs at most this often.
constexpr double MANAGEMENT_INTERVAL_SECONDS = 1.0;
// The manual risk the profit protection accepts; a larger effective risk (an authorised real
// account may allow one) is held to it rather than failing every protection call.
constexpr double MIN_MANUAL_RISK_PERCENT = 0.1;
constexpr double MAX_MANUAL_RISK_PERCENT = 20.0;

// The answer of a protection that could not start (a warning of the whole pass): it comes back on
// every tick while the terminal stays as it is, so it is filtered like a failure.
bool is_waiting(const std::vector<LogEntry>& produced) {
  if (produced.size() != 1) return false;
  const LogEntry& line = produced.front();
  return line.kind == LogKind::protection && line.event == gateway::PositionEvent::warning && !line.ticket;
}

// A line that a pass's failures filter may hold back: a failure or a wait, which names no position.
void add_filtered(std::vector<LogEntry>& messages, RepeatedFailure& failures, LogEntry line) {
  if (auto text = failures.line(line.text)) {
    line.text = std::move(*text);
    messages.push_back(std::move(line));
  }
}

// Runs one part of the pass: its messages join `messages`; a failure or a wait joins them as one
// line unless it is the same as the last one logged for that part.
template <typename Work>
void run_part(std::vector<LogEntry>& messages, RepeatedFailure& failures, std::string_view prefix,
              Work work) {
  try {
    std::vector<LogEntry> produced = work();
    if (is_waiting(produced)) {
      add_filtered(messages, failures, std::move(produced.front()));
      return;
    }
    failures.clear();
    messages.insert(messages.end(), std::make_move_iterator(produced.begin()),
                    std::make_move_iterator(produced.end()));
  } catch (const std::exception& failure) {
    add_filtered(messages, failures, pass_failure(prefix, failure.what()));
  }
}

}  // namespace

gateway::ProfitProtectionOptions TradingApi::_profit_protection_options_locked(
    const AccountStanding& standing) {
  const ActiveConfig& config = *session_.config;
  const bool real = standing.account_mode == AccountMode::real;
  const bool manual_protected = real_authorization_.protect_manual_positions;
  gateway::ProfitProtectionOptions options;
  options.break_even_r = config.break_even_r;
  options.trailing_start_r = config.trailing_start_r;
  options.trailing_distance_r = config.trailing_distance_r;
  options.early_exit_r = config.early_exit_r;
  options.rapid_exit_arm_r = config.rapid_exit_arm_r;
  options.rapid_exit_retrace_r = config.rapid_exit_retrace_r;
  options.rapid_exit_enabled = config.rapid_exit_enabled;
  options.cash_profit_enabled = config.cash_profit_enabled;
  options.cash_profit_arm = config.cash_profit_arm;
  options.cash_profit_lock_percent = config.cash_profit_lock_percent;
  options.cash_profit_retrace_percent = config.cash_profit_retrace_percent;
  options.cash_profit_min_retrace = config.cash_profit_min_retrace;
  options.exit_on_reversal = config.exit_on_reversal;
  options.auto_only = real && !manual_protected;
  options.protect_manual_positions = real && manual_protected;
  options.manual_risk_percent =
      std::clamp(_effective_auto_risk_percent_locked(), MIN_MANUAL_RISK_PERCENT, MAX_MANUAL_RISK_PERCENT);
  return options;
}

gateway::LiveManagementOptions TradingApi::_management_options_locked(const AccountStanding& standing) {
  const ActiveConfig& config = *session_.config;
  const bool simulation = standing.early_exit_simulation();
  gateway::LiveManagementOptions options;
  options.simulation_only = simulation;
  options.protect_manual_positions = standing.demo || (standing.account_mode == AccountMode::real &&
                                                       real_authorization_.protect_manual_positions);
  options.plan.minimum_opposite_signals = static_cast<int>(config.minimum_opposite_signals);
  options.plan.close_on_structure_break = config.close_on_structure_break;
  options.plan.close_on_invalidation_level = config.close_on_invalidation_level;
  options.plan.break_even_trigger_r = config.break_even_r;
  options.plan.partial_close_trigger_r = config.partial_close_trigger_r;
  options.plan.partial_close_percent = config.partial_close_percent;
  options.plan.trailing_start_r = config.trailing_start_r;
  options.plan.use_early_exit = config.use_early_exit;
  // While exits are live the stop is moved by the profit protection alone.
  options.plan.use_break_even = config.use_break_even && simulation;
  options.plan.use_partial_close = config.use_partial_close;
  options.plan.use_structural_trailing = config.use_structural_trailing && simulation;
  return options;
}

std::vector<LogEntry> TradingApi::_protect_positions_locked() {
  if (!session_.gateway || !session_.config || !session_.connected) return {};
  gateway::MT5Gateway* mt5 = terminal_gateway(session_.gateway.get());
  if (!mt5) {
    auto* bridge = dynamic_cast<gateway::MT4Gateway*>(session_.gateway.get());
    if (!bridge) return {};
    std::vector<LogEntry> lines;
    for (std::string& text : bridge->protect_profitable_positions())
      lines.push_back(gateway::log_line(LogKind::protection, std::move(text)));
    return lines;
  }
  const AccountStanding standing = _account_standing_locked();
  ProtectionFailures& failures = memory_.protection_failures;
  std::vector<LogEntry> messages;
  // The price comes first: the reaction to it never waits for the structural analysis.
  if (standing.profit_protection_live()) {
    run_part(messages, failures.profit_protection, PROTECTION_FAILURE,
             [&] { return mt5->protection_log(_profit_protection_options_locked(standing)); });
  }
  const double now = clock_->monotonic();
  if (now >= memory_.management_next_due) {
    memory_.management_next_due = now + MANAGEMENT_INTERVAL_SECONDS;
    run_part(messages, failures.management, PROTECTION_FAILURE, [&] {
      _reconcile_pending_auto_scenarios_locked();
      std::vector<LogEntry> managed = mt5->management_log(_management_options_locked(standing));
      std::vector<LogEntry> settled = mt5->drain_scenario_log();
      managed.insert(managed.end(), settled.begin(), settled.end());
      return managed;
    });
  }
  return messages;
}

std::vector<LogEntry> TradingApi::_spike_protection_messages_locked() {
  if (!session_.gateway || !session_.config || !session_.connected) return {};
  gateway::MT5Gateway* mt5 = terminal_gateway(session_.gateway.get());
  if (!mt5) return {};
  const AccountStanding standing = _account_standing_locked();
  if (!standing.profit_protection_live()) return {};
  std::vector<LogEntry> messages;
  run_part(messages, memory_.protection_failures.spike_protection, SPIKE_PROTECTION_FAILURE, [&] {
    gateway::ProfitProtectionOptions options = _profit_protection_options_locked(standing);
    options.spike_only = true;
    return mt5->protection_log(options);
  });
  return messages;
}

}  // namespace kelvoran_trading::app
