/*
 * Turns a strategy plan and its market into what the user sees: a full analysis reply, or one row
 * of a scan. analysis_reply joins the report with a token for the signal; that reply is then
 * written out as JSON or condensed by scan_row. For a scan, scan_candidates picks the symbols and
 * rank_scan_rows orders the finished rows. The functions keep no state between calls.
 */
#include "app/signal_analysis.hpp"

#include <algorithm>
#include <chrono>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/crypto.hpp"
#include "platform/format.hpp"
#include "platform/text.hpp"
#include "platform/time_text.hpp"

namespace kelvoran_trading::app {

namespace {

constexpr std::size_t SIGNAL_TOKEN_DIGITS = 24;

bool is_executable(market::Signal signal) {
  return signal == market::Signal::BUY || signal == market::Signal::SELL;
}

std::string token_price(const std::optional<double>& price) {
  return price ? platform::format_shortest(*price) : std::string();
}

std::string last_m1_open(const market::MarketMap& market) {
  const auto bars = market::bars_of(market, market::timeframe::M1);
  if (bars.empty()) return {};
  return platform::format_iso_offset(std::chrono::floor<std::chrono::seconds>(bars.back().utc_time()));
}

}  // namespace

// Hashes symbol, signal, entry, invalidation and the time of the last M1 bar, so the token holds
// while these stay the same and changes when a new bar arrives; confidence plays no part. A signal
// other than BUY or SELL gets an empty token.
std::string signal_token(std::string_view symbol, const market::StrategyPlan& plan,
                         const market::MarketMap& market) {
  if (!is_executable(plan.signal)) return {};
  std::string text(symbol);
  text += '|';
  text += market::to_text(plan.signal);
  text += '|';
  text += token_price(plan.entry);
  // Without separators, 1.2 next to 34 would read the same as 1.23 next to 4.
  text += '|';
  text += token_price(plan.invalidation);
  text += '|';
  text += last_m1_open(market);
  return platform::sha256_hex(text).substr(0, SIGNAL_TOKEN_DIGITS);
}

AnalysisReply analysis_reply(std::string_view symbol, const market::StrategyPlan& plan,
                             const market::MarketMap& market, std::string analysis_at) {
  return {.plan_report = market::report_from_plan(symbol, plan, market),
          .signal_token = signal_token(symbol, plan, market),
          .analysis_at = std::move(analysis_at)};
}

// PREMIUM needs both a direction to trade and a confidence at or above the threshold; high
// confidence while waiting still gives ATTENDRE.
ScanRow scan_row(const AnalysisReply& reply) {
  const market::EngineReport& report = reply.plan_report.report;
  const bool executable = report.direction != "ATTENDRE";
  return {.symbol = report.symbol,
          .direction = report.direction,
          .confidence = report.confidence,
          .analysis_ready = reply.plan_report.history_complete,
          .quality = executable && report.confidence >= PREMIUM_CONFIDENCE ? "PREMIUM" : "ATTENDRE"};
}

// The limit counts matches, not symbols read, and the input order decides which ones fit; an empty
// query takes the first symbols as they come.
std::vector<std::string> scan_candidates(std::span<const std::string> symbols, std::string_view query) {
  const std::string folded_query = platform::fold_case(query);
  std::vector<std::string> candidates;
  for (const std::string& symbol : symbols) {
    if (candidates.size() == SCAN_SYMBOL_LIMIT) break;
    if (folded_query.empty() || platform::fold_case(symbol).find(folded_query) != std::string::npos)
      candidates.push_back(symbol);
  }
  return candidates;
}

// Ties keep their order: confidences 70, 80, 70 become 80, then the two 70s as they stood.
void rank_scan_rows(std::vector<ScanRow>& rows) {
  std::stable_sort(rows.begin(), rows.end(), [](const ScanRow& left, const ScanRow& right) {
    return left.confidence > right.confidence;
  });
}

void to_json(nlohmann::ordered_json& json, const AnalysisReply& reply) {
  const market::PlanReport& plan_report = reply.plan_report;
  const bool waiting = plan_report.report.direction == "ATTENDRE";
  const bool ready = plan_report.history_complete;
  // This assignment replaces the whole value, so the other keys must be added after it.
  json = plan_report.report;
  json["ok"] = true;
  json["formatted"] = plan_report.report.format();
  json["signal_token"] = reply.signal_token;
  json["analysis_at"] = reply.analysis_at;
  json["blocking_reason"] = waiting ? plan_report.blocking_reason : std::string();
  json["analysis_ready"] = ready;
  json["confidence_available"] = ready;
  json["data_status"] = ready ? "PRET" : "CHARGEMENT";
  nlohmann::ordered_json history = nlohmann::ordered_json::object();
  for (const auto& [timeframe, count] : plan_report.history) history[timeframe] = count;
  json["history"] = std::move(history);
  nlohmann::ordered_json requirements = nlohmann::ordered_json::object();
  for (const market::HistoryRequirement& requirement : market::HISTORY_REQUIREMENTS)
    requirements[std::string(requirement.timeframe)] = requirement.minimum;
  json["history_requirements"] = std::move(requirements);
}

// The confidence is sent even when the analysis is not ready; confidence_available tells the
// reader whether it counts.
void to_json(nlohmann::ordered_json& json, const ScanRow& row) {
  json = {{"symbol", row.symbol},
          {"direction", row.direction},
          {"confidence", row.confidence},
          {"confidence_available", row.analysis_ready},
          {"analysis_ready", row.analysis_ready},
          {"quality", row.quality}};
}

}  // namespace kelvoran_trading::app
