/*
 * Checks and completes the fields of a trade scenario, then answers questions derived from them.
 * Construction, from_dict and replace pass through the same validation, which upper-cases the
 * direction, puts the stop on the losing side of the entry and fills in missing defaults. The
 * accessors lean on that work: they index zones and divide by the initial risk without checking
 * again.
 */
#include "management/trade_scenario.hpp"

#include <cmath>

#include <nlohmann/json.hpp>

#include "management/field_json.hpp"
#include "platform/ascii.hpp"
#include "platform/errors.hpp"

namespace kelvoran_trading::management {

namespace {

using internal::_finite;
using internal::_zone;
using platform::ValidationError;

// The checks run in a fixed order: the first failure decides the message.
TradeScenarioFields validated(TradeScenarioFields fields, platform::UtcTime default_entry_time) {
  fields.direction = platform::ascii_upper(fields.direction);
  const bool buy = fields.direction == "BUY";
  if (!buy && fields.direction != "SELL") throw ValidationError("La direction doit etre BUY ou SELL");
  if (platform::is_ascii_blank_text(position_id_text(fields.position_id)) ||
      platform::is_ascii_blank_text(fields.symbol))
    throw ValidationError("Identifiant de position et symbole obligatoires");
  // Dereferenced at once, so this relies on _finite not returning an empty value when its last
  // argument is false.
  const double entry = *_finite(fields.entry_price, "prix d'entree", false);
  const double stop = *_finite(fields.initial_stop_loss, "Stop Loss initial", false);
  // Equal prices get their own message here, and would make initial_risk zero, the divisor in
  // r_at. For a BUY at 100, a stop of 95 passes and 105 fails below.
  if (entry == stop) throw ValidationError("Le Stop Loss initial doit differer du prix d'entree");
  if (buy && stop >= entry) throw ValidationError("Le Stop Loss d'un BUY doit etre sous l'entree");
  if (!buy && stop <= entry) throw ValidationError("Le Stop Loss d'un SELL doit etre au-dessus de l'entree");
  // These calls serve only for their check; the returned values are dropped.
  _finite(fields.take_profit, "take_profit");
  _finite(fields.last_significant_high, "last_significant_high");
  _finite(fields.last_significant_low, "last_significant_low");
  _finite(fields.protected_structure_level, "protected_structure_level");
  _finite(fields.invalidation_level, "invalidation_level");
  _finite(fields.support_level, "support_level");
  _finite(fields.resistance_level, "resistance_level");
  _finite(fields.current_stop_loss, "current_stop_loss");
  _finite(fields.volume, "volume");
  if (fields.volume && *fields.volume <= 0) throw ValidationError("Le volume doit etre positif");
  if (fields.mfe < 0 || fields.mae < 0 || fields.mfe_r < 0 || fields.mae_r < 0)
    throw ValidationError("Les excursions ne peuvent pas etre negatives");
  for (auto* zone : {&fields.order_block, &fields.fair_value_gap}) {
    if (const auto normalised = _zone(*zone)) *zone = std::vector<double>{normalised->first, normalised->second};
  }
  // Defaults come after the checks, so the stop copied here has already passed them.
  if (!fields.entered_at) fields.entered_at = default_entry_time;
  if (!fields.current_stop_loss) fields.current_stop_loss = stop;
  if (!fields.invalidation_level) fields.invalidation_level = stop;
  return fields;
}

// Indexing without a size check works because validated rewrites a present zone as its two prices.
std::optional<Zone> zone_of(const std::optional<std::vector<double>>& prices) {
  if (!prices) return std::nullopt;
  return Zone{(*prices)[0], (*prices)[1]};
}

}  // namespace

// The entry time is taken before fields is moved away, and the clock is read only when none was
// given.
TradeScenario::TradeScenario(TradeScenarioFields fields, const platform::Clock& clock) {
  const platform::UtcTime entry_time = fields.entered_at ? *fields.entered_at : clock.utc_now();
  fields_ = validated(std::move(fields), entry_time);
}

// The change works on a copy, so a rejected one leaves this scenario as it was. Clearing
// entered_at in it restores the present entry time, and clearing current_stop_loss falls back to
// the initial stop.
TradeScenario TradeScenario::replace(const std::function<void(TradeScenarioFields&)>& change) const {
  TradeScenarioFields copy = fields_;
  change(copy);
  return TradeScenario(validated(std::move(copy), *fields_.entered_at));
}

std::optional<Zone> TradeScenario::order_block() const { return zone_of(fields_.order_block); }
std::optional<Zone> TradeScenario::fair_value_gap() const { return zone_of(fields_.fair_value_gap); }

double TradeScenario::initial_risk() const { return std::abs(entry_price() - initial_stop_loss()); }

// Entry 100 with a stop 5 away: a price of 110 gives 2 for a BUY and -2 for a SELL.
double TradeScenario::r_at(double price) const {
  const double move = is_buy() ? price - entry_price() : entry_price() - price;
  return move / initial_risk();
}

nlohmann::ordered_json TradeScenario::to_dict() const { return record_fields::write_object(fields_); }

TradeScenario TradeScenario::from_dict(const nlohmann::json& data, const platform::Clock& clock) {
  if (!data.is_object()) throw ValidationError("Scenario invalide");
  TradeScenarioFields fields;
  record_fields::read_in_object_order(data, fields, {&clock});
  return TradeScenario(std::move(fields), clock);
}

}  // namespace kelvoran_trading::management
