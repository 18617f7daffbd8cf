/*
 * Builds trade scenarios that hold only checked values, and converts them to and from JSON. Fields
 * from a caller, from `from_dict` or from a change made through `replace` go through `validated`,
 * which normalises them, refuses bad ones and fills in the missing entry time, current stop and
 * invalidation level. The other methods lean on that: they dereference optional fields and divide
 * by the initial risk without testing again. A change to the checks must therefore keep what those
 * methods assume.
 */
#include "management/trade_scenario.hpp"

#include <cmath>

#include <nlohmann/json.hpp>

#include "platform/ascii.hpp"
#include "platform/errors.hpp"

namespace kelvoran_trading::management {

namespace {

using platform::ValidationError;

// The checks run in a fixed order: the first failure decides the message.
TradeScenarioFields validated(TradeScenarioFields fields, platform::UtcTime default_entry_time) {
  // Upper-cased before the comparison, so "buy" is accepted and stored as "BUY".
  fields.direction = platform::ascii_upper(fields.direction);
  const bool buy = fields.direction == "BUY";
  if (!buy && fields.direction != "SELL") throw ValidationError("La direction doit etre BUY ou SELL");
  if (platform::is_ascii_blank_text(position_id_text(fields.position_id)) ||
      platform::is_ascii_blank_text(fields.symbol))
    throw ValidationError("Identifiant de position et symbole obligatoires");
  // Entry and stop are dereferenced at once: the false argument marks them as mandatory, unlike
  // the optional prices checked further down.
  const double entry = *_finite(fields.entry_price, "prix d'entree", false);
  const double stop = *_finite(fields.initial_stop_loss, "Stop Loss initial", false);
  // Entry and stop must differ and lie on the right side of each other. With an entry at 100, a
  // BUY accepts a stop at 95 and refuses 105; a SELL does the reverse. This also keeps
  // `initial_risk` above zero, which `r_at` divides by.
  if (entry == stop) throw ValidationError("Le Stop Loss initial doit differer du prix d'entree");
  if (buy && stop >= entry) throw ValidationError("Le Stop Loss d'un BUY doit etre sous l'entree");
  if (!buy && stop <= entry) throw ValidationError("Le Stop Loss d'un SELL doit etre au-dessus de l'entree");
  // These calls are made for their check alone; the returned value is dropped and the field stays
  // as given.
  _finite(fields.take_profit, "take_profit");
  _finite(fields.last_significant_high, "last_significant_high");
  _finite(fields.last_significant_low, "last_significant_low");
  _finite(fields.protected_structure_level, "protected_structure_level");
  _finite(fields.invalidation_level, "invalidation_level");
  _finite(fields.support_level, "support_level");
  _finite(fields.resistance_level, "resistance_level");
  _finite(fields.current_stop_loss, "current_stop_loss");
  _finite(fields.volume, "volume");
  // An absent volume is allowed, but zero is not. The finite check comes first because a
  // comparison with NaN is false and would let it through here.
  if (fields.volume && *fields.volume <= 0) throw ValidationError("Le volume doit etre positif");
  if (fields.mfe < 0 || fields.mae < 0 || fields.mfe_r < 0 || fields.mae_r < 0)
    throw ValidationError("Les excursions ne peuvent pas etre negatives");
  for (auto* zone : {&fields.order_block, &fields.fair_value_gap}) {
    // A zone that is present is written back as exactly two prices, the shape `zone_of` indexes
    // without checking.
    if (const auto normalised = _zone(*zone)) *zone = std::vector<double>{normalised->first, normalised->second};
  }
  // Defaults are filled in only after the checks have passed. With a stop at 95 and neither level
  // given, both the current stop and the invalidation level become 95, so these fields are never
  // empty in a finished scenario.
  if (!fields.entered_at) fields.entered_at = default_entry_time;
  if (!fields.current_stop_loss) fields.current_stop_loss = stop;
  if (!fields.invalidation_level) fields.invalidation_level = stop;
  return fields;
}

// An empty value becomes an explicit null, so the key stays present in the output.
nlohmann::ordered_json optional_json(const std::optional<double>& value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

nlohmann::ordered_json zone_json(const std::optional<Zone>& zone) {
  if (!zone) return nullptr;
  return nlohmann::ordered_json::array({zone->first, zone->second});
}

// Needs either no zone or at least two prices, which `validated` ensures; a shorter vector would
// be read out of bounds.
std::optional<Zone> zone_of(const std::optional<std::vector<double>>& prices) {
  if (!prices) return std::nullopt;
  return Zone{(*prices)[0], (*prices)[1]};
}

// ---- Reading a JSON object ----------------------------------------------------------------------

double required_number(const nlohmann::json& value, const char* name) {
  const auto number = json_number(value);
  if (!number || std::isnan(*number)) throw ValidationError(std::string(name) + " invalide");
  return *number;
}

// Null counts as an empty list, while a single unreadable item fails the whole list under the
// field's name.
std::vector<double> number_list(const nlohmann::json& value, const char* name) {
  std::vector<double> out;
  if (value.is_null()) return out;
  if (!value.is_array()) throw ValidationError(std::string(name) + " invalide");
  for (const auto& item : value) out.push_back(required_number(item, name));
  return out;
}

std::optional<std::vector<double>> zone_prices(const nlohmann::json& value) {
  if (value.is_null()) return std::nullopt;
  std::vector<double> prices;
  if (value.is_array())
    for (const auto& item : value) {
      // An unreadable item is kept as NaN to hold its place. Dropping it would turn [1.1, "x",
      // 1.2] into what looks like a valid pair.
      const auto number = json_number(item);
      prices.push_back(number ? *number : std::nan(""));
    }
  return prices;  // a wrong count, or a non-array (empty here), fails in the zone check
}

// Only null takes the fallback. A key that is absent never gets here and keeps the default of
// `TradeScenarioFields`.
std::string text_or(const nlohmann::json& value, const std::string& fallback) {
  return value.is_null() ? fallback : json_text(value);
}

// Handles one key of the object per call. A key without a branch is ignored, so extra members do
// not make a scenario unreadable. A new field needs a branch here and a line in `to_dict`, or it
// is lost on the next reload.
void read_field(TradeScenarioFields& f, const std::string& key, const nlohmann::json& value,
                const platform::Clock& clock) {
  // A value that gives no number leaves the target empty instead of failing here. `validated` then
  // decides: an empty entry price or initial stop is refused, an empty current stop takes the
  // initial one, and an empty take profit simply stays absent.
  const auto optional_number = [&](std::optional<double>& target) { target = json_number(value); };
  if (key == "position_id") f.position_id = position_id_from_json(value);
  else if (key == "symbol") f.symbol = json_text(value);
  else if (key == "direction") f.direction = json_text(value);
  else if (key == "entry_price") optional_number(f.entry_price);
  else if (key == "initial_stop_loss") optional_number(f.initial_stop_loss);
  else if (key == "take_profit") optional_number(f.take_profit);
  else if (key == "take_profits") f.take_profits = number_list(value, "take_profits");
  else if (key == "entry_timeframe") f.entry_timeframe = text_or(value, "M1");
  else if (key == "structure_timeframe") f.structure_timeframe = text_or(value, "M5");
  else if (key == "entry_trend") f.entry_trend = text_or(value, "UNKNOWN");
  else if (key == "last_significant_high") optional_number(f.last_significant_high);
  else if (key == "last_significant_low") optional_number(f.last_significant_low);
  else if (key == "protected_structure_level") optional_number(f.protected_structure_level);
  else if (key == "invalidation_level") optional_number(f.invalidation_level);
  else if (key == "support_level") optional_number(f.support_level);
  else if (key == "resistance_level") optional_number(f.resistance_level);
  else if (key == "order_block") f.order_block = zone_prices(value);
  else if (key == "fair_value_gap") f.fair_value_gap = zone_prices(value);
  else if (key == "initial_confidence") f.initial_confidence = value.is_null() ? 0.0 : required_number(value, "initial_confidence");
  else if (key == "entry_reasons") {
    // Cleared first so that the stored reasons replace whatever the field held; null therefore
    // means no reasons, and any other non-array fails.
    f.entry_reasons.clear();
    if (value.is_array())
      for (const auto& reason : value) f.entry_reasons.push_back(json_text(reason));
    else if (!value.is_null())
      throw ValidationError("entry_reasons invalide");
  } else if (key == "entered_at") f.entered_at = _as_utc(value, clock);
  else if (key == "current_stop_loss") optional_number(f.current_stop_loss);
  else if (key == "volume") optional_number(f.volume);
  else if (key == "mfe") f.mfe = required_number(value, "mfe");
  else if (key == "mae") f.mae = required_number(value, "mae");
  else if (key == "mfe_r") f.mfe_r = required_number(value, "mfe_r");
  else if (key == "mae_r") f.mae_r = required_number(value, "mae_r");
  else if (key == "partial_close_done") f.partial_close_done = json_truthy(value);
  else if (key == "status") f.status = text_or(value, "OPEN");
  else if (key == "exit_reason") f.exit_reason = value.is_null() ? std::nullopt : std::optional(json_text(value));
  else if (key == "exited_at") {
    // Both null and an empty text mean the position has not been exited. The type is tested before
    // `get_ref`, which throws when the value is not a string.
    const bool empty = value.is_null() || (value.is_string() && value.get_ref<const std::string&>().empty());
    f.exited_at = empty ? std::nullopt : std::optional(_as_utc(value, clock));
  } else if (key == "schema_version") f.schema_version = static_cast<int>(required_number(value, "schema_version"));
}

}  // namespace

TradeScenario::TradeScenario(TradeScenarioFields fields, const platform::Clock& clock) {
  // Read before `fields` is moved on the next line. The clock is asked only when no entry time was
  // given.
  const platform::UtcTime entry_time = fields.entered_at ? *fields.entered_at : clock.utc_now();
  fields_ = validated(std::move(fields), entry_time);
}

// Works on a copy, so if `change` or a check throws, this scenario is untouched. The existing
// entry time serves as the default, which is why no clock is needed: a change that clears
// "entered_at" gets the old time back. Likewise, clearing the current stop returns it to the
// initial one.
TradeScenario TradeScenario::replace(const std::function<void(TradeScenarioFields&)>& change) const {
  TradeScenarioFields copy = fields_;
  change(copy);
  return TradeScenario(validated(std::move(copy), *fields_.entered_at));
}

std::optional<Zone> TradeScenario::order_block() const { return zone_of(fields_.order_block); }
std::optional<Zone> TradeScenario::fair_value_gap() const { return zone_of(fields_.fair_value_gap); }

// Measured from the initial stop, not the current one, so the R scale stays fixed when the stop is
// moved.
double TradeScenario::initial_risk() const { return std::abs(entry_price() - initial_stop_loss()); }

// Gain or loss at `price` in multiples of the initial risk, positive when the price moved in the
// trade's favour. A BUY from 100 with its stop at 95 gives 10 / 5 = 2 at 110; a SELL from 100 with
// its stop at 105 gives -10 / 5 = -2 there.
double TradeScenario::r_at(double price) const {
  const double move = is_buy() ? price - entry_price() : entry_price() - price;
  return move / initial_risk();
}

nlohmann::ordered_json TradeScenario::to_dict() const {
  const TradeScenarioFields& f = fields_;
  nlohmann::ordered_json out;
  out["position_id"] = position_id_json(f.position_id);
  out["symbol"] = f.symbol;
  out["direction"] = f.direction;
  // Dereferenced without a test, as are the initial stop and the entry time below, because
  // `validated` leaves none of them empty.
  out["entry_price"] = *f.entry_price;
  out["initial_stop_loss"] = *f.initial_stop_loss;
  out["take_profit"] = optional_json(f.take_profit);
  out["take_profits"] = f.take_profits;
  out["entry_timeframe"] = f.entry_timeframe;
  out["structure_timeframe"] = f.structure_timeframe;
  out["entry_trend"] = f.entry_trend;
  out["last_significant_high"] = optional_json(f.last_significant_high);
  out["last_significant_low"] = optional_json(f.last_significant_low);
  out["protected_structure_level"] = optional_json(f.protected_structure_level);
  out["invalidation_level"] = optional_json(f.invalidation_level);
  out["support_level"] = optional_json(f.support_level);
  out["resistance_level"] = optional_json(f.resistance_level);
  out["order_block"] = zone_json(order_block());
  out["fair_value_gap"] = zone_json(fair_value_gap());
  out["initial_confidence"] = f.initial_confidence;
  out["entry_reasons"] = f.entry_reasons;
  out["entered_at"] = _iso(*f.entered_at);
  out["current_stop_loss"] = optional_json(f.current_stop_loss);
  out["volume"] = optional_json(f.volume);
  out["mfe"] = f.mfe;
  out["mae"] = f.mae;
  out["mfe_r"] = f.mfe_r;
  out["mae_r"] = f.mae_r;
  out["partial_close_done"] = f.partial_close_done;
  out["status"] = f.status;
  out["exit_reason"] = f.exit_reason ? nlohmann::ordered_json(*f.exit_reason) : nlohmann::ordered_json(nullptr);
  out["exited_at"] = f.exited_at ? nlohmann::ordered_json(_iso(*f.exited_at)) : nlohmann::ordered_json(nullptr);
  out["schema_version"] = f.schema_version;
  return out;
}

TradeScenario TradeScenario::from_dict(const nlohmann::json& data, const platform::Clock& clock) {
  if (!data.is_object()) throw ValidationError("Scenario invalide");
  TradeScenarioFields fields;
  // `nlohmann::json` iterates its keys in sorted order, not in file order, so with several
  // unreadable fields the first in that order decides the message. Rules that span fields, such as
  // the stop's side, wait for the constructor, once all keys are in; it also catches mandatory
  // fields that were absent.
  for (auto item = data.begin(); item != data.end(); ++item) read_field(fields, item.key(), item.value(), clock);
  return TradeScenario(std::move(fields), clock);
}

}  // namespace kelvoran_trading::management
