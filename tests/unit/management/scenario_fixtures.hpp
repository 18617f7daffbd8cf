// Shared builders for the trade-management tests: a BUY/SELL scenario around entry 100 / stop 98, and
// candle rows for markets.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "management/trade_management.hpp"
#include "support/manual_clock.hpp"

namespace kelvoran_trading::management::test {

// `operation` fails as every read of unreadable scenario files does.
template <typename Operation>
void expect_unreadable_scenarios(const Operation& operation) {
  try {
    operation();
    ADD_FAILURE() << "expected ScenarioStoreError";
  } catch (const ScenarioStoreError& error) {
    EXPECT_EQ(std::string(error.what()).rfind("Impossible de restaurer les scenarios: ", 0), 0u) << error.what();
  }
}

inline TradeScenarioFields buy_fields() {
  TradeScenarioFields fields;
  fields.position_id = std::int64_t{42};
  fields.symbol = "XAUUSD";
  fields.direction = "BUY";
  fields.entry_price = 100.0;
  fields.initial_stop_loss = 98.0;
  return fields;
}

inline TradeScenarioFields sell_fields() {
  TradeScenarioFields fields = buy_fields();
  fields.direction = "SELL";
  fields.initial_stop_loss = 102.0;
  return fields;
}

// A row at `minute` minutes after the clock's start (2026-01-05 12:00 UTC).
inline nlohmann::json row(int minute, double open, double high, double low, double close) {
  return {{"timestamp", 1767614400.0 + 60.0 * minute}, {"open", open}, {"high", high}, {"low", low}, {"close", close}};
}

// Rows whose close is each given value; open is the previous close, wicks 0.5 beyond the body.
inline nlohmann::json closes(const std::vector<double>& values, int first_minute = 0) {
  nlohmann::json rows = nlohmann::json::array();
  double open = values.empty() ? 0.0 : values.front();
  for (std::size_t i = 0; i < values.size(); ++i) {
    const double close = values[i];
    rows.push_back(row(first_minute + static_cast<int>(i), open, std::max(open, close) + 0.5,
                       std::min(open, close) - 0.5, close));
    open = close;
  }
  return rows;
}

// Rows with the given lows and highs (open and close in the middle).
inline nlohmann::json lows_highs(const std::vector<double>& lows, const std::vector<double>& highs, int first_minute = 0) {
  nlohmann::json rows = nlohmann::json::array();
  for (std::size_t i = 0; i < lows.size(); ++i) {
    const double middle = (lows[i] + highs[i]) / 2;
    rows.push_back(row(first_minute + static_cast<int>(i), middle, highs[i], lows[i], middle));
  }
  return rows;
}

}  // namespace kelvoran_trading::management::test
