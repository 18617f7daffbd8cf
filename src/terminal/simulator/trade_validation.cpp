/*
 * Decides whether a trade request may go on, giving the first refusal as a code with its text, or
 * nothing. General gates come first; then a stop change and a deal each follow their own chain of
 * checks. The order matters beyond the code reported: check_form() establishes that the symbol,
 * the tick and the optional fields exist, which the later helpers dereference without testing. No
 * state is kept between calls.
 */
#include "terminal/simulator/trade_validation.hpp"

#include <algorithm>
#include <cmath>

#include "platform/utf8.hpp"

namespace kelvoran_trading::terminal::simulator {

namespace {

std::optional<Verdict> refuse(int retcode) { return Verdict{retcode, retcode_comment(retcode)}; }

// An absent level passes, as does 0, which the callers treat as no level; negative, infinite and
// NaN values fail.
bool is_level(const std::optional<double>& value) {
  return !value || (std::isfinite(*value) && *value >= 0.0);
}

// Malformed requests and unknown positions.
std::optional<Verdict> check_form(const TradeRequest& request, const TradeContext& context) {
  if (request.action != TRADE_ACTION_DEAL && request.action != TRADE_ACTION_SLTP) {
    return refuse(TRADE_RETCODE_INVALID);
  }
  // The volume, filling, price and stop checks all dereference the spec or the tick, so neither
  // may be missing past this point.
  if (context.spec == nullptr || !context.tick) {
    return refuse(TRADE_RETCODE_INVALID);
  }
  if (request.action == TRADE_ACTION_SLTP && !request.position) {
    return refuse(TRADE_RETCODE_INVALID);
  }
  if (request.action == TRADE_ACTION_DEAL) {
    if (!request.volume || !request.type ||
        (*request.type != ORDER_TYPE_BUY && *request.type != ORDER_TYPE_SELL)) {
      return refuse(TRADE_RETCODE_INVALID);
    }
    if (request.type_time && *request.type_time != ORDER_TIME_GTC) {
      return refuse(TRADE_RETCODE_INVALID);
    }
  }
  if (request.position) {
    // Since a stop change without request.position was refused above, passing here also guarantees
    // check_stops_change() a position to read.
    if (context.position == nullptr) {
      return refuse(TRADE_RETCODE_POSITION_CLOSED);
    }
    if (context.position->symbol != request.symbol) {
      return refuse(TRADE_RETCODE_INVALID);
    }
    // A close is a deal against the position's side.
    const int closing_type = context.position->side == TradeSide::buy ? ORDER_TYPE_SELL : ORDER_TYPE_BUY;
    // The action is tested first because a stop change may carry no type; for a deal, its presence
    // was established above.
    if (request.action == TRADE_ACTION_DEAL && *request.type != closing_type) {
      return refuse(TRADE_RETCODE_INVALID);
    }
  }
  return std::nullopt;
}

// Steps are counted from zero, not from volume_min, and compared with a tolerance because decimal
// lots are inexact in binary. With a step of 0.01, a volume of 0.07 gives about 7 steps and
// passes, while 0.015 gives 1.5 and fails.
bool on_volume_grid(double volume, const SymbolSpec& spec) {
  if (!std::isfinite(volume) || volume <= 0.0) return false;
  const double tolerance = spec.volume_step * 1e-6;
  if (volume < spec.volume_min - tolerance || volume > spec.volume_max + tolerance) return false;
  const double steps = volume / spec.volume_step;
  return std::fabs(steps - std::round(steps)) < 1e-6;
}

std::optional<Verdict> check_volume(const TradeRequest& request, const TradeContext& context) {
  const double volume = *request.volume;
  if (context.position != nullptr) {
    // A close may take all or part of the position, on the volume grid.
    const double tolerance = context.spec->volume_step * 1e-6;
    // The position's own volume is the upper bound here, and the symbol's minimum and maximum are
    // not applied. For a position of 0.10 lots and a step of 0.01, closing 0.03 passes, while
    // 0.035 (off the grid) and 0.11 (more than is open) are refused.
    const double steps = volume / context.spec->volume_step;
    if (!std::isfinite(volume) || volume <= 0.0 || volume > context.position->volume + tolerance ||
        std::fabs(steps - std::round(steps)) >= 1e-6) {
      return refuse(TRADE_RETCODE_INVALID_VOLUME);
    }
    return std::nullopt;
  }
  if (!on_volume_grid(volume, *context.spec)) {
    return refuse(TRADE_RETCODE_INVALID_VOLUME);
  }
  return std::nullopt;
}

std::optional<Verdict> check_filling(const TradeRequest& request, const TradeContext& context) {
  if (!request.type_filling) return std::nullopt;
  const int allowed = context.spec->filling_mode;
  const int filling = *request.type_filling;
  // The symbol's modes are a bit mask, and ORDER_FILLING_RETURN is accepted only when the mask is
  // empty. With only the FOK bit set, FOK passes while IOC and RETURN are refused.
  const bool ok = (filling == ORDER_FILLING_FOK && (allowed & SYMBOL_FILLING_FOK) != 0) ||
                  (filling == ORDER_FILLING_IOC && (allowed & SYMBOL_FILLING_IOC) != 0) ||
                  (filling == ORDER_FILLING_RETURN && allowed == 0);
  return ok ? std::nullopt : refuse(TRADE_RETCODE_INVALID_FILL);
}

// Market execution fills at the current price whatever the request says; a price that is not a
// price, or that is far from the market (more than 5 %), is refused as a sign of a confused caller.
std::optional<Verdict> check_price(const TradeRequest& request, const TradeContext& context) {
  if (!request.price) return std::nullopt;
  const double price = *request.price;
  if (!std::isfinite(price) || price <= 0.0) {
    return refuse(TRADE_RETCODE_INVALID_PRICE);
  }
  // A buy is compared with the ask and a sell with the bid. With an ask of 1.2000 the band is
  // 0.0600 either way, so a buy at 1.2500 passes and one at 1.2700 is refused.
  const double market = *request.type == ORDER_TYPE_BUY ? context.tick->ask : context.tick->bid;
  if (std::fabs(price - market) > 0.05 * market) {
    return refuse(TRADE_RETCODE_INVALID_PRICE);
  }
  return std::nullopt;
}

// Stops of a position on `side`: they trigger on the bid for a buy and on the ask for a sell, and
// must lie on the losing (stop) or winning (target) side at least the stops level away.
bool stops_valid(TradeSide side, double sl, double tp, const TradeContext& context) {
  if (!std::isfinite(sl) || !std::isfinite(tp) || sl < 0.0 || tp < 0.0) return false;
  const double reference = side == TradeSide::buy ? context.tick->bid : context.tick->ask;
  const double minimum = context.spec->stops_level * context.spec->point;
  const double tolerance = context.spec->point * 1e-3;
  // The sign makes a correctly placed level a positive distance on both sides. For a sell with the
  // ask at 1.1000, a point of 0.0001 and a stops level of 10, the minimum is 0.0010: a stop at
  // 1.1005 is only 0.0005 away and fails, while a target at 1.0980 is 0.0020 away and passes.
  const double direction = side == TradeSide::buy ? 1.0 : -1.0;
  if (sl > 0.0) {
    const double distance = direction * (reference - sl);
    // The test against zero is needed when the stops level is 0: the tolerance alone would then
    // admit a level at the market price or just past it.
    if (distance <= 0.0 || distance < minimum - tolerance) return false;
  }
  if (tp > 0.0) {
    const double distance = direction * (tp - reference);
    if (distance <= 0.0 || distance < minimum - tolerance) return false;
  }
  return true;
}

bool inside_freeze(const OpenPosition& position, const TradeContext& context) {
  const double freeze = context.spec->freeze_level * context.spec->point;
  if (freeze <= 0.0) return false;
  const double reference = position.side == TradeSide::buy ? context.tick->bid : context.tick->ask;
  return (position.sl > 0.0 && std::fabs(reference - position.sl) < freeze) ||
         (position.tp > 0.0 && std::fabs(reference - position.tp) < freeze);
}

std::optional<Verdict> check_deal(const TradeRequest& request, const TradeContext& context) {
  if (auto refusal = check_volume(request, context)) return refusal;
  if (auto refusal = check_filling(request, context)) return refusal;
  if (auto refusal = check_price(request, context)) return refusal;
  // Stops are checked only for an opening deal; on a close, the request's sl and tp are not looked
  // at.
  if (context.position == nullptr) {
    if (!is_level(request.sl) || !is_level(request.tp)) return refuse(TRADE_RETCODE_INVALID_STOPS);
    const TradeSide side = *request.type == ORDER_TYPE_BUY ? TradeSide::buy : TradeSide::sell;
    if (!stops_valid(side, request.sl.value_or(0.0), request.tp.value_or(0.0), context)) {
      return refuse(TRADE_RETCODE_INVALID_STOPS);
    }
  }
  return std::nullopt;
}

std::optional<Verdict> check_stops_change(const TradeRequest& request, const TradeContext& context) {
  const OpenPosition& position = *context.position;
  if (!is_level(request.sl) || !is_level(request.tp)) return refuse(TRADE_RETCODE_INVALID_STOPS);
  // An absent level counts as 0, so naming only one drops the other. If the position has both a
  // stop and a target, repeating the stop alone is a change, not TRADE_RETCODE_NO_CHANGES.
  const double sl = request.sl.value_or(0.0);
  const double tp = request.tp.value_or(0.0);
  const double same = context.spec->point * 1e-3;
  if (std::fabs(sl - position.sl) < same && std::fabs(tp - position.tp) < same) {
    return refuse(TRADE_RETCODE_NO_CHANGES);
  }
  // Levels the price is about to reach are frozen: no change at all, whatever the new levels.
  if (inside_freeze(position, context)) return refuse(TRADE_RETCODE_FROZEN);
  if (!stops_valid(position.side, sl, tp, context)) return refuse(TRADE_RETCODE_INVALID_STOPS);
  return std::nullopt;
}

}  // namespace

std::optional<Verdict> find_refusal(const TradeRequest& request, const TradeContext& context) {
  if (!context.algo_trading_allowed) return refuse(TRADE_RETCODE_CLIENT_DISABLES_AT);
  // Form comes before the account and market gates, so a malformed request is reported as invalid
  // even while the market is closed.
  if (auto refusal = check_form(request, context)) return refusal;
  if (!context.account_may_trade) return refuse(TRADE_RETCODE_TRADE_DISABLED);
  if (!context.market_open) return refuse(TRADE_RETCODE_MARKET_CLOSED);
  if (request.action == TRADE_ACTION_SLTP) return check_stops_change(request, context);
  return check_deal(request, context);
}

std::string terminal_comment(std::string_view text) {
  std::size_t end = 0;
  for (std::size_t characters = 0; characters < COMMENT_LENGTH && end < text.size(); ++characters) {
    // `end` counts bytes while the loop counts characters, so 31 two-byte characters keep 62
    // bytes. The minimum of 1 keeps the loop advancing if the sequence length comes back as 0.
    end += std::max<std::size_t>(1, platform::utf8_sequence_length(text, end));
  }
  return std::string(text.substr(0, end));
}

// refuse() takes its text from here, so a new refusal code without a case gets the generic
// wording.
std::string retcode_comment(int retcode) {
  switch (retcode) {
    case TRADE_RETCODE_CHECK_OK: return "Done";
    case TRADE_RETCODE_DONE: return "Request executed";
    case TRADE_RETCODE_INVALID: return "Invalid request";
    case TRADE_RETCODE_INVALID_VOLUME: return "Invalid volume";
    case TRADE_RETCODE_INVALID_PRICE: return "Invalid price";
    case TRADE_RETCODE_INVALID_STOPS: return "Invalid stops";
    case TRADE_RETCODE_TRADE_DISABLED: return "Trade disabled";
    case TRADE_RETCODE_MARKET_CLOSED: return "Market closed";
    case TRADE_RETCODE_NO_MONEY: return "No money";
    case TRADE_RETCODE_NO_CHANGES: return "No changes";
    case TRADE_RETCODE_CLIENT_DISABLES_AT: return "AutoTrading disabled by client";
    case TRADE_RETCODE_FROZEN: return "Order or position frozen";
    case TRADE_RETCODE_INVALID_FILL: return "Unsupported filling mode";
    case TRADE_RETCODE_POSITION_CLOSED: return "Position doesn't exist";
    default: return "Request rejected";
  }
}

}  // namespace kelvoran_trading::terminal::simulator
