// What the user sees of one analysis, and the scan's rows: typed records built from a strategy plan
// and the market it was evaluated on, turned into the page's JSON only by their `to_json`.
//
// The signal token binds an executable analysis to the last closed M1 bar and to its entry and
// invalidation: a signal is executed only while the market still gives the same decision on the
// same bar with the same levels, so the page hands the token back and the command recomputes it.
//
// Pure functions, no state, no lock: the API evaluates outside its lock and calls these there.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "market/domain.hpp"
#include "market/plan_report.hpp"
#include "market/systematic_strategy.hpp"

namespace kelvoran_trading::app {

// A scan analyses at most this many matching symbols.
inline constexpr std::size_t SCAN_SYMBOL_LIMIT = 15;
// Confidence from which an executable direction is shown as "PREMIUM" in the scan.
inline constexpr int PREMIUM_CONFIDENCE = 85;

struct AnalysisReply {
  market::PlanReport plan_report;  // report fields, history counts, blocking reason
  std::string signal_token;        // empty for "ATTENDRE"
  std::string analysis_at;         // UTC, form of the status timestamps
};

struct ScanRow {
  std::string symbol;
  std::string direction;  // "BUY", "SELL" or "ATTENDRE"
  int confidence = 0;
  bool analysis_ready = false;
  std::string quality;  // "PREMIUM" or "ATTENDRE"
};

// The first 24 lowercase hexadecimal digits of the SHA-256 of
// "{symbol}|{signal}|{entry}|{invalidation}|{last M1 open, ISO with +00:00}", prices in their
// shortest round-trip form; empty unless the plan's signal is BUY or SELL. Without M1 bars the
// time part is empty.
std::string signal_token(std::string_view symbol, const market::StrategyPlan& plan,
                         const market::MarketMap& market);

AnalysisReply analysis_reply(std::string_view symbol, const market::StrategyPlan& plan,
                             const market::MarketMap& market, std::string analysis_at);

ScanRow scan_row(const AnalysisReply& reply);

// The symbols a scan looks at: in the given order, those whose name contains the query without
// regard to case (all for an empty query), at most SCAN_SYMBOL_LIMIT.
std::vector<std::string> scan_candidates(std::span<const std::string> symbols, std::string_view query);

// Highest confidence first; rows of equal confidence keep their order.
void rank_scan_rows(std::vector<ScanRow>& rows);

// The analysis reply: the report's ten fields, then "ok", "formatted", "signal_token",
// "analysis_at", "blocking_reason" (only for "ATTENDRE"), readiness and history.
void to_json(nlohmann::ordered_json& json, const AnalysisReply& reply);
void to_json(nlohmann::ordered_json& json, const ScanRow& row);

}  // namespace kelvoran_trading::app
