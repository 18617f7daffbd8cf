// The guards of the automatic mode: every check that may refuse an automatic order, whether the
// automatic cycle, the switch or a signal execution asks. Each check is pure: it reads only the
// facts it is given and answers either nothing (the order may go on) or a typed refusal, a reason
// code and the French message for people. It switches nothing off, records no state and writes no
// log line: the caller applies the consequence, and a dry run of a signal can call the checks alone.
//
// The facts come from the terminal; reading them is the caller's business, in the order the checks
// run, so that a refusal never costs the terminal calls of the checks after it. A fact that could
// not be read is a `Reading` holding the failure's text, which some checks turn into their own
// refusal.
//
// Plain values and pure functions; no lock.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/account_mode.hpp"
#include "app/exposure_rules.hpp"
#include "app/order_side.hpp"
#include "gateway/records.hpp"
#include "market/systematic_strategy.hpp"

namespace kelvoran_trading::app {

// Who asks: the checks are the same, their wording is the asker's.
enum class GuardCaller { auto_cycle, auto_switch, signal_execution };

// When the position limits are checked: before the order is sized, or once more just before it is
// sent (the terminal may have opened a position meanwhile).
enum class CheckMoment { before_sizing, before_send };

struct GuardRefusal {
  gateway::RefusalReason reason = gateway::RefusalReason::other;
  std::string message;

  bool operator==(const GuardRefusal&) const = default;
};

// Nothing when the check passes.
using GuardVerdict = std::optional<GuardRefusal>;

// A fact read from the terminal, or the text of the failure that kept it from being read.
template <typename Value>
struct Reading {
  std::optional<Value> value;
  std::string failure;
};

// Runs `read`, keeping its value or the text of the std::exception it threw.
template <typename Read>
auto read_fact(Read&& read) -> Reading<decltype(read())> {
  try {
    return {read(), {}};
  } catch (const std::exception& failure) {
    return {std::nullopt, failure.what()};
  }
}

class AutoGuards {
 public:
  explicit AutoGuards(GuardCaller caller) : caller_(caller) {}

  // A session with a gateway and a configuration (and, for the cycle, still connected).
  GuardVerdict connection(bool connected) const;
  // Automatic orders run on the MetaTrader 5 gateway only.
  GuardVerdict platform(bool metatrader5) const;
  // The agreed account mode must be known; a real account needs this session's authorization.
  GuardVerdict account_mode(AccountMode mode, bool real_authorized) const;
  // The terminal's own execution status (Algo Trading, trading allowed), passed on as it is.
  static GuardVerdict terminal(const gateway::Outcome& execution_status);
  // The positions the global limit counts, against that limit.
  GuardVerdict global_positions(const Reading<std::int64_t>& open, std::int64_t limit,
                                CheckMoment moment) const;
  // The automatic positions of one symbol, against the per-symbol limit.
  GuardVerdict symbol_positions(const Reading<std::int64_t>& open, std::int64_t limit,
                                std::string_view symbol, CheckMoment moment) const;
  // The sides of the symbol's open automatic positions: a new entry must take the same side.
  static GuardVerdict hedge(const std::vector<std::string>& open_sides, OrderSide side);
  // The prepared stop must protect the entry.
  GuardVerdict hard_stop(OrderSide side, double entry, double stop_loss) const;
  // The symbol's wait after its last automatic order.
  static GuardVerdict cooldown(const std::optional<LastAutoOrder>& last, OrderSide side,
                               double now_wall_seconds, std::int64_t cooldown_minutes);
  // `correlated`: the symbol holding a correlated automatic position, empty when there is none.
  static GuardVerdict correlation(std::string_view correlated);
  // The gateway's daily guard, its reason kept; a daily loss says when trading resumes.
  GuardVerdict daily_risk(const gateway::Outcome& risk_guard) const;
  // The open risk must be known before an order adds to it.
  static GuardVerdict open_risk_known(const Reading<double>& open_risk_percent);
  // The open risk plus this order's against the aggregate cap, all in percent of equity.
  static GuardVerdict aggregate_risk(double open_risk_percent, double order_risk_percent, double cap_percent);

  // ---- A signal's own checks, before the guards above: is it still the one the user saw? ----

  // Boom and Crash symbols while the settings keep them to manual orders.
  static GuardVerdict spike_symbol(bool spike_symbols_disabled, bool spike_symbol);
  // The strategy's plan must be executable; its reasons say why it is not.
  static GuardVerdict executable_plan(const market::StrategyPlan& plan);
  // The analysed direction (as the page sent it) against the plan's, then the analysis's token
  // against the one of the market now: a new closed bar expires the signal.
  static GuardVerdict same_signal(std::string_view expected_direction, const market::StrategyPlan& plan,
                                  std::string_view signal_token, std::string_view current_token);

 private:
  GuardCaller caller_;
};

}  // namespace kelvoran_trading::app
