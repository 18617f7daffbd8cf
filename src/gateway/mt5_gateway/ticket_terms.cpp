// The terms the page's order ticket shows before anything is sent: live prices, digits, the
// volume grid and how near the price a stop may be set. The grid's ceiling is the one
// `normalize_volume` applies, so the ticket never offers a volume the order would be cut down from.
#include <algorithm>
#include <cmath>
#include <limits>

#include "gateway/mt5_gateway/mt5_gateway.hpp"
#include "platform/errors.hpp"

namespace kelvoran_trading::gateway {
namespace {

bool terms_positive_finite(double value) { return std::isfinite(value) && value > 0.0; }

}  // namespace

TicketTerms MT5Gateway::ticket_terms(const std::string& symbol) {
  const std::string name = resolve_symbol(symbol);
  // A symbol outside the terminal's watch list has no live prices until it is selected.
  _select_symbol_with_retry(name);
  const auto info = _terminal->symbol_info(name);
  if (!info) throw platform::ValidationError("Symbole indisponible");
  const auto tick = _terminal->symbol_info_tick(name);
  const double bid = tick && tick->bid ? *tick->bid : info->bid.value_or(0.0);
  const double ask = tick && tick->ask ? *tick->ask : info->ask.value_or(0.0);
  if (!terms_positive_finite(bid) || !terms_positive_finite(ask)) {
    throw platform::ValidationError("Prix indisponible pour " + name);
  }
  const double step = info->volume_step.value_or(0.0);
  if (!terms_positive_finite(step)) throw platform::ValidationError("Pas de volume broker indisponible");
  const double broker_maximum = info->volume_max.value_or(std::numeric_limits<double>::infinity());
  return TicketTerms{
      .symbol = name,
      .digits = info->digits.value_or(0),
      .bid = bid,
      .ask = ask,
      .volume_min = info->volume_min.value_or(0.0),
      .volume_max = std::min(broker_maximum, MAX_ABSOLUTE_VOLUME),
      .volume_step = step,
      .stops_distance = std::max(0, info->trade_stops_level.value_or(0)) * info->point.value_or(0.0)};
}

}  // namespace kelvoran_trading::gateway
