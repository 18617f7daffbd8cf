/*
 * Holds the verdict on a trade and converts it to and from JSON. `from_dict` checks the keys and
 * converts the values, then goes through the constructor, so loaded and computed results meet the
 * same rules on severity, action and count. `to_dict` writes the same key names that `from_dict`
 * accepts.
 */
#include "management/invalidation_result.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "management/constants.hpp"
#include "management/value_rules.hpp"
#include "platform/errors.hpp"

namespace kelvoran_trading::management {

namespace {

using platform::ValidationError;

// Exact comparison: "high" does not match "HIGH".
bool is_one_of(const std::string& value, std::initializer_list<std::string_view> allowed) {
  return std::find(allowed.begin(), allowed.end(), value) != allowed.end();
}

// The fraction is cut toward zero, so 2.9 gives 2. NaN and infinity are refused first because
// converting them to int is undefined.
int whole_number(const nlohmann::json& value, const char* name) {
  const auto number = json_number(value);
  if (!number || !std::isfinite(*number)) throw ValidationError(std::string(name) + " invalide");
  return static_cast<int>(*number);
}

}  // namespace

std::vector<std::string> distinct_in_order(const std::vector<std::string>& texts) {
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  // `insert` reports whether the text was new; the vector keeps the order that the set does not.
  // A, B, A gives A, B.
  for (const auto& text : texts)
    if (seen.insert(text).second) out.push_back(text);
  return out;
}

InvalidationResult::InvalidationResult(bool invalidated, std::string severity, std::string reason,
                                       int opposite_signals_count, std::string recommended_action,
                                       std::vector<std::string> signals, platform::UtcTime detected_at)
    : invalidated_(invalidated),
      severity_(std::move(severity)),
      reason_(std::move(reason)),
      opposite_signals_count_(opposite_signals_count),
      recommended_action_(std::move(recommended_action)),
      signals_(distinct_in_order(signals)),
      detected_at_(detected_at) {
  // The checks read the members because the parameters have been moved from by now.
  if (!is_one_of(severity_, {SEVERITY_LOW, SEVERITY_MEDIUM, SEVERITY_HIGH}))
    throw ValidationError("Gravite d'invalidation inconnue");
  if (!is_one_of(recommended_action_, {ACTION_HOLD, ACTION_REDUCE, ACTION_CLOSE}))
    throw ValidationError("Action d'invalidation inconnue");
  // Zero is valid. The count is kept as given and is not compared with the number of distinct
  // signals.
  if (opposite_signals_count_ < 0) throw ValidationError("Le nombre de signaux ne peut pas etre negatif");
}

std::string InvalidationResult::severity_fr() const {
  if (severity_ == SEVERITY_HIGH) return "FORTE";
  if (severity_ == SEVERITY_MEDIUM) return "MOYENNE";
  // The constructor admits three severities, so what remains here is LOW.
  return "FAIBLE";
}

nlohmann::ordered_json InvalidationResult::to_dict() const {
  // ordered_json keeps insertion order, so the order of these assignments is the order of the
  // output.
  nlohmann::ordered_json out;
  out["invalidated"] = invalidated_;
  out["severity"] = severity_;
  out["reason"] = reason_;
  out["opposite_signals_count"] = opposite_signals_count_;
  out["recommended_action"] = recommended_action_;
  out["signals"] = signals_;
  out["detected_at"] = _iso(detected_at_);
  return out;
}

InvalidationResult InvalidationResult::from_dict(const nlohmann::json& data, const platform::Clock& clock) {
  if (!data.is_object()) throw ValidationError("Resultat d'invalidation invalide");
  // A field added to `to_dict` must be added here too, or its output would be refused when read
  // back.
  static const std::unordered_set<std::string> names = {"invalidated", "severity", "reason",
                                                        "opposite_signals_count", "recommended_action",
                                                        "signals", "detected_at"};
  // Runs before the search for missing keys, so an object with both problems reports the unknown
  // key.
  for (auto item = data.begin(); item != data.end(); ++item)
    if (!names.contains(item.key())) throw ValidationError("Champ d'invalidation inconnu: " + item.key());
  // Needed before the lookups below: on a const JSON object, `[]` with an absent key is undefined
  // behaviour.
  for (const char* required : {"invalidated", "severity", "reason", "opposite_signals_count", "recommended_action"})
    if (!data.contains(required)) throw ValidationError(std::string(required) + " invalide");
  std::vector<std::string> signals;
  // A value that is not an array counts as no signals instead of failing.
  if (const auto found = data.find("signals"); found != data.end() && found->is_array())
    for (const auto& signal : *found) signals.push_back(json_text(signal));
  const auto detected = data.find("detected_at");
  // Severity, action and the sign of the count are left to the constructor. An absent
  // "detected_at" goes to `_as_utc` as JSON null, together with the clock.
  return InvalidationResult(json_truthy(data["invalidated"]), json_text(data["severity"]), json_text(data["reason"]),
                            whole_number(data["opposite_signals_count"], "opposite_signals_count"),
                            json_text(data["recommended_action"]), std::move(signals),
                            _as_utc(detected == data.end() ? nlohmann::json() : *detected, clock));
}

}  // namespace kelvoran_trading::management
