// Profit and spike protection: one pass over the open positions against the live price. Each
// position is handled on its own: a failure, an unusable symbol record or a stop out of reach is
// reported once for its ticket and leaves the others protected. Called under the API lock from the
// protection cycle and the spike loop; its record of each ticket is touched only there.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "gateway/mt5_gateway/profit_protection.hpp"
#include "gateway/mt5_gateway/mt5_gateway.hpp"
#include "gateway/mt5_gateway/position_gain.hpp"
#include "gateway/mt5_gateway/protection_state.hpp"
#include "platform/errors.hpp"
#include "platform/format.hpp"

namespace kelvoran_trading::gateway {
using namespace protection;

namespace {

constexpr const char* kInvalidOptions = "Parametres de protection des gains invalides";
constexpr const char* kTradingDisabled = "Protection en attente: activez Algo Trading dans MT5";
constexpr const char* kPositionsUnavailable = "Protection en attente: positions MT5 indisponibles";
constexpr const char* kCloseReason = "profit-protection";

bool positive_number(double value) { return std::isfinite(value) && value > 0.0; }
bool valid_percent(double value) { return positive_number(value) && value <= 100.0; }

void validate(const ProfitProtectionOptions& options) {
  const bool positive =
      positive_number(options.break_even_r) && positive_number(options.trailing_start_r) &&
      positive_number(options.trailing_distance_r) && positive_number(options.early_exit_r) &&
      positive_number(options.rapid_exit_arm_r) && positive_number(options.rapid_exit_retrace_r) &&
      positive_number(options.cash_profit_arm) && positive_number(options.cash_profit_min_retrace);
  const bool ordered = options.trailing_distance_r < options.trailing_start_r &&
                       options.rapid_exit_retrace_r < options.rapid_exit_arm_r;
  const bool percents =
      valid_percent(options.cash_profit_lock_percent) && valid_percent(options.cash_profit_retrace_percent);
  // Every position without a stop may be given one that risks this share, managed or not.
  const double risk = options.manual_risk_percent;
  const bool manual = std::isfinite(risk) && risk >= kLowestRiskPercent && risk <= kHighestRiskPercent;
  if (!(positive && ordered && percents && manual)) throw platform::ValidationError(kInvalidOptions);
}

std::string ticket_text(std::uint64_t ticket) { return std::to_string(ticket); }

constexpr const char* kRefusedLabel = "Protection refusee";
constexpr const char* kNotSentLabel = "Protection non envoyee";

// A line about one position's protection that changes nothing the positions table shows.
LogEntry protection_line(std::string text, std::uint64_t ticket) {
  LogEntry entry = log_line(LogKind::protection, std::move(text));
  entry.ticket = ticket;
  return entry;
}

LogEntry refused_line(std::string text, std::uint64_t ticket, const char* label) {
  return position_line(LogKind::protection, std::move(text), ticket, PositionEvent::stop_refused, label);
}

// A notice about the whole pass: a warning that names no position.
std::vector<LogEntry> pass_notice(const char* text) { return {pass_warning(LogKind::protection, text)}; }

// Which rule asked for the close. The rules are tried in this order and the first match is kept;
// the choice only selects the message, as the close itself is the same for all three.
enum class ProtectionClose { cash_retrace, rapid_exit, reversal };

}  // namespace

std::optional<ProfitProtection::ProtectedPosition> ProfitProtection::read_protected_position(
    const terminal::Position& position, const terminal::SymbolInfo& info, const terminal::Tick& tick,
    ProtectionNote& problem) {
  ProtectedPosition state;
  state.position = &position;
  const double point = info.point.value_or(0.0);
  const double tick_size = info.trade_tick_size.value_or(0.0) > 0.0 ? *info.trade_tick_size : point;
  const bool known_side =
      position.type == terminal::POSITION_TYPE_BUY || position.type == terminal::POSITION_TYPE_SELL;
  if (!known_side || !info.digits || !positive_number(tick_size) || !std::isfinite(point)) {
    problem = ProtectionNote::unusable_symbol;
    return std::nullopt;
  }
  const double bid = tick.bid.value_or(0.0);
  const double ask = tick.ask.value_or(0.0);
  state.entry = position.price_open.value_or(0.0);
  if (!positive_number(bid) || !positive_number(ask) || !positive_number(state.entry)) {
    problem = ProtectionNote::unusable_price;
    return std::nullopt;
  }
  state.is_buy = position.type == terminal::POSITION_TYPE_BUY;
  state.digits = *info.digits;
  state.tick_size = tick_size;
  state.minimum_distance =
      std::max({info.trade_stops_level.value_or(0) * point, info.trade_freeze_level.value_or(0) * point,
                tick_size, kMinimumDistancePoints * point});
  state.current = state.is_buy ? bid : ask;
  state.spread = std::max(ask - bid, 0.0);
  state.movement = state.gain(state.entry, state.current);
  state.profit = position.profit;
  if (state.profit && !std::isfinite(*state.profit)) state.profit.reset();
  state.in_profit = in_gain(position);
  return state;
}

namespace {

std::string stop_label_text(StopLabel label, const ProfitProtectionOptions& options,
                            std::optional<double> cash_peak) {
  using platform::format_general;
  switch (label) {
    case StopLabel::emergency:
      return "SL urgence";
    case StopLabel::manual_risk:
      return "Hard SL manuel risque " + format_general(options.manual_risk_percent) + "%";
    case StopLabel::trailing:
      return "Stop suiveur " + format_general(options.trailing_distance_r) + "R apres " +
             format_general(options.trailing_start_r) + "R";
    case StopLabel::rapid_lock:
      return "Verrou gain rapide " + format_general(options.rapid_exit_arm_r) + "R";
    case StopLabel::break_even:
      return "break-even " + format_general(options.break_even_r) + "R";
    case StopLabel::cash_lock:
      return "Verrou gain monetaire " + format_general(options.cash_profit_lock_percent) + "% du pic " +
             format_general(cash_peak.value_or(0.0));
  }
  return {};
}

}  // namespace

std::optional<ProfitProtection::ProtectionStop> ProfitProtection::risk_stop_target(
    const ProtectedPosition& state, const ProfitProtectionOptions& options) {
  const double risk = state.initial_risk;
  if (!(risk > 0.0)) return std::nullopt;
  const double buffer = std::max(state.spread + state.tick_size, 0.2 * state.minimum_distance);
  if (state.movement >= risk * options.trailing_start_r) {
    const double trail = state.toward_profit(state.favorable, -risk * options.trailing_distance_r);
    const double price =
        state.within_reach(state.more_favourable(trail, state.toward_profit(state.entry, buffer)));
    return ProtectionStop{price, std::max(state.tick_size, 0.1 * risk), kStopCooldownSeconds,
                          StopLabel::trailing};
  }
  if (options.rapid_exit_enabled && state.movement >= risk * options.rapid_exit_arm_r) {
    const double lock = std::max(buffer, 0.05 * risk);
    const double price = state.within_reach(state.toward_profit(state.entry, lock));
    // Armed but too close to the entry to lock anything: break-even is not tried either.
    if (!(state.gain(state.entry, price) > 0.0)) return std::nullopt;
    return ProtectionStop{price, state.tick_size, kStopCooldownSeconds, StopLabel::rapid_lock};
  }
  if (state.movement >= risk * options.break_even_r)
    return ProtectionStop{state.toward_profit(state.entry, buffer), state.tick_size, kStopCooldownSeconds,
                          StopLabel::break_even};
  return std::nullopt;
}

std::vector<LogEntry> ProfitProtection::protect_profitable_positions(const ProfitProtectionOptions& options) {
  validate(options);
  const bool trading_off = gateway_._algo_trading_off();
  const auto positions = gateway_._terminal->positions_get();
  // Without a listing nothing can be told closed: every memory stays as it is.
  if (!positions) return pass_notice(kPositionsUnavailable);
  // Told apart before this pass's own stops are expected.
  for (const ListedStopChange& change : gateway_._stop_watch.observe(*positions))
    rows_.push_back(
        management::journal::TerminalStopChange{.position_id = static_cast<std::int64_t>(change.ticket),
                                                .symbol = change.symbol,
                                                .old_stop_loss = change.old_stop,
                                                .new_stop_loss = change.new_stop});
  if (trading_off) {
    write_rows();
    if (trade_disabled_reported_ || positions->empty()) return {};
    trade_disabled_reported_ = true;
    return pass_notice(kTradingDisabled);
  }
  trade_disabled_reported_ = false;

  const auto signals = protection_reversal_signals(options, *positions);
  forget_unlisted(*positions);
  const double now = gateway_._clock->monotonic();
  std::vector<LogEntry> messages;
  for (const auto& position : *positions) {
    try {
      protect_position(position, options, signals, now, messages);
    } catch (const std::exception& error) {
      note_once(position.ticket, ProtectionNote::failure,
                protection_line("Protection " + ticket_text(position.ticket) + " suspendue: " + error.what(),
                                position.ticket),
                messages);
    }
  }
  write_rows();
  return messages;
}

std::map<std::string, std::string> ProfitProtection::protection_reversal_signals(
    const ProfitProtectionOptions& options, const std::vector<terminal::Position>& positions) {
  if (options.reversal_signals) return *options.reversal_signals;
  if (!options.exit_on_reversal) return {};
  // The symbols of the listed automatic positions: an order not listed yet has nothing to close.
  std::vector<std::string> symbols;
  for (const auto& position : positions) {
    if (position.magic != MT5Gateway::AUTO_MAGIC) continue;
    if (options.spike_only && !MT5Gateway::is_spike_synthetic_symbol(position.symbol)) continue;
    if (std::find(symbols.begin(), symbols.end(), position.symbol) == symbols.end())
      symbols.push_back(position.symbol);
  }
  return reversal_signals_of(symbols);
}

void ProfitProtection::forget_unlisted(const std::vector<terminal::Position>& positions) {
  std::set<std::uint64_t> listed;
  for (const auto& position : positions) listed.insert(position.ticket);
  auto& unlisted = gateway_._unlisted_auto_orders;
  unlisted.settle(positions, "", gateway_._clock->monotonic());
  std::set<std::uint64_t> awaited;
  for (const auto& order : unlisted.on_symbol(""))
    if (order.ticket != 0) awaited.insert(order.ticket);
  for (auto entry = tickets_.begin(); entry != tickets_.end();) {
    if (listed.contains(entry->first)) {
      ++entry;
    } else if (awaited.contains(entry->first) && entry->second.initial_risk) {
      // The order's position is not listed yet: its risk is all there is to keep.
      const std::optional<double> risk = entry->second.initial_risk;
      entry->second = TicketMemory{};
      entry->second.initial_risk = risk;
      ++entry;
    } else {
      entry = tickets_.erase(entry);
    }
  }
}

void ProfitProtection::note_once(std::uint64_t ticket, ProtectionNote note, LogEntry message,
                                 std::vector<LogEntry>& messages) {
  if (tickets_[ticket].notes.insert(note).second) messages.push_back(std::move(message));
}

void ProfitProtection::protect_position(const terminal::Position& position,
                                        const ProfitProtectionOptions& options,
                                        const std::map<std::string, std::string>& signals, double now,
                                        std::vector<LogEntry>& messages) {
  if (options.spike_only && !MT5Gateway::is_spike_synthetic_symbol(position.symbol)) return;
  const bool automatic = position.magic == MT5Gateway::AUTO_MAGIC;
  if (options.auto_only && !automatic) return;
  const auto info = gateway_._terminal->symbol_info(position.symbol);
  const auto tick = gateway_._terminal->symbol_info_tick(position.symbol);
  if (!info || !tick) return;
  ProtectionNote problem = ProtectionNote::failure;
  auto read = read_protected_position(position, *info, *tick, problem);
  if (!read) {
    const std::string what =
        problem == ProtectionNote::unusable_symbol ? "fiche symbole inutilisable sur " : "prix invalide sur ";
    note_once(position.ticket, problem,
              protection_line(
                  "Protection " + ticket_text(position.ticket) + " suspendue: " + what + position.symbol,
                  position.ticket),
              messages);
    return;
  }
  ProtectedPosition& state = *read;
  state.automatic = automatic;
  state.managed_manual = !automatic && options.protect_manual_positions;
  state.initial_risk = automatic || state.managed_manual ? initial_risk_for_position(position) : 0.0;
  TicketMemory& memory = tickets_[position.ticket];
  memory.favorable_price = state.more_favourable(memory.favorable_price.value_or(state.entry), state.current);
  state.favorable = *memory.favorable_price;
  state.favorable_movement = state.gain(state.entry, state.favorable);
  state.retracement = state.gain(state.current, state.favorable);

  if (!(position.sl.value_or(0.0) > 0.0)) {
    auto stop = stop_for_position_without_stop(state, *info, options, now, messages);
    if (!stop) return;
    request_protective_stop(state, *stop, options, now, messages);
    return;
  }
  if (!automatic && !state.managed_manual) return;

  if (state.profit) {
    double& peak = memory.peak_profit_cash;
    peak = std::max(peak, *state.profit);
    state.cash_peak = peak;
  }
  if (close_for_protection(state, options, signals, now, messages)) return;

  auto stop = risk_stop_target(state, options);
  // The cash lock: the stop that still books the locked share of the peak profit.
  const bool cash_armed = options.cash_profit_enabled && state.cash_peak && *state.profit > 0.0 &&
                          *state.cash_peak >= options.cash_profit_arm;
  if (cash_armed) {
    const double locked = *state.cash_peak * options.cash_profit_lock_percent / 100.0;
    const auto price = price_for_cash_profit(position, state.is_buy, locked, state.current, *info);
    const double reachable = price ? state.within_reach(*price) : NAN;
    if (price && state.gain(state.entry, reachable) > 0.0) {
      if (!stop || state.gain(stop->price, reachable) > 0.0)
        stop = ProtectionStop{reachable, state.tick_size, kStopCooldownSeconds, StopLabel::cash_lock};
      stop->cooldown = kCashStopCooldownSeconds;
    }
  }
  if (!stop) return;
  request_protective_stop(state, *stop, options, now, messages);
}

bool ProfitProtection::close_for_protection(ProtectedPosition& state, const ProfitProtectionOptions& options,
                                            const std::map<std::string, std::string>& signals, double now,
                                            std::vector<LogEntry>& messages) {
  // This operation never closes a position the program did not open automatically.
  if (!state.automatic || !state.in_profit) return false;
  const double risk = state.initial_risk;
  std::optional<ProtectionClose> close;
  if (options.cash_profit_enabled && state.cash_peak && *state.cash_peak >= options.cash_profit_arm) {
    const double needed = std::max(options.cash_profit_min_retrace,
                                   *state.cash_peak * options.cash_profit_retrace_percent / 100.0);
    if (*state.cash_peak - *state.profit >= needed) close = ProtectionClose::cash_retrace;
  }
  if (!close && risk > 0.0 && options.rapid_exit_enabled) {
    const double retrace_needed =
        std::max({risk * options.rapid_exit_retrace_r, 3.0 * state.spread, 3.0 * state.tick_size});
    const double minimum_profit = std::max({0.02 * risk, 2.0 * state.spread, state.tick_size});
    if (state.favorable_movement >= risk * options.rapid_exit_arm_r && state.retracement >= retrace_needed &&
        state.movement >= minimum_profit)
      close = ProtectionClose::rapid_exit;
  }
  if (!close && risk > 0.0 && options.exit_on_reversal && state.movement >= risk * options.early_exit_r) {
    const auto signal = signals.find(state.position->symbol);
    if (signal != signals.end() && signal->second == (state.is_buy ? "SELL" : "BUY"))
      close = ProtectionClose::reversal;
  }
  if (!close) return false;

  const std::uint64_t ticket = state.position->ticket;
  std::optional<double>& tried = tickets_[ticket].close_tried_at;
  // A close tried less than a second ago is left alone, and so is the stop until it may be retried.
  if (tried && now - *tried < kCloseRetrySeconds) return true;
  tried = now;
  const Outcome outcome = gateway_.close_position(static_cast<std::int64_t>(ticket), kCloseReason);
  switch (*close) {
    case ProtectionClose::cash_retrace:
      messages.push_back(position_line(LogKind::protection,
                                       "Repli gain monetaire " + platform::format_general(*state.cash_peak) +
                                           " -> " + platform::format_general(*state.profit) + ": " +
                                           outcome.message,
                                       ticket, PositionEvent::close, "Repli gain monetaire"));
      break;
    case ProtectionClose::rapid_exit:
      messages.push_back(position_line(LogKind::protection, "Retournement rapide: " + outcome.message, ticket,
                                       PositionEvent::close, "Retournement rapide"));
      break;
    case ProtectionClose::reversal:
      messages.push_back(protection_line(outcome.message, ticket));
      break;
  }
  // A refused or failed close leaves the position open: its stop is still worth tightening now.
  if (!outcome.accepted) return false;
  const auto listed = gateway_._terminal->positions_get(terminal::PositionFilter::of_ticket(ticket));
  const bool gone =
      listed && std::none_of(listed->begin(), listed->end(),
                             [&](const terminal::Position& open) { return open.ticket == ticket; });
  if (gone) tickets_.erase(ticket);
  return true;
}

void ProfitProtection::journal_stop(const terminal::Position& position, const std::string& label,
                                    double price, bool accepted, std::string message) {
  rows_.push_back(
      management::journal::ProtectionStopChange{.position_id = static_cast<std::int64_t>(position.ticket),
                                                .label = label,
                                                .old_stop_loss = position.sl.value_or(0.0),
                                                .new_stop_loss = price,
                                                .ok = accepted,
                                                .message = std::move(message)});
}

void ProfitProtection::write_rows() {
  for (const management::journal::Event& row : rows_) gateway_.journal_event(row);
  rows_.clear();
}

bool ProfitProtection::stop_cooling_down(std::uint64_t ticket, double cooldown, double now) const {
  const auto memory = tickets_.find(ticket);
  return memory != tickets_.end() && memory->second.stop_sent_at &&
         now - *memory->second.stop_sent_at < cooldown;
}

void ProfitProtection::request_protective_stop(const ProtectedPosition& state, const ProtectionStop& stop,
                                               const ProfitProtectionOptions& options, double now,
                                               std::vector<LogEntry>& messages) {
  const terminal::Position& position = *state.position;
  if (stop_cooling_down(position.ticket, stop.cooldown, now)) return;
  const double price = normalized_protection_price(stop.price, state.tick_size, state.digits, state.is_buy);
  if (!state.reachable_stop(price)) {
    if (!tickets_[position.ticket].notes.contains(ProtectionNote::unreachable_stop))
      journal_stop(position, stop_label_text(stop.label, options, state.cash_peak), price, false,
                   "stop trop proche ou du mauvais cote du prix");
    note_once(position.ticket, ProtectionNote::unreachable_stop,
              refused_line("Protection " + ticket_text(position.ticket) + " non envoyee: stop " +
                               platform::format_shortest(price) + " trop proche ou du mauvais cote du prix " +
                               platform::format_shortest(state.current) + " sur " + position.symbol,
                           position.ticket, kNotSentLabel),
              messages);
    return;
  }
  const double current_stop = position.sl.value_or(0.0);
  const double tolerance = kTickTolerance * state.tick_size;
  if (current_stop > 0.0 && !(state.gain(current_stop, price) >= stop.minimum_improvement - tolerance))
    return;

  tickets_[position.ticket].stop_sent_at = now;
  terminal::TradeRequest request;
  request.action = terminal::TRADE_ACTION_SLTP;
  request.position = position.ticket;
  request.symbol = position.symbol;
  request.sl = price;
  request.tp = position.tp.value_or(0.0);
  const auto result = gateway_._terminal->order_send(request);
  const std::string ticket = ticket_text(position.ticket);
  if (!result) {
    const std::string error = gateway_._last_error_text();
    journal_stop(position, stop_label_text(stop.label, options, state.cash_peak), price, false,
                 "non envoye: " + error);
    messages.push_back(
        refused_line("Protection " + ticket + " non envoyee: " + error, position.ticket, kNotSentLabel));
    return;
  }
  const int retcode = result->retcode.value_or(MT5Gateway::MISSING_RETCODE);
  const bool accepted = MT5Gateway::_accepted_send_code(retcode);
  if (accepted) gateway_._expect_stop(position.ticket, price);
  // Worded only for a stop sent: most passes send nothing.
  std::string label = stop_label_text(stop.label, options, state.cash_peak);
  journal_stop(position, label, price, accepted,
               "code " + std::to_string(retcode) + " - " + result->comment.value_or(""));
  if (accepted) {
    std::string text =
        label + " place a " + platform::format_shortest(price) + " sur " + position.symbol + " #" + ticket;
    messages.push_back(position_line(LogKind::protection, std::move(text), position.ticket,
                                     PositionEvent::stop_placed, std::move(label), price));
  } else {
    messages.push_back(refused_line("Protection " + ticket + " refusee: code " + std::to_string(retcode) +
                                        " - " + result->comment.value_or(""),
                                    position.ticket, kRefusedLabel));
  }
}

}  // namespace kelvoran_trading::gateway
