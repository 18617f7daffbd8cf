/*
 * Decides whether an automatic order may go on, one check at a time, and words each refusal in
 * French. A check turns the facts it is handed into either an empty optional or a reason code with
 * its message. The only state is the caller given at construction, and it changes the wording, not
 * the verdict. The checks do not call the terminal or remember earlier answers, so the order of
 * guards and the fresh reading before a send belong to the calling code.
 */
#include "app/auto_guards.hpp"

#include <algorithm>

#include "app/systematic_order.hpp"

namespace kelvoran_trading::app {

namespace {

using gateway::RefusalReason;

constexpr const char* MT5_ONLY = "AUTO TRADE securise disponible sur MT5 uniquement";
// Both suffixes start with a separator because daily_risk appends them directly to the gateway's
// own message.
constexpr const char* DAILY_PAUSE_IN_CYCLE = " - reprise automatique au prochain jour de trading";
constexpr const char* DAILY_PAUSE_ON_SWITCH = " - AUTO en pause jusqu'au prochain jour de trading";

GuardRefusal refused(RefusalReason reason, std::string message) { return {reason, std::move(message)}; }

// "BUY, SELL": the open sides in alphabetical order.
std::string joined_sides(std::vector<std::string> sides) {
  // The list is taken by value, so sorting it leaves the caller's order alone. Repeated sides stay
  // repeated in the text.
  std::sort(sides.begin(), sides.end());
  std::string text;
  for (const std::string& side : sides) text += (text.empty() ? "" : ", ") + side;
  return text;
}

}  // namespace

GuardVerdict AutoGuards::connection(bool connected) const {
  if (connected) return std::nullopt;
  return refused(RefusalReason::disconnected,
                 caller_ == GuardCaller::auto_cycle ? "compte deconnecte" : "Compte deconnecte");
}

GuardVerdict AutoGuards::platform(bool metatrader5) const {
  if (metatrader5) return std::nullopt;
  return refused(RefusalReason::unsupported_platform,
                 caller_ == GuardCaller::signal_execution
                     ? "Execution systematique disponible sur MT5 uniquement"
                     : MT5_ONLY);
}

// Two stages: a mode that is not usable is refused first, whatever the authorization says, and
// only then does a real account need its authorization. The cycle relies on the two different
// reason codes to choose between its blocked and confirmation-required states.
GuardVerdict AutoGuards::account_mode(AccountMode mode, bool real_authorized) const {
  if (mode == AccountMode::unknown || mode == AccountMode::contest)
    return refused(RefusalReason::account_mode, caller_ == GuardCaller::signal_execution
                                                    ? "Mode du compte MT5 non confirme"
                                                    : "Mode du compte MT5 non confirme: AUTO bloque");
  // Demo passes here without looking at the authorization flag, since contest and unknown have
  // already been refused.
  if (mode != AccountMode::real || real_authorized) return std::nullopt;
  switch (caller_) {
    case GuardCaller::auto_cycle:
      return refused(RefusalReason::real_authorization_required,
                     "Autorisation AUTO reelle requise pour ce compte et cette session");
    case GuardCaller::auto_switch:
      return refused(RefusalReason::real_authorization_required,
                     "Confirmez explicitement l'activation AUTO sur ce compte reel");
    // Leaves the switch for the signal wording below it, so the function returns a refusal on
    // every path, even for a caller value without its own case.
    case GuardCaller::signal_execution:
      break;
  }
  return refused(RefusalReason::real_authorization_required,
                 "Autorisez d'abord la session AUTO reelle avant d'executer un signal IA");
}

GuardVerdict AutoGuards::terminal(const gateway::Outcome& execution_status) {
  if (execution_status.accepted) return std::nullopt;
  // A refusal that carries no reason becomes terminal_blocked, so a caller testing the code never
  // sees "none" on a refused check.
  return refused(execution_status.reason == RefusalReason::none ? RefusalReason::terminal_blocked
                                                                : execution_status.reason,
                 execution_status.message);
}

// An unreadable count refuses rather than counting as zero, because zero would let an order
// through while positions may be open. The moment only adds to the message that the check ran just
// before the send.
GuardVerdict AutoGuards::global_positions(const Reading<std::int64_t>& open, std::int64_t limit,
                                          CheckMoment moment) const {
  const bool before_send = moment == CheckMoment::before_send;
  const bool signal = caller_ == GuardCaller::signal_execution;
  if (!open.value) {
    if (signal)
      return refused(RefusalReason::positions_unavailable, "Positions MT5 indisponibles: " + open.failure);
    return refused(RefusalReason::positions_unavailable,
                   std::string(before_send ? "positions AUTO indisponibles avant l'envoi: "
                                           : "positions AUTO indisponibles: ") +
                       open.failure);
  }
  // The count does not include the order being considered, so reaching the limit already refuses:
  // with a limit of 3, 2 open positions pass and 3 are refused. A limit of 0 refuses even with
  // nothing open.
  if (*open.value < limit) return std::nullopt;
  const std::string count = std::to_string(limit);
  if (signal)
    return refused(RefusalReason::position_limit, "Limite de positions configuree atteinte" +
                                                      std::string(before_send ? " avant l'envoi" : "") +
                                                      " (" + count + ")");
  return refused(RefusalReason::position_limit, "limite globale de " + count + " position(s) atteinte" +
                                                    std::string(before_send ? " avant l'envoi" : ""));
}

// An unreadable count is handed to global_positions, which returns before it compares anything, so
// the per-symbol limit passed along is never tested as a global one.
GuardVerdict AutoGuards::symbol_positions(const Reading<std::int64_t>& open, std::int64_t limit,
                                          std::string_view symbol, CheckMoment moment) const {
  // The two limits share their wording for a count that could not be read.
  if (!open.value) return global_positions(open, limit, moment);
  // Same boundary as the global limit: with a limit of 2, one open position on the symbol leaves
  // room for one more, and two refuse.
  if (*open.value < limit) return std::nullopt;
  const std::string count = std::to_string(limit);
  const std::string name(symbol);
  if (caller_ == GuardCaller::signal_execution)
    return refused(RefusalReason::symbol_limit,
                   "Limite de " + count + " position(s) sur " + name + " atteinte" +
                       (moment == CheckMoment::before_send ? " avant l'envoi" : ""));
  if (moment == CheckMoment::before_sizing)
    return refused(RefusalReason::symbol_limit, "limite de " + count + " positions AUTO sur " + name);
  return refused(RefusalReason::symbol_limit,
                 "limite de " + count + " position(s) AUTO sur " + name + " atteinte avant l'envoi");
}

// The cycle asks this only after counting at least one automatic position on the symbol, so an
// empty list means the side could not be determined. It must be refused explicitly: all_of is true
// for an empty range and would let the entry pass.
GuardVerdict AutoGuards::hedge(const std::vector<std::string>& open_sides, OrderSide side) {
  if (open_sides.empty())
    return refused(RefusalReason::hedge,
                   "position AUTO ouverte mais sens indisponible: nouvelle entree bloquee");
  const std::string_view wanted = side_text(side);
  // Each open side must equal the wanted text exactly. With BUY and SELL open, a BUY entry is
  // refused, and so is a SELL entry.
  if (std::all_of(open_sides.begin(), open_sides.end(),
                  [&](const std::string& open) { return open == wanted; }))
    return std::nullopt;
  return refused(RefusalReason::hedge, "position " + joined_sides(open_sides) + " deja ouverte: hedge " +
                                           std::string(wanted) + " interdit");
}

GuardVerdict AutoGuards::hard_stop(OrderSide side, double entry, double stop_loss) const {
  if (internal::valid_hard_stop(side, entry, stop_loss)) return std::nullopt;
  return refused(RefusalReason::hard_stop, caller_ == GuardCaller::signal_execution
                                               ? "Hard Stop Loss invalide: ordre bloque"
                                               : "Hard Stop Loss invalide: ordre bloque avant envoi");
}

GuardVerdict AutoGuards::cooldown(const std::optional<LastAutoOrder>& last, OrderSide side,
                                  double now_wall_seconds, std::int64_t cooldown_minutes) {
  // The rule itself lives in directional_cooldown_reason, whose empty text means no wait applies;
  // any other text becomes the refusal message unchanged.
  std::string reason = directional_cooldown_reason(last, side, now_wall_seconds, cooldown_minutes);
  if (reason.empty()) return std::nullopt;
  return refused(RefusalReason::cooldown, std::move(reason));
}

GuardVerdict AutoGuards::correlation(std::string_view correlated) {
  if (correlated.empty()) return std::nullopt;
  return refused(RefusalReason::correlation,
                 "exposition correlee deja ouverte sur " + std::string(correlated));
}

GuardVerdict AutoGuards::daily_risk(const gateway::Outcome& risk_guard) const {
  if (risk_guard.accepted) return std::nullopt;
  // A refusal the gateway gave no reason for is still a refusal.
  const RefusalReason reason =
      risk_guard.reason == RefusalReason::none ? RefusalReason::other : risk_guard.reason;
  // Copied because the suffix is added to it. The test below reads the gateway's original reason,
  // so only a daily loss gets the resume notice, and a signal execution gets the message without
  // one.
  std::string message = risk_guard.message;
  if (risk_guard.reason == RefusalReason::daily_loss) {
    if (caller_ == GuardCaller::auto_cycle) message += DAILY_PAUSE_IN_CYCLE;
    if (caller_ == GuardCaller::auto_switch) message += DAILY_PAUSE_ON_SWITCH;
  }
  return refused(reason, std::move(message));
}

// Has to pass before aggregate_risk is asked: the cycle dereferences the reading right after this
// check, and an empty optional there would be undefined behaviour.
GuardVerdict AutoGuards::open_risk_known(const Reading<double>& open_risk_percent) {
  if (open_risk_percent.value) return std::nullopt;
  return refused(RefusalReason::aggregate_risk_unavailable,
                 "budget de risque global indisponible: " + open_risk_percent.failure);
}

GuardVerdict AutoGuards::aggregate_risk(double open_risk_percent, double order_risk_percent,
                                        double cap_percent) {
  // The comparison with the cap is made by aggregate_risk_refusal, which returns the finished
  // message or nothing; this check only attaches the reason code.
  std::optional<std::string> refusal =
      aggregate_risk_refusal(open_risk_percent, order_risk_percent, cap_percent);
  if (!refusal) return std::nullopt;
  return refused(RefusalReason::aggregate_risk, std::move(*refusal));
}

GuardVerdict AutoGuards::spike_symbol(bool spike_symbols_disabled, bool spike_symbol) {
  // Both flags are needed to refuse, so a spike symbol passes when the setting allows it and other
  // symbols are unaffected by the setting.
  if (!spike_symbols_disabled || !spike_symbol) return std::nullopt;
  return refused(RefusalReason::spike_symbols_disabled,
                 "AUTO Boom/Crash desactive pour le moment: executez uniquement en ordre manuel");
}

GuardVerdict AutoGuards::executable_plan(const market::StrategyPlan& plan) {
  if (is_executable_plan(plan)) return std::nullopt;
  std::string reasons;
  // Reasons keep the plan's order, separated by semicolons. A plan without reasons still refuses,
  // with nothing after the colon.
  for (const std::string& reason : plan.reasons) reasons += (reasons.empty() ? "" : "; ") + reason;
  return refused(RefusalReason::strategy_not_confirmed, "Strategie systematique non confirmee: " + reasons);
}

// Direction is compared before the token, so when both have changed the user is told about the
// changed direction rather than an expired signal.
GuardVerdict AutoGuards::same_signal(std::string_view expected_direction, const market::StrategyPlan& plan,
                                     std::string_view signal_token, std::string_view current_token) {
  // A direction that cannot be parsed is refused at once. A parsed one is turned back into text by
  // side_text, so the comparison uses the program's spelling and not the page's.
  const std::optional<OrderSide> expected = parse_side(expected_direction);
  if (!expected)
    return refused(RefusalReason::signal_unauthenticated,
                   "Signal non authentifie: relancez l'analyse avant execution");
  const std::string expected_text(side_text(*expected));
  const std::string signal(market::to_text(plan.signal));
  if (signal != expected_text)
    return refused(RefusalReason::direction_changed, "Direction changee: l'analyse affichait " +
                                                         expected_text + ", le marche indique maintenant " +
                                                         signal + ". Ordre annule");
  // The empty test is separate because two empty tokens would compare equal, and a signal sent
  // without a token would then pass.
  if (signal_token.empty() || signal_token != current_token)
    return refused(RefusalReason::signal_expired,
                   "Signal expire: une nouvelle bougie est disponible. Relancez l'analyse");
  return std::nullopt;
}

}  // namespace kelvoran_trading::app
