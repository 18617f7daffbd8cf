#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "gateway/mt5_gateway/mt5_gateway.hpp"
#include "platform/errors.hpp"

namespace kelvoran_trading::gateway {
namespace {

constexpr double kSameLevelTolerance = 1e-9;

bool same_level(double left, double right) {
  return std::abs(left - right) <= kSameLevelTolerance * std::max(std::abs(left), std::abs(right));
}

// The open positions, or none on an absent answer when the caller counts that way.
std::vector<terminal::Position> read_positions(std::optional<std::vector<terminal::Position>> positions,
                                               AbsentPositions absent) {
  if (positions) return std::move(*positions);
  if (absent == AbsentPositions::fail) throw platform::ValidationError("Positions MT5 indisponibles");
  return {};
}

void add_once(std::vector<std::string>& values, std::string value) {
  if (std::find(values.begin(), values.end(), value) == values.end())
    values.push_back(std::move(value));
}

}  // namespace

double MT5Gateway::aggregate_open_risk_percent() {
  const auto account = _terminal->account_info();
  if (!account) throw platform::ValidationError("Compte MT5 indisponible");
  const double equity = account->equity.value_or(0.0);
  if (!std::isfinite(equity) || !(equity > 0.0)) throw platform::ValidationError("Equity invalide");
  const auto positions = read_positions(_terminal->positions_get(), AbsentPositions::fail);

  double at_risk = 0.0;
  for (const auto& position : positions) {
    const double volume = position.volume.value_or(0.0);
    if (!(volume > 0.0)) continue;
    const double open = position.price_open.value_or(0.0);
    const double stop = position.sl.value_or(0.0);
    // A position without a usable hard stop counts as unlimited risk: the whole equity.
    if (!(open > 0.0) || !(stop > 0.0) || same_level(open, stop)) {
      at_risk += equity;
      continue;
    }
    try {
      at_risk += _one_lot_loss_cash(resolve_symbol(position.symbol), open, stop) * volume;
    } catch (const std::exception&) {
      at_risk += equity;
    }
  }
  return at_risk / equity * 100.0;
}

bool MT5Gateway::has_auto_position(const std::string& symbol) {
  return auto_position_count(symbol) > 0;
}

std::int64_t MT5Gateway::auto_position_count(const std::string& symbol, AbsentPositions absent) {
  const auto filter = symbol.empty() ? terminal::PositionFilter::all()
                                     : terminal::PositionFilter::of_symbol(resolve_symbol(symbol));
  const auto positions = read_positions(_terminal->positions_get(filter), absent);
  return std::count_if(positions.begin(), positions.end(),
                       [](const terminal::Position& position) { return position.magic == AUTO_MAGIC; });
}

std::int64_t MT5Gateway::total_position_count() {
  return static_cast<std::int64_t>(read_positions(_terminal->positions_get(), AbsentPositions::fail).size());
}

std::vector<std::string> MT5Gateway::auto_position_symbols(AbsentPositions absent) {
  std::vector<std::string> symbols;
  for (const auto& position : read_positions(_terminal->positions_get(), absent)) {
    if (position.magic == AUTO_MAGIC) add_once(symbols, position.symbol);
  }
  return symbols;
}

std::vector<std::string> MT5Gateway::auto_position_sides(const std::string& symbol) {
  std::vector<std::string> sides;
  const auto positions =
      _terminal->positions_get(terminal::PositionFilter::of_symbol(resolve_symbol(symbol)));
  if (!positions) return sides;
  for (const auto& position : *positions) {
    if (position.magic != AUTO_MAGIC) continue;
    if (position.type == terminal::POSITION_TYPE_BUY) add_once(sides, "BUY");
    if (position.type == terminal::POSITION_TYPE_SELL) add_once(sides, "SELL");
  }
  return sides;
}

}  // namespace kelvoran_trading::gateway
