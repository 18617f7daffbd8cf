/*
 * Measures what the account has open: risk as a percentage of equity, position counts, and the
 * symbols and sides held by automatic trades. Each reading joins two sources, the terminal's
 * position list and the automatic orders held in `_unlisted_auto_orders`. The held orders are
 * settled against the list just read before they are added, since an order still held once its
 * position is listed would count twice. An empty name stands for the whole account in both
 * sources.
 */
#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "gateway/mt5_gateway/mt5_gateway.hpp"
#include "platform/errors.hpp"

namespace kelvoran_trading::gateway {
namespace {

// Relative to the larger price, so it scales with the instrument: about 0.000002 at a price of
// 2000.
constexpr double kSameLevelTolerance = 1e-9;

bool same_level(double left, double right) {
  return std::abs(left - right) <= kSameLevelTolerance * std::max(std::abs(left), std::abs(right));
}

// The open positions, or none on an absent answer when the caller counts that way.
std::vector<terminal::Position> read_positions(std::optional<std::vector<terminal::Position>> positions,
                                               AbsentPositions absent) {
  if (positions) return std::move(*positions);
  // Only an absent answer gets here; an empty list is a real answer and was returned above.
  if (absent == AbsentPositions::fail) throw platform::ValidationError("Positions MT5 indisponibles");
  return {};
}

// Keeps the order in which values were first seen.
void add_once(std::vector<std::string>& values, std::string value) {
  if (std::find(values.begin(), values.end(), value) == values.end())
    values.push_back(std::move(value));
}

}  // namespace

// Adds up the cash lost if every stop were hit, then divides by equity. With equity 10000, a
// position of 0.2 lots losing 500 a lot adds 100, or 1 percent; one without a stop adds 10000, or
// 100 percent.
double MT5Gateway::aggregate_open_risk_percent() {
  const auto account = _terminal->account_info();
  if (!account) throw platform::ValidationError("Compte MT5 indisponible");
  const double equity = account->equity.value_or(0.0);
  if (!std::isfinite(equity) || !(equity > 0.0)) throw platform::ValidationError("Equity invalide");
  const auto positions = read_positions(_terminal->positions_get(), AbsentPositions::fail);
  _unlisted_auto_orders.settle(positions, "", _clock->monotonic());

  // A position without a usable hard stop counts as unlimited risk: the whole equity.
  const auto cash_at_risk = [&](const std::string& symbol, double volume, double open, double stop) {
    // The negated tests also catch NaN, which a plain `<= 0.0` would let through.
    if (!(open > 0.0) || !(stop > 0.0) || same_level(open, stop)) return equity;
    try {
      return _one_lot_loss_cash(resolve_symbol(symbol), open, stop) * volume;
    } catch (const std::exception&) {
      // A symbol or loss that cannot be worked out counts as the whole equity, so a failure never
      // lowers the total.
      return equity;
    }
  };
  double at_risk = 0.0;
  for (const auto& position : positions) {
    const double volume = position.volume.value_or(0.0);
    // Skipped before the stop is looked at, or an empty row without a stop would add the whole
    // equity.
    if (!(volume > 0.0)) continue;
    at_risk +=
        cash_at_risk(position.symbol, volume, position.price_open.value_or(0.0), position.sl.value_or(0.0));
  }
  for (const auto& order : _unlisted_auto_orders.on_symbol("")) {
    at_risk += cash_at_risk(order.symbol, order.volume, order.entry, order.stop_loss);
  }
  return at_risk / equity * 100.0;
}

bool MT5Gateway::has_auto_position(const std::string& symbol) {
  return auto_position_count(symbol) > 0;
}

std::int64_t MT5Gateway::auto_position_count(const std::string& symbol, AbsentPositions absent) {
  // The resolved name serves the filter, the settling and the held orders alike, so all three
  // cover the same scope.
  const std::string name = symbol.empty() ? std::string() : resolve_symbol(symbol);
  const auto filter =
      name.empty() ? terminal::PositionFilter::all() : terminal::PositionFilter::of_symbol(name);
  const auto positions = read_positions(_terminal->positions_get(filter), absent);
  _unlisted_auto_orders.settle(positions, name, _clock->monotonic());
  const auto listed =
      std::count_if(positions.begin(), positions.end(),
                    [](const terminal::Position& position) { return position.magic == AUTO_MAGIC; });
  return listed + static_cast<std::int64_t>(_unlisted_auto_orders.on_symbol(name).size());
}

// Unlike the automatic count, this takes every listed position whatever its magic.
std::int64_t MT5Gateway::total_position_count() {
  const auto positions = read_positions(_terminal->positions_get(), AbsentPositions::fail);
  _unlisted_auto_orders.settle(positions, "", _clock->monotonic());
  return static_cast<std::int64_t>(positions.size() + _unlisted_auto_orders.on_symbol("").size());
}

std::vector<std::string> MT5Gateway::auto_position_symbols(AbsentPositions absent) {
  std::vector<std::string> symbols;
  const auto positions = read_positions(_terminal->positions_get(), absent);
  _unlisted_auto_orders.settle(positions, "", _clock->monotonic());
  for (const auto& position : positions) {
    if (position.magic == AUTO_MAGIC) add_once(symbols, position.symbol);
  }
  for (const auto& order : _unlisted_auto_orders.on_symbol("")) add_once(symbols, order.symbol);
  return symbols;
}

std::vector<std::string> MT5Gateway::auto_position_sides(const std::string& symbol) {
  std::vector<std::string> sides;
  const std::string name = resolve_symbol(symbol);
  const auto positions = _terminal->positions_get(terminal::PositionFilter::of_symbol(name));
  // Without an answer the result is empty and the held orders are left unsettled.
  if (!positions) return sides;
  _unlisted_auto_orders.settle(*positions, name, _clock->monotonic());
  for (const auto& position : *positions) {
    if (position.magic != AUTO_MAGIC) continue;
    if (position.type == terminal::POSITION_TYPE_BUY) add_once(sides, "BUY");
    if (position.type == terminal::POSITION_TYPE_SELL) add_once(sides, "SELL");
  }
  for (const auto& order : _unlisted_auto_orders.on_symbol(name)) add_once(sides, order.side);
  return sides;
}

}  // namespace kelvoran_trading::gateway
