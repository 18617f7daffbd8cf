// Closing a position, whole or in part, with an opposite market deal. A close counts as done only
// once the terminal lists the position gone or reduced; otherwise the hard stop stays where it is
// and the message says so. The per-ticket close state (in flight, pending, failures) lives in the
// gateway for the connection's lifetime. Pauses go through the clock with the API lock held.
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>

#include "gateway/mt5_gateway/exit_reason.hpp"
#include "gateway/mt5_gateway/mt5_gateway.hpp"
#include "gateway/mt5_gateway/position_gain.hpp"
#include "platform/format.hpp"

namespace kelvoran_trading::gateway {
namespace {

constexpr std::string_view kProfitProtectionReason = "profit-protection";
constexpr std::array<std::string_view, 10> kAutomaticReasons = {"EARLY_EXIT",
                                                                "OPPOSITE_BOS",
                                                                "PARTIAL_CLOSE",
                                                                "OPPOSITE_CHOCH",
                                                                "DAILY_RISK_LIMIT",
                                                                "STRUCTURAL_TRAILING",
                                                                "STRUCTURE_INVALIDATED",
                                                                "INVALIDATION_LEVEL_BROKEN",
                                                                "MULTIPLE_OPPOSITE_SIGNALS",
                                                                kProfitProtectionReason};
constexpr const char* kNoLongerInGain = "Sortie gain refusee: la position n'est plus en gain";
constexpr int kMaxRetries = 2;
constexpr double kVolumeTolerance = 1e-9;
constexpr int kVolumeDecimals = 8;
constexpr std::size_t kCommentLength = 31;

bool finite_positive(double value) { return std::isfinite(value) && value > 0.0; }

// What one read of a position by ticket told: no answer, gone (answered without it), or present.
struct PositionRead {
  bool answered = false;
  std::optional<terminal::Position> position;
};

PositionRead read_position(terminal::Terminal& terminal, std::uint64_t ticket) {
  const auto listed = terminal.positions_get(terminal::PositionFilter::of_ticket(ticket));
  if (!listed) return {};
  for (const auto& position : *listed) {
    if (position.ticket == ticket) return {true, position};
  }
  return {true, std::nullopt};
}

// The lots one close takes from a position of `open_volume` lots: `requested` (absent for all of
// it) put on the broker's grid, and the rest it leaves; or the refusal.
struct CloseVolume {
  std::optional<std::string> refusal;
  double requested = 0.0;
  double remainder = 0.0;
};

CloseVolume close_volume(double open_volume, std::optional<double> requested_volume, double minimum,
                         double step) {
  if (!finite_positive(open_volume)) return {"Volume restant invalide"};
  double requested = requested_volume.value_or(open_volume);
  if (!finite_positive(requested) || requested > open_volume + kVolumeTolerance) {
    return {"Volume de fermeture invalide"};
  }
  if (step > 0.0) requested = std::floor((requested + step * kVolumeTolerance) / step) * step;
  requested = std::min(requested, open_volume);
  double remainder = std::max(open_volume - requested, 0.0);
  if (minimum > 0.0 && remainder > 0.0 && remainder < minimum - kVolumeTolerance) {
    if (requested_volume) return {"Fermeture partielle impossible: volume restant sous le minimum broker"};
    // A full close takes the off-grid rest along rather than leave less than the broker's minimum.
    requested = open_volume;
    remainder = 0.0;
  }
  if (!(requested > 0.0) || (minimum > 0.0 && requested < minimum - kVolumeTolerance)) {
    return {"Volume de fermeture inferieur au minimum broker"};
  }
  return {std::nullopt, platform::round_half_even(requested, kVolumeDecimals), remainder};
}

// Keeps a ticket in the in-flight set for as long as the sending part of one call runs.
// Marks a ticket's close in flight for the attempts' duration. The record stays only while it still
// holds a failure or a pending close once the mark is lifted.
template <typename CloseStates>
class InflightMark {
 public:
  InflightMark(CloseStates& states, std::uint64_t ticket) : states_(states), ticket_(ticket) {
    states_[ticket_].in_flight = true;
  }
  ~InflightMark() {
    const auto state = states_.find(ticket_);
    if (state == states_.end()) return;
    state->second.in_flight = false;
    if (state->second.failures == 0 && !state->second.pending_until) states_.erase(state);
  }
  InflightMark(const InflightMark&) = delete;
  InflightMark& operator=(const InflightMark&) = delete;

