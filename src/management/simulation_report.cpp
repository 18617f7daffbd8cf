/*
 * Converts simulation results to and from JSON and folds a list of them into one report of totals.
 * JSON input is read item by item through from_dict and then joins the typed path, so both share
 * the same sums.
 */
#include "management/simulation_report.hpp"

#include <nlohmann/json.hpp>

#include "management/field_json.hpp"
#include "platform/errors.hpp"

namespace kelvoran_trading::management {

nlohmann::ordered_json SimulationTradeResult::to_dict() const { return record_fields::write_object(*this); }

// Field after field: the first one missing or unreadable decides the message.
SimulationTradeResult SimulationTradeResult::from_dict(const nlohmann::json& data) {
  if (!data.is_object()) throw platform::ValidationError("Resultat de simulation invalide");
  SimulationTradeResult result;
  record_fields::read_in_field_order(data, result, {});
  return result;
}

nlohmann::ordered_json SimulationReport::to_dict() const { return record_fields::write_object(*this); }

SimulationReport build_simulation_report(std::vector<SimulationTradeResult> results) {
  SimulationReport report;
  for (const auto& result : results) {
    report.actual_result += result.actual_result;
    report.simulated_result += result.simulated_result;
    if (result.initial_stop_avoided) ++report.hard_stops_avoided;
    if (result.too_early) ++report.early_exits_too_soon;
  }
  // Actual results of -50 and 30 with simulated ones of -20 and 10 total -20 and -10, so 10 is
  // saved.
  report.amount_saved = report.simulated_result - report.actual_result;
  // Moved only after the loop has finished reading the results.
  report.trades = std::move(results);
  return report;
}

// Input that is not an array gives an empty report with zero totals, while one bad item throws and
// gives no report.
SimulationReport build_simulation_report(const nlohmann::json& results) {
  std::vector<SimulationTradeResult> items;
  if (results.is_array())
    for (const auto& item : results) items.push_back(SimulationTradeResult::from_dict(item));
  return build_simulation_report(std::move(items));
}

}  // namespace kelvoran_trading::management
