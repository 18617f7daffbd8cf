// Market orders with their mandatory hard stop, the initial risk of a new automatic position, and
// stop and target changes. The API lock is held by the caller, so nothing else sends an order
// between the position count and the send.
#include <algorithm>
#include <cmath>
#include <exception>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "gateway/mt5_gateway/mt5_gateway.hpp"
#include "platform/errors.hpp"
#include "platform/format.hpp"

namespace kelvoran_trading::gateway {
namespace {

// More positions than this on one symbol, of any magic number, refuse a new order.
constexpr std::size_t kMaxPositionsPerSymbol = 3;

bool order_finite_positive(double value) { return std::isfinite(value) && value > 0.0; }

// The price a market order of this side fills at; absent when the tick lacks it.
std::optional<double> fill_price(const terminal::Tick& tick, bool buy) {
  const auto price = buy ? tick.ask : tick.bid;
  if (!price || !order_finite_positive(*price)) return std::nullopt;
  return price;
}

// The position an accepted automatic order opened, named by the deal history when no listing has
// shown it: a position stopped out within its first seconds is never listed, and would otherwise
// never get its scenario. 0 when the history does not show our opening deal under the order number.
std::uint64_t position_opened_by_order(terminal::Terminal& terminal, const terminal::SendResult& result,
                                       std::int64_t magic) {
  const std::uint64_t order = result.order.value_or(0);
  if (order == 0) return 0;
  const auto deals = terminal.history_deals_get_for_position(order);
  if (!deals) return 0;
  const bool opened = std::any_of(deals->begin(), deals->end(), [&](const terminal::Deal& deal) {
    return deal.entry == terminal::DEAL_ENTRY_IN && deal.magic == magic && deal.position_id == order;
  });
  return opened ? order : 0;
}

bool coherent_levels(bool buy, double price, double stop_loss, double take_profit) {
  if (buy) return stop_loss < price && (take_profit == 0.0 || take_profit > price);
  return stop_loss > price && (take_profit == 0.0 || take_profit < price);
}

// "{side} {symbol} {volume:g} lot", with " - ticket {ticket}" when the ticket is known.
std::string order_detail(const std::string& side, const std::string& name, double volume,
                         std::uint64_t ticket) {
  std::string detail = side + " " + name + " " + platform::format_general(volume) + " lot";
  if (ticket != 0) detail += " - ticket " + std::to_string(ticket);
  return detail;
}

// The newest of several positions: latest opening in milliseconds, then the greatest ticket.
const terminal::Position* newest(const std::vector<const terminal::Position*>& candidates) {
  const terminal::Position* chosen = nullptr;
  for (const auto* candidate : candidates) {
    if (chosen == nullptr || std::pair(candidate->time_msc.value_or(0), candidate->ticket) >
                                 std::pair(chosen->time_msc.value_or(0), chosen->ticket)) {
      chosen = candidate;
    }
  }
  return chosen;
}

// The market order of Kelvoran: its magic number and comment tell who sent it; no target key when
// there is none.
terminal::TradeRequest market_order_request(const std::string& name, bool buy, double volume, double price,
                                            double stop_loss, double take_profit, OrderOrigin origin,
                                            int filling_mode) {
  const bool automatic = origin == OrderOrigin::automatic;
  terminal::TradeRequest request;
  request.action = terminal::TRADE_ACTION_DEAL;
  request.symbol = name;
  request.volume = volume;
  request.type = buy ? terminal::ORDER_TYPE_BUY : terminal::ORDER_TYPE_SELL;
  request.price = price;
  request.sl = stop_loss;
  if (take_profit != 0.0) request.tp = take_profit;
  request.deviation = MT5Gateway::ORDER_DEVIATION_POINTS;
  request.magic = automatic ? MT5Gateway::AUTO_MAGIC : MT5Gateway::MANUAL_MAGIC;
  request.comment = automatic ? MT5Gateway::AUTO_ORDER_COMMENT : MT5Gateway::MANUAL_ORDER_COMMENT;
  request.type_time = terminal::ORDER_TIME_GTC;
  request.type_filling = filling_mode;
  return request;
}

}  // namespace

int MT5Gateway::_filling_mode(const std::string& name) {
  const auto info = _terminal->symbol_info(name);
  const int allowed = info ? info->filling_mode.value_or(0) : 0;
  if ((allowed & terminal::SYMBOL_FILLING_IOC) != 0) return terminal::ORDER_FILLING_IOC;
  if ((allowed & terminal::SYMBOL_FILLING_FOK) != 0) return terminal::ORDER_FILLING_FOK;
  return terminal::ORDER_FILLING_RETURN;
}

bool MT5Gateway::_accepted_send_code(int retcode) {
  return retcode == terminal::TRADE_RETCODE_DONE || retcode == terminal::TRADE_RETCODE_PLACED ||
         retcode == terminal::TRADE_RETCODE_DONE_PARTIAL;
}

bool MT5Gateway::_accepted_check_code(int retcode) {
  return retcode == terminal::TRADE_RETCODE_CHECK_OK || retcode == terminal::TRADE_RETCODE_DONE;
}

OrderResult MT5Gateway::place_market(const std::string& side, const std::string& symbol, double volume,
                                     double stop_loss, double take_profit, OrderOrigin origin) {
  using Why = RefusalReason;
  if (_algo_trading_off())
    return OrderResult::refused("Activez le bouton Algo Trading dans MT5 avant tout ordre",
                                Why::terminal_blocked);
  const std::string name = resolve_symbol(symbol);
  const bool buy = side == "BUY";
  // An infinite level is no stop at all: the hard stop must be a real price.
  if ((!buy && side != "SELL") || !(volume > 0.0) || !order_finite_positive(stop_loss) ||
      !std::isfinite(take_profit) || take_profit < 0.0) {
    return OrderResult::refused("Parametres d'ordre invalides", Why::invalid_order);
  }
  if (volume > MAX_ABSOLUTE_VOLUME) {
    return OrderResult::refused("Volume " + platform::format_general(volume) +
                                    " lots refuse: plafond de securite " +
                                    platform::format_general(MAX_ABSOLUTE_VOLUME) +
                                    " lots. Un volume superieur expose le compte a un slippage et un appel "
                                    "de marge disproportionnes.",
                                Why::invalid_order);
  }

  // An unanswered list is not an empty one: the limit could not be checked.
  const auto open = _terminal->positions_get(terminal::PositionFilter::of_symbol(name));
  if (!open) return OrderResult::refused("Positions MT5 indisponibles", Why::positions_unavailable);
  if (open->size() >= kMaxPositionsPerSymbol)
    return OrderResult::refused("Limite de 3 positions simultanees atteinte sur cet actif",
                                Why::symbol_limit);
  std::set<std::uint64_t> tickets_before;
  std::set<std::uint64_t> auto_tickets_before;
  for (const auto& position : *open) {
    tickets_before.insert(position.ticket);
    if (position.magic == AUTO_MAGIC) auto_tickets_before.insert(position.ticket);
  }

  if (!_terminal->symbol_select(name, terminal::SymbolVisibility::shown))
    return OrderResult::refused("Symbole introuvable dans MT5", Why::symbol_unavailable);
  const auto tick = _terminal->symbol_info_tick(name);
  const auto price = tick ? fill_price(*tick, buy) : std::nullopt;
  if (!price) return OrderResult::refused("Prix indisponible", Why::price_unavailable);
  if (!coherent_levels(buy, *price, stop_loss, take_profit))
    return OrderResult::refused("SL et TP incoherents avec le prix actuel", Why::invalid_order);

  const bool automatic = origin == OrderOrigin::automatic;
  const terminal::TradeRequest request =
      market_order_request(name, buy, volume, *price, stop_loss, take_profit, origin, _filling_mode(name));
  const auto check = _terminal->order_check(request);
  if (!check)
    return OrderResult::refused("Verification MT5 impossible: " + _last_error_text(), Why::terminal_refused);
  const int check_code = check->retcode.value_or(MISSING_RETCODE);
  if (!_accepted_check_code(check_code)) {
    OrderResult refused =
        OrderResult::refused("Ordre refuse au precontrole: code " + std::to_string(check_code) + " - " +
                                 check->comment.value_or(""),
                             Why::terminal_refused);
    refused.retcode = check_code;
    refused.comment = check->comment.value_or("");
    return refused;
  }

  OrderResult facts;
  facts.price = *price;
  facts.volume = volume;
  facts.stop_loss = stop_loss;
  if (take_profit > 0.0) facts.take_profit = take_profit;

  // An automatic order the terminal does not list yet counts as a position until it is listed.
  const platform::UtcTime sent_at = _clock->utc_now();
  const auto remember_unlisted = [&](std::uint64_t order) {
    _unlisted_auto_orders.remember({.ticket = order,
                                    .symbol = name,
                                    .side = side,
                                    .volume = volume,
                                    .entry = *price,
                                    .stop_loss = stop_loss,
                                    .take_profit = take_profit,
                                    .accepted_at = _clock->monotonic(),
                                    .sent_at = sent_at,
                                    .auto_tickets_before = auto_tickets_before});
  };
  // From here on the order is never sent again: a lost reply is settled by looking for the position.
  auto result = _terminal->order_send(request);
  std::string reply_note;
  if (!result) {
    const bool maybe_executed = _reply_lost();
    const std::string error = _last_error_text();
    const auto found = _find_position_of_lost_reply(request, tickets_before);
    if (!found && !maybe_executed)
      return OrderResult::refused("Ordre non envoye: " + error, Why::terminal_refused);
    if (!found) {
      facts.state = OrderState::reply_lost;
      facts.reason = Why::reply_lost;
      facts.message = "Ordre peut-etre execute: " + error + "; verifiez les positions";
      // Counted as pending until a listing shows it or it is forgotten, like an order listed late.
      if (automatic) remember_unlisted(0);
      return facts;
    }
    result = terminal::SendResult{};
    result->order = found;
    facts.ticket = found;
    reply_note = " - reponse MT5 perdue, position retrouvee";
  } else {
    facts.retcode = result->retcode;
    facts.comment = result->comment.value_or("");
  }

  const int retcode = result->retcode.value_or(MISSING_RETCODE);
  const bool accepted = reply_note.empty() ? _accepted_send_code(retcode) : true;
  std::string scenario_note;
  // The new entry must reach the daily guard at its next look, not after the cache expires.
  if (accepted) _daily_deals_cache.reset();
  if (accepted && automatic) {
    const std::uint64_t ticket =
        _remember_auto_risk_after_order(name, *price, stop_loss, *result, auto_tickets_before);
    if (ticket == 0) remember_unlisted(result->order.value_or(0));
    scenario_note =
        _register_scenario_of_new_position(ticket, name, side, *price, stop_loss, take_profit, volume);
    if (ticket != 0) facts.ticket = ticket;
    // Still waiting for reconciliation, but with its record kept from the start should the
    // position be gone before any listing shows it.
    if (ticket == 0) {
      if (const std::uint64_t opened = position_opened_by_order(*_terminal, *result, AUTO_MAGIC)) {
        _register_scenario_of_new_position(opened, name, side, *price, stop_loss, take_profit, volume);
        facts.ticket = opened;
      }
    }
  } else if (accepted && !facts.ticket) {
    if (const std::uint64_t opened = _listed_position_of_order(name, request.magic.value_or(0), *result))
      facts.ticket = opened;
  }

  const std::uint64_t order = result->order.value_or(0);
  const std::uint64_t reported = order != 0 ? order : result->deal.value_or(0);
  std::string message = order_detail(side, name, volume, reported);
  if (reply_note.empty()) {
    message += " - code MT5 " + std::to_string(retcode) + ": " + result->comment.value_or("");
  } else {
    message += reply_note;
  }
  facts.accepted = accepted;
  facts.state = accepted ? OrderState::executed : OrderState::refused;
  facts.reason = accepted ? Why::none : Why::terminal_refused;
  facts.message = message + scenario_note;
  return facts;
}

std::uint64_t MT5Gateway::_listed_position_of_order(const std::string& symbol, std::int64_t magic,
                                                    const terminal::SendResult& result) {
  const std::uint64_t order = result.order.value_or(0);
  if (order == 0) return 0;
  const auto open = _terminal->positions_get(terminal::PositionFilter::of_symbol(symbol));
  if (open) {
    for (const auto& position : *open)
      if (position.ticket == order && position.magic == magic) return order;
  }
  // Not listed yet, or already closed: the history names it under the order number.
  return position_opened_by_order(*_terminal, result, magic);
}

std::uint64_t MT5Gateway::_find_position_of_lost_reply(const terminal::TradeRequest& request,
                                                       const std::set<std::uint64_t>& tickets_before) {
  const auto open = _terminal->positions_get(terminal::PositionFilter::of_symbol(request.symbol));
  if (!open) return 0;
  std::vector<const terminal::Position*> ours;
  for (const auto& position : *open) {
    if (!tickets_before.contains(position.ticket) && position.magic == request.magic &&
        position.comment == request.comment) {
      ours.push_back(&position);
    }
  }
  const auto* chosen = newest(ours);
  return chosen != nullptr ? chosen->ticket : 0;
}

std::string MT5Gateway::_register_scenario_of_new_position(std::uint64_t ticket, const std::string& name,
                                                           const std::string& side, double entry,
                                                           double stop_loss, double take_profit,
                                                           double volume) {
  if (ticket == 0) return " - scenario en attente de reconciliation";
  try {
    register_auto_scenario(static_cast<std::int64_t>(ticket), name, side, entry, stop_loss, take_profit,
                           volume);
  } catch (...) {
    // The order stands with its hard stop; reconciliation rebuilds the scenario later.
    return " - scenario non persiste (" + platform::current_exception_message() + "); hard SL actif";
  }
  return "";
}

std::uint64_t MT5Gateway::_remember_auto_risk_after_order(
    const std::string& symbol, double entry, double stop_loss, const terminal::SendResult& result,
    const std::set<std::uint64_t>& auto_tickets_before) {
  const double risk = std::abs(entry - stop_loss);
  if (!(risk > 0.0)) return 0;
  // The order number is the new position's ticket; the deal number belongs to another series and
  // may name some other position, so nothing is stored under it.
  const std::uint64_t order = result.order.value_or(0);
  const std::uint64_t deal = result.deal.value_or(0);
  if (order != 0 && !auto_tickets_before.contains(order)) _protection.remember_initial_risk(order, risk);

  const auto open = _terminal->positions_get(terminal::PositionFilter::of_symbol(symbol));
  if (!open) return 0;
  std::vector<const terminal::Position*> matching;
  std::vector<const terminal::Position*> fresh;
  for (const auto& position : *open) {
    if (position.magic != AUTO_MAGIC || auto_tickets_before.contains(position.ticket)) continue;
    fresh.push_back(&position);
    if ((order != 0 && position.ticket == order) || (deal != 0 && position.ticket == deal)) {
      matching.push_back(&position);
    }
  }
  const auto* chosen = newest(matching.empty() ? fresh : matching);
  if (chosen == nullptr) return 0;
  _protection.remember_initial_risk(chosen->ticket, risk);
  return chosen->ticket;
}

Outcome MT5Gateway::modify_position(std::int64_t ticket, double stop_loss, double take_profit) {
  return _modify_position_as(ticket, stop_loss, take_profit, ChangeAuthor::user);
}

Outcome MT5Gateway::_modify_position_as(std::int64_t ticket, double stop_loss, double take_profit,
                                        ChangeAuthor author) {
  LevelsBefore before;
  const Outcome outcome = send_position_levels(ticket, stop_loss, take_profit, before);
  if (outcome.accepted) _expect_stop(static_cast<std::uint64_t>(ticket), before.sent_stop);
  if (author == ChangeAuthor::user && ticket > 0)
    journal_event(management::journal::PositionModified{.position_id = ticket,
                                                        .old_stop_loss = before.stop,
                                                        .new_stop_loss = stop_loss,
                                                        .old_take_profit = before.target,
                                                        .new_take_profit = take_profit,
                                                        .ok = outcome.accepted,
                                                        .message = outcome.message});
  return outcome;
}

Outcome MT5Gateway::send_position_levels(std::int64_t ticket, double stop_loss, double take_profit,
                                         LevelsBefore& before) {
  if (_algo_trading_off()) {
    return {false, "Activez le bouton Algo Trading dans MT5 pour modifier le SL / TP"};
  }
  if (ticket <= 0) return {false, "Position introuvable ou deja fermee"};
  const auto number = static_cast<std::uint64_t>(ticket);
  const auto listed = _terminal->positions_get(terminal::PositionFilter::of_ticket(number));
  // A failed read says nothing about the position: it is not reported closed.
  if (!listed) return {false, "Position MT5 indisponible: " + _last_error_text()};
  const auto found = std::find_if(listed->begin(), listed->end(), [&](const terminal::Position& position) {
    return position.ticket == number;
  });
  if (found == listed->end()) return {false, "Position introuvable ou deja fermee"};

  const double current_stop = found->sl.value_or(0.0);
  const double current_target = found->tp.value_or(0.0);
  before.stop = current_stop;
  before.target = current_target;
  const bool new_stop = std::isfinite(stop_loss) && stop_loss > 0.0;
  const bool buy = found->type == terminal::POSITION_TYPE_BUY;
  if (new_stop && current_stop > 0.0 && (buy ? stop_loss < current_stop : stop_loss > current_stop)) {
    return {false, "SL / TP non modifies - un hard SL ne peut etre que resserre"};
  }

  terminal::TradeRequest request;
  request.action = terminal::TRADE_ACTION_SLTP;
  request.position = number;
  request.symbol = found->symbol;
  request.sl = new_stop ? stop_loss : current_stop;
  request.tp = std::isfinite(take_profit) && take_profit > 0.0 ? take_profit : current_target;
  before.sent_stop = *request.sl;

  const auto result = _terminal->order_send(request);
  if (!result) return {false, "Modification non envoyee: " + _last_error_text()};
  const int retcode = result->retcode.value_or(MISSING_RETCODE);
  const bool done = retcode == terminal::TRADE_RETCODE_DONE;
  return {done, std::string(done ? "SL / TP modifies" : "SL / TP non modifies") +
                    " - Code MT5: " + std::to_string(retcode) + " - " + result->comment.value_or("")};
}

}  // namespace kelvoran_trading::gateway
