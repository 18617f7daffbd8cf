/*
 * Turns a risk percentage and a stop into a volume in lots, and fits requested volumes to the
 * broker's grid. `risk_volume` divides the cash at risk by what one lot loses at the stop;
 * `_one_lot_loss_cash` gets that loss from the terminal, or from tick values when the terminal
 * gives none. Volumes are capped and rounded down to the step, and one that ends under the
 * broker's minimum raises a validation error instead of being increased.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include "gateway/mt5_gateway/mt5_gateway.hpp"
#include "platform/errors.hpp"
#include "platform/format.hpp"

namespace kelvoran_trading::gateway {
namespace {

constexpr double kMinimumRiskPercent = 0.1;
constexpr double kMaximumRiskPercent = 20.0;
// Keeps a volume that already lies on the grid from losing a step to rounding.
constexpr double kGridTolerance = 1e-9;
// Removes binary noise left by multiplying steps: 3 * 0.1 gives 0.30000000000000004 and is
// returned as 0.3.
constexpr int kSizingVolumeDecimals = 8;

bool positive(double value) { return value > 0.0; }  // false for NaN

// With no broker maximum this is infinity, which leaves `MAX_ABSOLUTE_VOLUME` as the cap in each
// `std::min`.
double broker_maximum(const terminal::SymbolInfo& info) {
  return info.volume_max.value_or(std::numeric_limits<double>::infinity());
}

std::string minimum_lot_message(double minimum, double one_lot_loss, double risk_cash,
                                double risk_percent, const std::string& currency) {
  return "Lot minimum broker " + platform::format_general(minimum) +
         " impossible: perte au Stop Loss estimee " +
         platform::format_fixed(one_lot_loss * minimum, 2) + " " + currency +
         ", superieure au budget risque " + platform::format_fixed(risk_cash, 2) + " " + currency +
         " (" + platform::format_general(risk_percent) + " % de l'equity). Ordre non envoye.";
}

}  // namespace

double MT5Gateway::_one_lot_loss_cash(const std::string& name, double entry, double stop_loss) {
  const auto info = _terminal->symbol_info(name);
  if (!info) throw platform::ValidationError("Symbole indisponible");
  const double distance = std::abs(entry - stop_loss);
  double tick_size = info->trade_tick_size.value_or(0.0);
  if (tick_size == 0.0) tick_size = info->point.value_or(0.0);

  // The terminal's own calculation applies the contract size and the currency conversion, which
  // tick values alone get wrong on instruments with asymmetric tick values.
  double loss = 0.0;
  if (_terminal->supports_order_calc_profit()) {
    // The side follows from the stop: entry 2000 with stop 1990 is a BUY, with stop 2010 a SELL.
    const int type = stop_loss < entry ? terminal::ORDER_TYPE_BUY : terminal::ORDER_TYPE_SELL;
    try {
      const auto profit = _terminal->order_calc_profit(type, name, 1.0, entry, stop_loss);
      if (profit && std::isfinite(*profit)) loss = std::abs(*profit);
    } catch (const std::exception&) {
      // A failed calculation is treated like a missing one: zero sends the code to the tick values
      // below.
      loss = 0.0;
    }
  }
  if (!positive(loss)) {
    double tick_value = info->trade_tick_value_loss.value_or(0.0);
    if (tick_value == 0.0) tick_value = info->trade_tick_value.value_or(0.0);
    if (!positive(tick_size) || !positive(tick_value)) {
      throw platform::ValidationError("Valeur du point ou distance SL invalide");
    }
    // With a distance of 10, a tick size of 0.01 and a tick value of 1, the price crosses 1000
    // ticks and one lot loses 1000.
    loss = distance / tick_size * tick_value;
  }
  // The caller divides by this loss, so zero, NaN or infinity must not get through.
  if (!positive(loss) || !std::isfinite(loss)) {
    throw platform::ValidationError("Perte monetaire au Stop Loss indisponible");
  }
  return loss;
}

double MT5Gateway::risk_volume(const std::string& symbol, double entry, double stop_loss,
                               double risk_percent) {
  const std::string name = resolve_symbol(symbol);
  const auto info = _terminal->symbol_info(name);
  const auto account = _terminal->account_info();
  // The range test is written as a negation so that a NaN percentage is refused too.
  if (!info || !account ||
      !(risk_percent >= kMinimumRiskPercent && risk_percent <= kMaximumRiskPercent)) {
    throw platform::ValidationError("Calcul du volume indisponible");
  }
  const double distance = std::abs(entry - stop_loss);
  // An equity of 10000 at 1 percent puts 100 at risk. A missing equity gives 0 and is refused just
  // below.
  const double risk_cash = account->equity.value_or(0.0) * risk_percent / 100.0;
  if (!positive(distance) || !std::isfinite(risk_cash) || !positive(risk_cash)) {
    throw platform::ValidationError("Valeur du point ou distance SL invalide");
  }
  const double one_lot_loss = _one_lot_loss_cash(name, entry, stop_loss);
  const double minimum = info->volume_min.value_or(0.0);
  const std::string currency =
      account->currency && !account->currency->empty() ? *account->currency : "devise du compte";
  const auto refuse_minimum = [&] {
    return platform::ValidationError(
        minimum_lot_message(minimum, one_lot_loss, risk_cash, risk_percent, currency));
  };

  double raw_volume = risk_cash / one_lot_loss;
  // Taking the minimum lot anyway would exceed the budget: 100 at risk against 20000 per lot
  // allows 0.005, under a minimum of 0.01.
  if (raw_volume < minimum) throw refuse_minimum();
  const double step = info->volume_step.value_or(0.0);
  if (!std::isfinite(step) || !positive(step)) {
    throw platform::ValidationError("Pas de volume broker invalide");
  }
  raw_volume = std::min({raw_volume, broker_maximum(*info), MAX_ABSOLUTE_VOLUME});
  // No tolerance here: a quotient just below a whole number loses one step, never adds risk.
  const double volume = std::floor(raw_volume / step) * step;
  // Capping and flooring can also fall under the minimum: 0.18 on a 0.1 step becomes 0.1, too
  // small if the minimum is 0.15.
  if (volume < minimum) throw refuse_minimum();
  return platform::round_half_even(volume, kSizingVolumeDecimals);
}

double MT5Gateway::normalize_volume(const std::string& symbol, double volume) {
  const std::string name = resolve_symbol(symbol);
  const auto info = _terminal->symbol_info(name);
  if (!info || !positive(volume)) throw platform::ValidationError("Volume ou symbole invalide");
  const double step = info->volume_step.value_or(0.0);
  if (!positive(step)) throw platform::ValidationError("Pas de volume broker indisponible");
  const double ceiling = std::min(broker_maximum(*info), MAX_ABSOLUTE_VOLUME);
  // In floating point 0.3 / 0.1 is 2.9999999999999996, which would floor to 2 steps; the tolerance
  // brings it back to 3.
  const double stepped = std::floor((volume + step * kGridTolerance) / step) * step;
  const double normalized = std::min(ceiling, stepped);
  if (normalized < info->volume_min.value_or(0.0)) {
    throw platform::ValidationError(
        "Le plafond de volume est inferieur au volume minimum du broker");
  }
  return platform::round_half_even(normalized, kSizingVolumeDecimals);
}

}  // namespace kelvoran_trading::gateway
