/*
 * Pins down the refusals that guard an order, and the exact words given to whoever asked: the
 * automatic cycle, the switch or signal execution. A guard answers with an empty verdict to let
 * the order through, or with a reason and a message to refuse it. One table runs the refusing
 * inputs, a second list runs inputs on the passing side of the limits, and a last test covers
 * `read_fact`, which turns a throwing read into a `Reading` that the guards can refuse on. Nothing
 * here needs a terminal or a clock: facts and times are passed in as plain values.
 */
#include "app/auto_guards.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kelvoran_trading::app {
namespace {

using gateway::RefusalReason;

// The caller changes the wording, not the reason: a lost connection is `disconnected` for both,
// but "compte deconnecte" for the cycle and "Compte deconnecte" for a signal.
constexpr GuardCaller kCycle = GuardCaller::auto_cycle;
constexpr GuardCaller kSwitch = GuardCaller::auto_switch;
constexpr GuardCaller kSignal = GuardCaller::signal_execution;

// No value, only the text of the failure. A count that could not be read must refuse, not pass as
// zero, and the text ends up after the colon of the message.
const Reading<std::int64_t> kUnreadable{std::nullopt, "terminal muet"};

// A successful reading: a value with an empty failure text.
Reading<std::int64_t> count(std::int64_t value) { return {value, {}}; }

// A BUY plan the strategy would execute.
market::StrategyPlan executable_buy() {
  // The prices are in the order a BUY needs: invalidation 1.09 below the entry 1.1, targets 1.12
  // and 1.13 above it. The passing test relies on `executable_plan` accepting this plan.
  market::StrategyPlan plan;
  plan.signal = market::Signal::BUY;
  plan.confidence = 90;
  plan.entry = 1.1;
  plan.invalidation = 1.09;
  plan.take_profits = {1.12, 1.13};
  plan.reasons = {"BOS M15 BUY confirme"};
  return plan;
}

// Signal, entry and targets keep their defaults, so the plan is not executable. Two reasons are
// given so that the refusal shows how they are joined, with "; " between them.
market::StrategyPlan waiting_plan() {
  market::StrategyPlan plan;
  plan.reasons = {"BOS M15 absent", "RSI neutre"};
  return plan;
}

// Every refusal the component gives, with its reason and its words for each asker.
TEST(AutoGuards, EachRefusalCarriesItsReasonAndTheAskersWords) {
  // A BUY recorded at second 1000. With a delay of 5 s, a SELL asked at 1002 has waited 2 s, so
  // the message announces the remaining 3 s.
  const LastAutoOrder bought{1000.0, OrderSide::buy};
  // The checks are stored as callables and run in the loop below, so a failure is reported under
  // its row's name. Messages are compared whole: a changed word, capital or number format breaks a
  // row, as in "2.5% + 1.0%" against a cap written "3%".
  const struct {
    const char* name;
    std::function<GuardVerdict()> check;
    RefusalReason reason;
    std::string message;
  } cases[] = {
      {"cycle disconnected", [] { return AutoGuards(kCycle).connection(false); }, RefusalReason::disconnected,
       "compte deconnecte"},
      {"signal disconnected", [] { return AutoGuards(kSignal).connection(false); },
       RefusalReason::disconnected, "Compte deconnecte"},
      {"switch on MT4", [] { return AutoGuards(kSwitch).platform(false); },
       RefusalReason::unsupported_platform, "AUTO TRADE securise disponible sur MT5 uniquement"},
      {"signal on MT4", [] { return AutoGuards(kSignal).platform(false); },
       RefusalReason::unsupported_platform, "Execution systematique disponible sur MT5 uniquement"},
      {"cycle, unknown mode", [] { return AutoGuards(kCycle).account_mode(AccountMode::unknown, false); },
       RefusalReason::account_mode, "Mode du compte MT5 non confirme: AUTO bloque"},
      {"signal, unknown mode", [] { return AutoGuards(kSignal).account_mode(AccountMode::unknown, true); },
       RefusalReason::account_mode, "Mode du compte MT5 non confirme"},
      {"cycle, real unauthorised", [] { return AutoGuards(kCycle).account_mode(AccountMode::real, false); },
       RefusalReason::real_authorization_required,
       "Autorisation AUTO reelle requise pour ce compte et cette session"},
      {"switch, real unauthorised", [] { return AutoGuards(kSwitch).account_mode(AccountMode::real, false); },
       RefusalReason::real_authorization_required,
       "Confirmez explicitement l'activation AUTO sur ce compte reel"},
      {"signal, real unauthorised", [] { return AutoGuards(kSignal).account_mode(AccountMode::real, false); },
       RefusalReason::real_authorization_required,
       "Autorisez d'abord la session AUTO reelle avant d'executer un signal IA"},
      {"terminal without a reason",
       [] {
         // Only the flag and the text are given, with no reason. The guard must then supply
         // `terminal_blocked` itself and pass the text on unchanged.
         return AutoGuards::terminal({false, "Activez le bouton Algo Trading dans MT5"});
       },
       RefusalReason::terminal_blocked, "Activez le bouton Algo Trading dans MT5"},
      {"cycle global limit",
       [] { return AutoGuards(kCycle).global_positions(count(3), 3, CheckMoment::before_sizing); },
       RefusalReason::position_limit, "limite globale de 3 position(s) atteinte"},
      {"cycle global limit before the send",
       [] { return AutoGuards(kCycle).global_positions(count(4), 3, CheckMoment::before_send); },
       RefusalReason::position_limit, "limite globale de 3 position(s) atteinte avant l'envoi"},
      {"signal global limit",
       [] { return AutoGuards(kSignal).global_positions(count(3), 3, CheckMoment::before_sizing); },
       RefusalReason::position_limit, "Limite de positions configuree atteinte (3)"},
      {"signal global limit before the send",
       [] { return AutoGuards(kSignal).global_positions(count(3), 3, CheckMoment::before_send); },
       RefusalReason::position_limit, "Limite de positions configuree atteinte avant l'envoi (3)"},
      {"switch, positions unreadable",
       [] { return AutoGuards(kSwitch).global_positions(kUnreadable, 3, CheckMoment::before_sizing); },
       RefusalReason::positions_unavailable, "positions AUTO indisponibles: terminal muet"},
      {"cycle, symbol unreadable before the send",
       [] { return AutoGuards(kCycle).symbol_positions(kUnreadable, 1, "EURUSD", CheckMoment::before_send); },
       RefusalReason::positions_unavailable, "positions AUTO indisponibles avant l'envoi: terminal muet"},
      {"signal, symbol unreadable",
       [] {
         // Signal execution uses one wording for an unreadable count: even with `before_send` the
         // message lacks the "avant l'envoi" that the cycle adds in the row above.
         return AutoGuards(kSignal).symbol_positions(kUnreadable, 1, "EURUSD", CheckMoment::before_send);
       },
       RefusalReason::positions_unavailable, "Positions MT5 indisponibles: terminal muet"},
      {"cycle symbol limit",
       [] { return AutoGuards(kCycle).symbol_positions(count(2), 2, "EURUSD", CheckMoment::before_sizing); },
       RefusalReason::symbol_limit, "limite de 2 positions AUTO sur EURUSD"},
      {"cycle symbol limit before the send",
       [] { return AutoGuards(kCycle).symbol_positions(count(2), 2, "EURUSD", CheckMoment::before_send); },
       RefusalReason::symbol_limit, "limite de 2 position(s) AUTO sur EURUSD atteinte avant l'envoi"},
      {"signal symbol limit before the send",
       [] { return AutoGuards(kSignal).symbol_positions(count(1), 1, "EURUSD", CheckMoment::before_send); },
       RefusalReason::symbol_limit, "Limite de 1 position(s) sur EURUSD atteinte avant l'envoi"},
      {"hedge",
       [] {
         // One opposite position is enough to refuse, even beside one on the same side. The sides
         // go in as SELL, BUY and come out as "BUY, SELL", so the message does not depend on the
         // order in which positions were read.
         return AutoGuards::hedge({"SELL", "BUY"}, OrderSide::buy);
       },
       RefusalReason::hedge, "position BUY, SELL deja ouverte: hedge BUY interdit"},
      {"hedge, sides unknown", [] { return AutoGuards::hedge({}, OrderSide::sell); }, RefusalReason::hedge,
       "position AUTO ouverte mais sens indisponible: nouvelle entree bloquee"},
      {"cycle stop above a buy", [] { return AutoGuards(kCycle).hard_stop(OrderSide::buy, 1.1, 1.2); },
       RefusalReason::hard_stop, "Hard Stop Loss invalide: ordre bloque avant envoi"},
      {"signal stop at the entry", [] { return AutoGuards(kSignal).hard_stop(OrderSide::sell, 1.1, 1.1); },
       RefusalReason::hard_stop, "Hard Stop Loss invalide: ordre bloque"},
      {"cooldown", [&] { return AutoGuards::cooldown(bought, OrderSide::sell, 1002.0, 5); },
       RefusalReason::cooldown, "delai anti-revenge: reprise SELL dans 3 s"},
      {"correlation", [] { return AutoGuards::correlation("USDJPY"); }, RefusalReason::correlation,
       "exposition correlee deja ouverte sur USDJPY"},
      {"cycle daily loss",
       [] {
         // For a daily loss the cycle appends when it will resume to the text of the risk guard,
         // and the reason is passed through.
         return AutoGuards(kCycle).daily_risk(
             {false, "Perte journaliere atteinte", RefusalReason::daily_loss});
       },
       RefusalReason::daily_loss,
       "Perte journaliere atteinte - reprise automatique au prochain jour de trading"},
      {"switch daily loss",
       [] {
         // Same input as for the cycle, but the switch says that AUTO is paused until the next
         // trading day.
         return AutoGuards(kSwitch).daily_risk(
             {false, "Perte journaliere atteinte", RefusalReason::daily_loss});
       },
       RefusalReason::daily_loss,
       "Perte journaliere atteinte - AUTO en pause jusqu'au prochain jour de trading"},
      {"signal daily loss",
       [] {
         // A signal is a single request with nothing to resume, so the text of the risk guard
         // comes back without an ending.
         return AutoGuards(kSignal).daily_risk(
             {false, "Perte journaliere atteinte", RefusalReason::daily_loss});
       },
       RefusalReason::daily_loss, "Perte journaliere atteinte"},
      {"cycle, another daily guard",
       [] {
         // The ending about resuming belongs to `daily_loss` alone. With another reason, the cycle
         // returns both the reason and the text as they came.
         return AutoGuards(kCycle).daily_risk({false, "Objectif atteint", RefusalReason::daily_win_target});
       },
       RefusalReason::daily_win_target, "Objectif atteint"},
      {"open risk unreadable",
       [] {
         // An open risk that could not be read refuses under its own reason, distinct from
         // `aggregate_risk`, which means that the sum is known and too high.
         return AutoGuards::open_risk_known({std::nullopt, "marge absente"});
       },
       RefusalReason::aggregate_risk_unavailable, "budget de risque global indisponible: marge absente"},
      {"aggregate risk over the cap", [] { return AutoGuards::aggregate_risk(2.5, 1.0, 3.0); },
       RefusalReason::aggregate_risk, "budget de risque global 2.5% + 1.0% depasserait 3%"},
      {"Boom and Crash kept to manual orders", [] { return AutoGuards::spike_symbol(true, true); },
       RefusalReason::spike_symbols_disabled,
       "AUTO Boom/Crash desactive pour le moment: executez uniquement en ordre manuel"},
      {"a plan that waits", [] { return AutoGuards::executable_plan(waiting_plan()); },
       RefusalReason::strategy_not_confirmed,
       "Strategie systematique non confirmee: BOS M15 absent; RSI neutre"},
      {"no analysed direction", [] { return AutoGuards::same_signal(" ", executable_buy(), "t", "t"); },
       RefusalReason::signal_unauthenticated, "Signal non authentifie: relancez l'analyse avant execution"},
      {"the direction changed", [] { return AutoGuards::same_signal("sell", executable_buy(), "t", "t"); },
       RefusalReason::direction_changed,
       "Direction changee: l'analyse affichait SELL, le marche indique maintenant BUY. Ordre annule"},
      {"no token", [] { return AutoGuards::same_signal("BUY", executable_buy(), "", ""); },
       RefusalReason::signal_expired,
       "Signal expire: une nouvelle bougie est disponible. Relancez l'analyse"},
      {"a new bar closed", [] { return AutoGuards::same_signal("BUY", executable_buy(), "a", "b"); },
       RefusalReason::signal_expired,
       "Signal expire: une nouvelle bougie est disponible. Relancez l'analyse"},
  };
  for (const auto& entry : cases) {
    const GuardVerdict verdict = entry.check();
    // Must be an ASSERT: the lines after it dereference the verdict, which is empty when a guard
    // lets the order pass.
    ASSERT_TRUE(verdict.has_value()) << entry.name;
    EXPECT_EQ(verdict->reason, entry.reason) << entry.name;
    EXPECT_EQ(verdict->message, entry.message) << entry.name;
  }
}

// The same checks pass on the other side of each limit.
TEST(AutoGuards, PassJustInsideEveryLimit) {
  // Many values sit right at the edge, so a comparison changed from strict to inclusive, or back,
  // fails here or in the table above. Two positions of 3 pass while 3 are refused; 2.0% + 1.0%
  // equals the 3.0% cap and passes while 3.5% is refused; a delay of 5 s is over at 1005, not one
  // second later. `spike_symbol` refuses only when both of its arguments are true, and " buy "
  // shows that spaces and case in the analysed direction are ignored.
  const AutoGuards cycle(kCycle);
  // The entries have no names, so a failure prints the index. Count from zero in this list to find
  // the guard.
  const std::vector<GuardVerdict> verdicts = {
      cycle.connection(true),
      cycle.platform(true),
      cycle.account_mode(AccountMode::demo, false),
      cycle.account_mode(AccountMode::real, true),
      AutoGuards::terminal({true, "ok"}),
      cycle.global_positions(count(2), 3, CheckMoment::before_send),
      cycle.symbol_positions(count(0), 1, "EURUSD", CheckMoment::before_sizing),
      AutoGuards::hedge({"BUY", "BUY"}, OrderSide::buy),
      cycle.hard_stop(OrderSide::buy, 1.1, 1.0),
      cycle.hard_stop(OrderSide::sell, 1.1, 1.2),
      AutoGuards::cooldown(LastAutoOrder{1000.0, OrderSide::buy}, OrderSide::sell, 1005.0, 5),
      AutoGuards::correlation(""),
      cycle.daily_risk({true, ""}),
      AutoGuards::open_risk_known({1.0, {}}),
      AutoGuards::aggregate_risk(2.0, 1.0, 3.0),
      AutoGuards::spike_symbol(false, true),
      AutoGuards::spike_symbol(true, false),
      AutoGuards::executable_plan(executable_buy()),
      AutoGuards::same_signal(" buy ", executable_buy(), "t", "t"),
  };
  // The message after `<<` is evaluated only when the expectation fails, that is when the verdict
  // holds a value, so an empty one is not dereferenced.
  for (std::size_t index = 0; index < verdicts.size(); ++index)
    EXPECT_FALSE(verdicts[index].has_value()) << index << ": " << verdicts[index]->message;
}

// A value is kept as it is. An exception does not leave `read_fact`: its `what()` text becomes the
// failure and the value stays empty, the same shape as `kUnreadable`.
TEST(AutoGuards, ReadFactKeepsTheValueOrTheFailuresText) {
  const Reading<int> value = read_fact([] { return 4; });
  EXPECT_EQ(value.value, 4);
  // The return type must be written out. A lambda that only throws would be deduced as returning
  // void, and the result could not be a `Reading<int>`.
  const Reading<int> failed = read_fact([]() -> int { throw std::runtime_error("terminal muet"); });
  EXPECT_EQ(failed.value, std::nullopt);
  EXPECT_EQ(failed.failure, "terminal muet");
}

}  // namespace
}  // namespace kelvoran_trading::app
