// `InvalidationResult`: how strongly the market contradicts a trade's thesis, by which opposite
// signals, and what to do about it (hold, reduce or close). An immutable, validated value; safe to
// copy between threads.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/clock.hpp"

namespace kelvoran_trading::management {

class InvalidationResult {
 public:
  // Fails with platform::ValidationError "Gravite d'invalidation inconnue", "Action d'invalidation
  // inconnue" or "Le nombre de signaux ne peut pas etre negatif". Repeated signals are dropped,
  // keeping each first occurrence in place.
  InvalidationResult(bool invalidated, std::string severity, std::string reason, int opposite_signals_count,
                     std::string recommended_action, std::vector<std::string> signals,
                     platform::UtcTime detected_at);

  bool invalidated() const { return invalidated_; }
  const std::string& severity() const { return severity_; }
  const std::string& reason() const { return reason_; }
  int opposite_signals_count() const { return opposite_signals_count_; }
  const std::string& recommended_action() const { return recommended_action_; }
  const std::vector<std::string>& signals() const { return signals_; }
  platform::UtcTime detected_at() const { return detected_at_; }
  // "FAIBLE", "MOYENNE" or "FORTE".
  std::string severity_fr() const;

  // The seven fields in order; "detected_at" as a time text.
  nlohmann::ordered_json to_dict() const;
  // Every key is a field name, else it fails with "Champ d'invalidation inconnu: {key}"; missing
  // "signals" is empty, missing "detected_at" the current time.
  static InvalidationResult from_dict(const nlohmann::json& data, const platform::Clock& clock);

  bool operator==(const InvalidationResult&) const = default;

 private:
  bool invalidated_;
  std::string severity_;
  std::string reason_;
  int opposite_signals_count_;
  std::string recommended_action_;
  std::vector<std::string> signals_;
  platform::UtcTime detected_at_;
};

// Distinct texts in first-seen order.
std::vector<std::string> distinct_in_order(const std::vector<std::string>& texts);

}  // namespace kelvoran_trading::management
