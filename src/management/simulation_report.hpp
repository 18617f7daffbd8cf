// Early-exit simulation results and their aggregate report: what the broker really booked for a
// closed position against what the simulated early exit would have booked. Plain values, no locks.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "management/value_rules.hpp"

namespace kelvoran_trading::management {

struct SimulationTradeResult {
  PositionId position_id{};
  double actual_result = 0.0;     // account currency, what the broker booked
  double simulated_result = 0.0;  // what the early exit would have booked
  std::string actual_exit_reason{};
  std::string simulated_exit_reason = "EARLY_EXIT";
  bool initial_stop_avoided = false;
  bool too_early = false;

  double amount_saved() const { return simulated_result - actual_result; }

  // The seven fields in order, then "amount_saved".
  nlohmann::ordered_json to_dict() const;
  // Reads only the seven field names ("amount_saved" is recomputed). A missing "position_id",
  // "actual_result" or "simulated_result" fails with platform::ValidationError "{name} invalide".
  static SimulationTradeResult from_dict(const nlohmann::json& data);

  bool operator==(const SimulationTradeResult&) const = default;
};

struct SimulationReport {
  std::vector<SimulationTradeResult> trades;
  double actual_result = 0.0;
  double simulated_result = 0.0;
  double amount_saved = 0.0;
  int hard_stops_avoided = 0;
  int early_exits_too_soon = 0;

  double total_impact() const { return amount_saved; }
  double potential_savings() const { return amount_saved; }
  int stops_avoided() const { return hard_stops_avoided; }

  // "trades", "actual_result", "simulated_result", "amount_saved", "hard_stops_avoided",
  // "early_exits_too_soon", "total_impact".
  nlohmann::ordered_json to_dict() const;

  bool operator==(const SimulationReport&) const = default;
};

// Sums and counts over the results, kept in their order (duplicates included).
SimulationReport build_simulation_report(std::vector<SimulationTradeResult> results);
// The same over a JSON array whose items are result objects (read with `from_dict`).
SimulationReport build_simulation_report(const nlohmann::json& results);

inline SimulationReport generate_simulation_report(std::vector<SimulationTradeResult> results) {
  return build_simulation_report(std::move(results));
}
inline SimulationReport generate_simulation_report(const nlohmann::json& results) {
  return build_simulation_report(results);
}

}  // namespace kelvoran_trading::management
