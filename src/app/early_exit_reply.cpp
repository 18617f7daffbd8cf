// simulation_report: the early-exit simulation's results as the page shows them. The gateway's
// report is read as loose JSON: a missing or null figure counts as 0, missing trades as none.
#include <algorithm>
#include <exception>
#include <stdexcept>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "app/terminal_gateway.hpp"
#include "app/trading_api.hpp"
#include "gateway/mt5_gateway/mt5_gateway.hpp"

namespace kelvoran_trading::app {

namespace {

// A value of another type, such as text, makes get throw, and simulation_report turns that into a
// failed reply. On a report that is not an object, find matches nothing, so the figure is 0.
double figure(const nlohmann::ordered_json& report, const char* key) {
  const auto found = report.find(key);
  return found == report.end() || found->is_null() ? 0.0 : found->get<double>();
}

// A fractional number is cut to its whole part: 2.7 counts as 2.
std::int64_t count(const nlohmann::ordered_json& report, const char* key) {
  const auto found = report.find(key);
  return found == report.end() || found->is_null() ? 0 : found->get<std::int64_t>();
}

nlohmann::ordered_json report_reply(const nlohmann::ordered_json& report, bool enabled) {
  nlohmann::ordered_json trades = nlohmann::ordered_json::array();
  // Null is handled like a missing key and leaves the empty array; any other non-array value fails
  // the whole report below.
  if (const auto found = report.find("trades"); found != report.end() && !found->is_null()) trades = *found;
  if (!trades.is_array()) throw std::runtime_error("trades n'est pas une liste");
  // Results are signed, while the losses in the reply are not negative: an actual result of -120
  // gives a loss of 120, and +30 gives 0. The signed figures are sent beside them.
  const double actual = figure(report, "actual_result");
  const double simulated = figure(report, "simulated_result");
  // Read before the reply is built, because the trades are moved into it ahead of the message that
  // depends on this flag.
  const bool none = trades.empty();
  return {
      {"enabled", enabled},
      {"detected_exits", trades.size()},
      {"actual_loss", std::max(0.0, -actual)},
      {"simulated_loss", std::max(0.0, -simulated)},
      {"saved_amount", figure(report, "amount_saved")},
      {"avoided_stops", count(report, "hard_stops_avoided")},
      {"premature_exits", count(report, "early_exits_too_soon")},
      {"impact", figure(report, "total_impact")},
      {"actual_result", actual},
      {"simulated_result", simulated},
      {"trades", std::move(trades)},
      {"message", none ? "Aucun trade simule termine pour le moment." : "Rapport de simulation actualise."},
  };
}

}  // namespace

nlohmann::ordered_json TradingApi::simulation_report() {
  std::lock_guard guard(lock_);
  gateway::MT5Gateway* mt5 = terminal_gateway(session_.gateway.get());
  if (!mt5) return {{"ok", false}, {"message", "Rapport disponible sur MT5 uniquement"}};
  // Covers both fetching the report and converting it, so one unusable figure gives ok = false
  // with the reason instead of a partial report.
  try {
    return {{"ok", true},
            {"report", report_reply(mt5->early_exit_simulation_report(), _early_exit_simulation_locked())}};
  } catch (const std::exception& failure) {
    return {{"ok", false}, {"message", "Rapport simulation indisponible: " + std::string(failure.what())}};
  }
}

}  // namespace kelvoran_trading::app
