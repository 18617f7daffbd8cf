// The levels of a systematic order. The terminal refuses a stop closer to the price than its stops
// level, and a stop triggers on the other side of the spread (a BUY closes at the bid), so the
// minimum distance is kept from that price: on a wide-spread synthetic index a stop measured from
// the entry alone would fall inside the spread and the order would be refused.
#include <algorithm>
#include <cmath>

#include "gateway/mt5_gateway/mt5_gateway.hpp"
#include "platform/ascii.hpp"
#include "platform/errors.hpp"
#include "platform/format.hpp"

namespace kelvoran_trading::gateway {

namespace {

constexpr const char* UNAVAILABLE = "Prix ou symbole indisponible pour preparer l'ordre";
constexpr const char* INVALID_AFTER_NORMALISATION = "SL ou TP invalide apres normalisation broker";
constexpr double MINIMUM_DISTANCE_IN_POINTS = 2.0;
// Quotient noise tolerated before a stop counts as off the grid (prices divided by the tick size
// carry about 1e-12 of binary error).
constexpr double GRID_TOLERANCE = 1e-9;

enum class Rounding { nearest, down, up };

// On the tick grid, then to the symbol's decimals; halves go to even.
double on_grid(double price, double tick_size, int digits, Rounding rounding) {
  const double steps = price / tick_size;
  double whole = 0.0;
  switch (rounding) {
    case Rounding::nearest:
      whole = std::nearbyint(steps);
      break;
    case Rounding::down:
      whole = std::floor(steps + GRID_TOLERANCE);
      break;
    case Rounding::up:
      whole = std::ceil(steps - GRID_TOLERANCE);
      break;
  }
  return platform::round_half_even(whole * tick_size, digits);
}

bool positive_finite(double value) { return std::isfinite(value) && value > 0.0; }

}  // namespace

TradePreparation MT5Gateway::prepare_market_levels(const std::string& side, const std::string& symbol,
                                                   double invalidation, double reward_risk) {
  const std::string direction = platform::ascii_upper(side);
  const std::string name = resolve_symbol(symbol);
  const auto info = _terminal->symbol_info(name);
  const auto tick = _terminal->symbol_info_tick(name);
  if ((direction != "BUY" && direction != "SELL") || !info || !tick)
    throw platform::ValidationError(UNAVAILABLE);
  if (!(reward_risk >= 1.0) || !std::isfinite(reward_risk))
    throw platform::ValidationError("Ratio risque/rendement invalide");

  const bool buy = direction == "BUY";
  const double bid = tick->bid.value_or(0.0);
  const double ask = tick->ask.value_or(0.0);
  const double entry = buy ? ask : bid;
  const double point = info->point.value_or(0.0);
  const double tick_size = info->trade_tick_size.value_or(0.0) > 0.0 ? *info->trade_tick_size : point;
  // Without a grid nothing can be normalised, and without prices there is nothing to trade at.
  if (!positive_finite(tick_size) || !positive_finite(bid) || !positive_finite(ask))
    throw platform::ValidationError(UNAVAILABLE);
  const double minimum_distance =
      std::max({info->trade_stops_level.value_or(0) * point, tick_size, MINIMUM_DISTANCE_IN_POINTS * point});

  if (!(invalidation > 0.0) || !std::isfinite(invalidation))
    throw platform::ValidationError("Niveau d'invalidation absent");

  // The stop stays at the invalidation unless that is closer than the minimum distance to the
  // price the stop triggers on, or on the wrong side of it.
  const double stop =
      buy ? std::min(invalidation, bid - minimum_distance) : std::max(invalidation, ask + minimum_distance);
  const double risk = buy ? entry - stop : stop - entry;
  if (!(risk > 0.0)) throw platform::ValidationError("Niveau d'invalidation incoherent avec le prix actuel");
  const double take_profit = buy ? entry + risk * reward_risk : entry - risk * reward_risk;

  const int digits = info->digits.value_or(0);
  TradePreparation preparation{
      .symbol = name,
      .side = direction,
      .entry = on_grid(entry, tick_size, digits, Rounding::nearest),
      .stop_loss = on_grid(stop, tick_size, digits, buy ? Rounding::down : Rounding::up),
      .take_profit = on_grid(take_profit, tick_size, digits, Rounding::nearest)};
  const bool ordered =
      buy ? preparation.stop_loss < preparation.entry && preparation.entry < preparation.take_profit
          : preparation.stop_loss > preparation.entry && preparation.entry > preparation.take_profit;
  // A terminal refuses prices at or below zero, such as the target of a SELL with a far stop.
  const bool priced = positive_finite(preparation.stop_loss) && positive_finite(preparation.take_profit);
  if (!ordered || !priced) throw platform::ValidationError(INVALID_AFTER_NORMALISATION);
  return preparation;
}

}  // namespace kelvoran_trading::gateway
