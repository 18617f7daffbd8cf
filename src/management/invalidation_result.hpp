// `InvalidationResult`: how strongly the market contradicts a trade's thesis, by which opposite
// signals, and what to do about it (hold, reduce or close). An immutable, validated value; safe to
// copy between threads.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/clock.hpp"

namespace kelvoran_trading::management {

// The seven fields in their contract order.
struct InvalidationFields {
  bool invalidated = false;
  std::string severity{};
  std::string reason{};
  int opposite_signals_count = 0;
  std::string recommended_action{};
  std::vector<std::string> signals{};
  platform::UtcTime detected_at{};

  bool operator==(const InvalidationFields&) const = default;
};

class InvalidationResult {
 public:
  // Fails with platform::ValidationError "Gravite d'invalidation inconnue", "Action d'invalidation
  // inconnue" or "Le nombre de signaux ne peut pas etre negatif". Repeated signals are dropped,
  // keeping each first occurrence in place.
  InvalidationResult(bool invalidated, std::string severity, std::string reason, int opposite_signals_count,
                     std::string recommended_action, std::vector<std::string> signals,
                     platform::UtcTime detected_at);
  // The same checks on fields given together.
  explicit InvalidationResult(InvalidationFields fields);

  const InvalidationFields& fields() const { return fields_; }
  bool invalidated() const { return fields_.invalidated; }
  const std::string& severity() const { return fields_.severity; }
  const std::string& reason() const { return fields_.reason; }
  int opposite_signals_count() const { return fields_.opposite_signals_count; }
  const std::string& recommended_action() const { return fields_.recommended_action; }
  const std::vector<std::string>& signals() const { return fields_.signals; }
  platform::UtcTime detected_at() const { return fields_.detected_at; }
  // "FAIBLE", "MOYENNE" or "FORTE".
  std::string severity_fr() const;

  // The seven fields in order; "detected_at" as a time text.
  nlohmann::ordered_json to_dict() const;
  // Every key is a field name, else it fails with "Champ d'invalidation inconnu: {key}"; missing
  // "signals" is empty, missing "detected_at" the current time.
  static InvalidationResult from_dict(const nlohmann::json& data, const platform::Clock& clock);

  bool operator==(const InvalidationResult&) const = default;

 private:
  InvalidationFields fields_;
};

// Distinct texts in first-seen order.
std::vector<std::string> distinct_in_order(const std::vector<std::string>& texts);

}  // namespace kelvoran_trading::management