 private:
  CloseStates& states_;
  std::uint64_t ticket_;
};

}  // namespace

// One close as the checks settled it, carried through the attempts.
struct MT5Gateway::ClosePlan {
  std::optional<Outcome> refusal;  // set when a check refused; nothing else is then meaningful
  std::uint64_t ticket = 0;
  std::string reason;
  bool automatic = false;
  int max_retries = kMaxRetries;
  int failures_before = 0;      // the retry count at the start of the call
  double requested = 0.0;       // lots to close, on the broker's grid
  double step = 0.0;            // the symbol's volume step, 0 when unknown
  std::string label;            // "Fermeture partielle" when a remainder is planned, else "Fermeture"
  terminal::Position position;  // the most recent record read before a change was seen
  // After a send that answered nothing: the volume the position has once that send took effect.
  std::optional<double> unanswered_send_leaves;

  // Built by appending in place: GCC 12 at -O3 reports a false -Wrestrict on `"#" + text`.
  std::string number() const {
    std::string text = "#";
    text += std::to_string(ticket);
    return text;
  }
  // A reduction is seen once the volume is within half a step (at least 1e-8 lots) of its target.
  double reduction_tolerance() const { return std::max(step, 1e-8) / 2.0; }
};

bool MT5Gateway::_is_automatic_close_reason(std::string_view reason) {
  return std::find(kAutomaticReasons.begin(), kAutomaticReasons.end(), reason) != kAutomaticReasons.end();
}

Outcome MT5Gateway::close_position(std::int64_t ticket, const std::string& reason,
                                   std::optional<double> volume, int max_retries) {
  ClosePlan plan = _plan_close(ticket, reason, volume, max_retries);
  if (plan.refusal) return *plan.refusal;
  return _send_close(plan);
}

MT5Gateway::ClosePlan MT5Gateway::_plan_close(std::int64_t ticket, const std::string& reason,
                                              std::optional<double> volume, int max_retries) {
  ClosePlan plan;
  const auto refuse = [&plan](std::string message) {
    plan.refusal = Outcome{false, std::move(message)};
    return plan;
  };
  if (ticket <= 0 || max_retries < 0 || max_retries > kMaxRetries) {
    return refuse("Ticket ou nombre de tentatives invalide");
  }
  if (_algo_trading_off()) return refuse("Activez le bouton Algo Trading dans MT5");
  plan.ticket = static_cast<std::uint64_t>(ticket);
  plan.reason = reason;
  plan.automatic = _is_automatic_close_reason(reason);
  plan.max_retries = max_retries;

  const double now = _clock->monotonic();
  const auto state = _close_states.find(plan.ticket);
  if (state != _close_states.end() &&
      (state->second.in_flight || (state->second.pending_until && now < *state->second.pending_until))) {
    return refuse("Fermeture " + plan.number() + " deja en cours de confirmation");
  }
  const int attempts = max_retries + 1;
  if (state != _close_states.end() && state->second.failures > 0) {
    plan.failures_before = state->second.failures;
    if (plan.automatic && now - state->second.last_failure_at < CLOSE_SUSPENSION_SECONDS &&
        state->second.failures >= attempts) {
      return refuse("Fermeture automatique " + plan.number() + " suspendue apres " +
                    std::to_string(attempts) + " echecs; hard SL conserve");
    }
  }

  const PositionRead read = read_position(*_terminal, plan.ticket);
  if (!read.answered) return refuse("Position MT5 indisponible: " + _last_error_text());
  if (!read.position) {
    _forget_close_state(plan.ticket);
    return refuse("Position introuvable ou deja fermee");
  }
  plan.position = *read.position;
  const std::int64_t magic = plan.position.magic.value_or(0);
  if (plan.automatic && magic != AUTO_MAGIC && magic != MANUAL_MAGIC) {
    return refuse("Sortie automatique refusee: position non ouverte par Kelvoran");
  }
  if (reason == kProfitProtectionReason && !in_gain(plan.position)) return refuse(kNoLongerInGain);
  const auto info = _terminal->symbol_info(plan.position.symbol);
  plan.step = info ? info->volume_step.value_or(0.0) : 0.0;
  const CloseVolume lots = close_volume(plan.position.volume.value_or(0.0), volume,
                                        info ? info->volume_min.value_or(0.0) : 0.0, plan.step);
  if (lots.refusal) return refuse(*lots.refusal);
  plan.requested = lots.requested;
  plan.label = lots.remainder > 0.0 ? "Fermeture partielle" : "Fermeture";
  return plan;
}

Outcome MT5Gateway::_send_close(ClosePlan& plan) {
  const InflightMark inflight(_close_states, plan.ticket);
  std::string error;
  for (int attempt = 0; attempt <= plan.max_retries; ++attempt) {
    if (attempt > 0) _clock->sleep(CLOSE_RETRY_PAUSE_SECONDS * attempt);
    const PositionRead read = read_position(*_terminal, plan.ticket);
    if (!read.answered) {
      // Not a closed position: only an answered list without the ticket says that.
      error = "Position MT5 indisponible: " + _last_error_text();
      continue;
    }
    if (!read.position) {
      _settle_confirmed_close(plan, plan.position, std::nullopt);
      return {true, "Position " + plan.number() + " deja fermee"};
    }
    const double current = read.position->volume.value_or(0.0);
    if (!finite_positive(current)) return {false, "Volume restant invalide"};
    // An earlier send that answered nothing may have been executed: never close twice.
    if (plan.unanswered_send_leaves && current <= *plan.unanswered_send_leaves + plan.reduction_tolerance()) {
      _settle_confirmed_close(plan, plan.position, current);
      return {true, "Fermeture partielle " + plan.number() + " confirmee; volume restant " +
                        platform::format_general(current)};
    }
    // The check before sending saw a gain; a retry comes later, at another price, and a close
    // named after a gain must not lock in the loss the market has turned it into since.
    if (plan.reason == kProfitProtectionReason && !in_gain(*read.position)) return {false, kNoLongerInGain};
    plan.position = *read.position;
    if (auto outcome = _attempt_close(plan, std::min(plan.requested, current), error)) {
      return *outcome;
    }
  }
  const int attempts = plan.max_retries + 1;
  CloseState& failed = _close_states[plan.ticket];
  failed.failures = plan.failures_before + attempts;
  failed.last_failure_at = _clock->monotonic();
  return {false, error + "; hard SL conserve apres " + std::to_string(attempts) + " tentatives"};
}

std::optional<Outcome> MT5Gateway::_attempt_close(ClosePlan& plan, double close_volume, std::string& error) {
  const terminal::Position& position = plan.position;
  const bool buy_position = position.type == terminal::POSITION_TYPE_BUY;
  const auto tick = _terminal->symbol_info_tick(position.symbol);
  const auto price = tick ? (buy_position ? tick->bid : tick->ask) : std::nullopt;
  if (!price || !finite_positive(*price)) {
    error = "Prix actuel indisponible";
    return std::nullopt;
  }

  terminal::TradeRequest request;
  request.action = terminal::TRADE_ACTION_DEAL;
  request.symbol = position.symbol;
  request.volume = close_volume;
  request.type = buy_position ? terminal::ORDER_TYPE_SELL : terminal::ORDER_TYPE_BUY;
  request.position = plan.ticket;
  request.price = *price;
  request.deviation = ORDER_DEVIATION_POINTS;
  request.magic = position.magic.value_or(MANUAL_MAGIC);
  const std::string comment =
      plan.automatic ? std::string(PROGRAM_CLOSE_PREFIX) + plan.reason : std::string(MANUAL_CLOSE_COMMENT);
  request.comment = comment.substr(0, kCommentLength);
  request.type_time = terminal::ORDER_TIME_GTC;
  request.type_filling = _filling_mode(position.symbol);

  const auto check = _terminal->order_check(request);
  if (!check) {
    error = "Precontrole fermeture impossible: " + _last_error_text();
    return std::nullopt;
  }
  const int check_code = check->retcode.value_or(MISSING_RETCODE);
  if (!_accepted_check_code(check_code)) {
    error = "Fermeture refusee au precontrole: code " + std::to_string(check_code) + " - " +
            check->comment.value_or("");
    return std::nullopt;
  }
  const auto result = _terminal->order_send(request);
  if (!result) {
    error = (_reply_lost() ? "Fermeture peut-etre executee: " : "Ordre non envoye: ") + _last_error_text();
    plan.unanswered_send_leaves = position.volume.value_or(0.0) - close_volume;
    return std::nullopt;
  }
  const int retcode = result->retcode.value_or(MISSING_RETCODE);
  if (!_accepted_send_code(retcode)) {
    error = "Fermeture refusee: code " + std::to_string(retcode) + " - " + result->comment.value_or("");
    return std::nullopt;
  }
  // An accepted send is never sent again in this call: confirmed, or left pending.
  return _confirm_close(plan, close_volume, retcode, result->comment.value_or(""));
}

Outcome MT5Gateway::_confirm_close(const ClosePlan& plan, double close_volume, int retcode,
                                   const std::string& comment) {
  const double before = plan.position.volume.value_or(0.0);
  for (int read_number = 0; read_number < CLOSE_CONFIRM_READS; ++read_number) {
    const PositionRead read = read_position(*_terminal, plan.ticket);
    if (read.answered && !read.position) {
      _settle_confirmed_close(plan, plan.position, std::nullopt);
      return {true, plan.label + " " + plan.number() + " confirmee - code MT5 " + std::to_string(retcode) +
                        ": " + comment};
    }
    if (read.answered) {
      const double remaining = read.position->volume.value_or(before);
      if (remaining <= before - close_volume + plan.reduction_tolerance()) {
        _settle_confirmed_close(plan, plan.position, remaining);
        return {true, "Fermeture partielle " + plan.number() + " confirmee; volume restant " +
                          platform::format_general(remaining)};
      }
    }
    // A failed read confirms nothing, like a position still listed whole.
    _clock->sleep(CLOSE_CONFIRM_PAUSE_SECONDS);
  }
  const double now = _clock->monotonic();
  CloseState& pending = _close_states[plan.ticket];
  pending.pending_until = now + CLOSE_PENDING_SECONDS;
  pending.failures = plan.failures_before + 1;
  pending.last_failure_at = now;
  return {false,
          "Ordre de fermeture " + plan.number() + " accepte mais execution non confirmee; hard SL conserve"};
}

void MT5Gateway::_forget_close_state(std::uint64_t ticket) {
  const auto state = _close_states.find(ticket);
  if (state == _close_states.end()) return;
  // A close in flight keeps its mark until its attempts end.
  if (state->second.in_flight) {
    state->second = CloseState{};
    state->second.in_flight = true;
  } else {
    _close_states.erase(state);
  }
}

void MT5Gateway::_settle_confirmed_close(const ClosePlan& plan, const terminal::Position& before,
                                         std::optional<double> remaining_volume) {
  _forget_close_state(plan.ticket);
  // A closed loss must reach the daily guard at its next look, not after the cache expires.
  _daily_deals_cache.reset();
  try {
    _journal_confirmed_position_change(before, plan.reason, remaining_volume);
  } catch (...) {
    // The close is done at the broker; a journal failure must not report it otherwise.
  }
}

}  // namespace kelvoran_trading::gateway
