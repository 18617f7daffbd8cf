/*
 * Turns loose values or a JSON object into one checked invalidation verdict, and writes it back as
 * JSON. Each public way of building a result ends in the constructor that takes the grouped
 * fields, which removes repeated signals and then checks severity, action and count. Reading JSON
 * first vets the keys, then fills the fields and hands them to that same constructor.
 */
#include "management/invalidation_result.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "management/constants.hpp"
#include "management/field_json.hpp"
#include "platform/errors.hpp"

namespace kelvoran_trading::management {

namespace {

using platform::ValidationError;

bool is_one_of(const std::string& value, std::initializer_list<std::string_view> allowed) {
  return std::find(allowed.begin(), allowed.end(), value) != allowed.end();
}

}  // namespace

// `insert` reports true just for a text not met before, so {"A", "B", "A"} gives {"A", "B"};
// sorting instead would lose the order.
std::vector<std::string> distinct_in_order(const std::vector<std::string>& texts) {
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  for (const auto& text : texts)
    if (seen.insert(text).second) out.push_back(text);
  return out;
}

InvalidationResult::InvalidationResult(bool invalidated, std::string severity, std::string reason,
                                       int opposite_signals_count, std::string recommended_action,
                                       std::vector<std::string> signals, platform::UtcTime detected_at)
    : InvalidationResult(InvalidationFields{invalidated, std::move(severity), std::move(reason),
                                            opposite_signals_count, std::move(recommended_action),
                                            std::move(signals), detected_at}) {}

InvalidationResult::InvalidationResult(InvalidationFields fields) : fields_(std::move(fields)) {
  // The count is not recomputed here: three signals with one repeat and a count of 3 leave two
  // signals and still 3.
  fields_.signals = distinct_in_order(fields_.signals);
  if (!is_one_of(fields_.severity, {SEVERITY_LOW, SEVERITY_MEDIUM, SEVERITY_HIGH}))
    throw ValidationError("Gravite d'invalidation inconnue");
  if (!is_one_of(fields_.recommended_action, {ACTION_HOLD, ACTION_REDUCE, ACTION_CLOSE}))
    throw ValidationError("Action d'invalidation inconnue");
  if (fields_.opposite_signals_count < 0) throw ValidationError("Le nombre de signaux ne peut pas etre negatif");
}

std::string InvalidationResult::severity_fr() const {
  // The constructor admits three severities, so the final return stands for LOW; a new severity
  // would need its own branch.
  if (fields_.severity == SEVERITY_HIGH) return "FORTE";
  if (fields_.severity == SEVERITY_MEDIUM) return "MOYENNE";
  return "FAIBLE";
}

nlohmann::ordered_json InvalidationResult::to_dict() const { return record_fields::write_object(fields_); }

// Every key is checked before any is required, and every required one before any value is read.
InvalidationResult InvalidationResult::from_dict(const nlohmann::json& data, const platform::Clock& clock) {
  if (!data.is_object()) throw ValidationError("Resultat d'invalidation invalide");
  if (const auto unknown = record_fields::unknown_key<InvalidationFields>(data))
    throw ValidationError("Champ d'invalidation inconnu: " + *unknown);
  record_fields::require_present<InvalidationFields>(data);
  InvalidationFields fields;
  // Set before the read, so that a "detected_at" in the data replaces it; set afterwards, it would
  // overwrite the recorded time.
  fields.detected_at = clock.utc_now();
  record_fields::read_in_object_order(data, fields, {&clock});
  return InvalidationResult(std::move(fields));
}

}  // namespace kelvoran_trading::management
