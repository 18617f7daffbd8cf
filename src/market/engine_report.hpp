// The decision report shown to the user and its French text rendering. Both the systematic
// strategy (through `report_from_plan`, plan_report.hpp) and the rule-based engine fill it.
// A plain value; pure functions.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace kelvoran_trading::market {

struct EngineReport {
  std::string symbol;
  std::string direction;  // "BUY", "SELL" or "ATTENDRE"
  int confidence = 0;
  std::optional<double> entry;
  std::optional<std::pair<double, double>> zone;  // (low, high)
  std::optional<double> stop_loss;
  std::vector<double> take_profits;  // nearest first; the text shows three
  double ratio = 0.0;
  std::string duration;  // "Scalping" or "Intraday"
  std::vector<std::string> details;

  // The text block: prices with five decimals ("--" when absent), ratio with one decimal, one
  // "* " bullet per detail; lines joined by "\n" without a final line feed.
  std::string format() const;

  bool operator==(const EngineReport&) const = default;
};

// The report's fields as a JSON object, in field order, under the field names: absent prices and zone
// are null, the zone is a [low, high] array.
void to_json(nlohmann::ordered_json& json, const EngineReport& report);

}  // namespace kelvoran_trading::market
