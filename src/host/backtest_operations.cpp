/*
 * Builds the table that ties the page's backtest operation names to handlers, which pass their
 * positional arguments to the desk and return its answer. Only the start handler also calls the
 * API. The lambdas hold both objects by reference.
 */
#include "host/backtest_operations.hpp"

#include <nlohmann/json.hpp>

namespace kelvoran_trading::host {

OperationTable backtest_operations(app::TradingApi& api, backtest::BacktestDesk& desk) {
  using Arguments = PositionalArguments;
  return {
      {"backtest_start",
       [&api, &desk](const Arguments& arguments) {
         // The risk panel's current settings; without a session the backtest takes the defaults.
         const nlohmann::ordered_json risk = api.risk_settings();
         // A missing or false "ok", or an answer without "settings", gives an empty object, so the
         // start goes ahead either way.
         const nlohmann::ordered_json settings =
             risk.value("ok", false) ? risk.value("settings", nlohmann::ordered_json::object())
                                     : nlohmann::ordered_json::object();
         return desk.start(nlohmann::ordered_json(arguments.value(0)), settings);
       }},
      {"backtest_status", [&desk](const Arguments&) { return desk.status(); }},
      {"backtest_cancel", [&desk](const Arguments&) { return desk.cancel(); }},
      {"backtest_result", [&desk](const Arguments&) { return desk.result(); }},
      {"backtest_file", [&desk](const Arguments& arguments) { return desk.file(arguments.text(0)); }},
      {"backtest_story", [&desk](const Arguments& arguments) { return desk.story(arguments.whole(0)); }},
  };
}

}  // namespace kelvoran_trading::host
