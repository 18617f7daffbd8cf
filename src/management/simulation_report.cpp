/*
 * Turns early-exit simulation results into JSON and back, and sums them into one report. JSON rows
 * pass through `from_dict`, which refuses a result without its identifier or its two amounts. The
 * accepted results go to the vector overload of `build_simulation_report`, where the totals and
 * counts are made. Nothing is shared between calls.
 */
#include "management/simulation_report.hpp"

#include <cmath>

#include <nlohmann/json.hpp>

#include "platform/errors.hpp"

namespace kelvoran_trading::management {

namespace {

// The fallback covers an absent key only. A key that is present but unreadable as a number, or
// NaN, fails even when a fallback is given; with `std::nullopt` the field is mandatory.
double number_field(const nlohmann::json& data, const char* name, std::optional<double> fallback) {
  const auto found = data.find(name);
  if (found == data.end()) {
    if (fallback) return *fallback;
    throw platform::ValidationError(std::string(name) + " invalide");
  }
  const auto number = json_number(*found);
  if (!number || std::isnan(*number)) throw platform::ValidationError(std::string(name) + " invalide");
  return *number;
}

}  // namespace

nlohmann::ordered_json SimulationTradeResult::to_dict() const {
  nlohmann::ordered_json out;
  out["position_id"] = position_id_json(position_id);
  out["actual_result"] = actual_result;
  out["simulated_result"] = simulated_result;
  out["actual_exit_reason"] = actual_exit_reason;
  out["simulated_exit_reason"] = simulated_exit_reason;
  out["initial_stop_avoided"] = initial_stop_avoided;
  out["too_early"] = too_early;
  out["amount_saved"] = amount_saved();
  return out;
}

SimulationTradeResult SimulationTradeResult::from_dict(const nlohmann::json& data) {
  if (!data.is_object()) throw platform::ValidationError("Resultat de simulation invalide");
  // Tested before the lookup below because `operator[]` on a const JSON object needs the key to
  // exist.
  if (!data.contains("position_id")) throw platform::ValidationError("position_id invalide");
  SimulationTradeResult result;
  result.position_id = position_id_from_json(data["position_id"]);
  result.actual_result = number_field(data, "actual_result", std::nullopt);
  result.simulated_result = number_field(data, "simulated_result", std::nullopt);
  // From here on, an absent key leaves the member's default: without "simulated_exit_reason" the
  // result keeps "EARLY_EXIT", and the two flags stay false.
  if (const auto found = data.find("actual_exit_reason"); found != data.end())
    result.actual_exit_reason = json_text(*found);
  if (const auto found = data.find("simulated_exit_reason"); found != data.end())
    result.simulated_exit_reason = json_text(*found);
  if (const auto found = data.find("initial_stop_avoided"); found != data.end())
    result.initial_stop_avoided = json_truthy(*found);
  if (const auto found = data.find("too_early"); found != data.end()) result.too_early = json_truthy(*found);
  return result;
}

nlohmann::ordered_json SimulationReport::to_dict() const {
  nlohmann::ordered_json out;
  // Set to an array before the loop, so that a report without trades still writes "trades" as []
  // instead of lacking the key.
  out["trades"] = nlohmann::ordered_json::array();
  for (const auto& trade : trades) out["trades"].push_back(trade.to_dict());
  out["actual_result"] = actual_result;
  out["simulated_result"] = simulated_result;
  out["amount_saved"] = amount_saved;
  out["hard_stops_avoided"] = hard_stops_avoided;
  out["early_exits_too_soon"] = early_exits_too_soon;
  out["total_impact"] = total_impact();
  return out;
}

SimulationReport build_simulation_report(std::vector<SimulationTradeResult> results) {
  SimulationReport report;
  for (const auto& result : results) {
    report.actual_result += result.actual_result;
    report.simulated_result += result.simulated_result;
    if (result.initial_stop_avoided) ++report.hard_stops_avoided;
    if (result.too_early) ++report.early_exits_too_soon;
  }
  // Taken from the finished totals. Results of -50 and 30 against simulated -20 and 10 give totals
  // of -20 and -10, so 10 is saved; a negative figure means the early exits would have booked
  // less.
  report.amount_saved = report.simulated_result - report.actual_result;
  // The move comes last because the loop above still reads `results`.
  report.trades = std::move(results);
  return report;
}

SimulationReport build_simulation_report(const nlohmann::json& results) {
  std::vector<SimulationTradeResult> items;
  // Anything but an array yields an empty report with zero totals, whereas one invalid item throws
  // and no report is built.
  if (results.is_array())
    for (const auto& item : results) items.push_back(SimulationTradeResult::from_dict(item));
  return build_simulation_report(std::move(items));
}

}  // namespace kelvoran_trading::management
