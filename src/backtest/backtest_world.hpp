// The live program's own pieces for one backtest, none shared with a live session: a manual clock
// that only the backtest moves, a simulator of its own (seeded, limited to the requested symbols,
// in memory), and a `TradingApi` without workers whose configuration store, key and scenario store
// live in the backtest's data folder, passed explicitly (the process environment is never read or
// changed for them). Built connected to a demo account, with the request's risk settings applied
// through the page's own operation, and automatic trading switched on the same way.
//
// Owned by one thread (the backtest's); not shared.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/trading_api.hpp"
#include "backtest/backtest_request.hpp"
#include "platform/manual_clock.hpp"
#include "terminal/terminal.hpp"

namespace kelvoran_trading::backtest {

class BacktestWorld {
 public:
  // Fails with a French std::runtime_error when the session cannot be set up as the page would
  // (the connection, the settings or the switch refused), with the program's own message.
  BacktestWorld(const BacktestRequest& request, const std::filesystem::path& data_folder,
                app::EvaluationReuse evaluation_reuse);
  ~BacktestWorld();
  BacktestWorld(const BacktestWorld&) = delete;
  BacktestWorld& operator=(const BacktestWorld&) = delete;

  platform::ManualClock& clock() { return *clock_; }
  app::TradingApi& api() { return *api_; }
  // The simulator as the program sees it, for reading the books.
  terminal::Terminal& terminal() { return *terminal_; }
  // The risk settings in force after the request's were applied (the risk panel's view).
  const nlohmann::ordered_json& settings() const { return settings_; }
  // The symbols the program watches.
  const std::vector<std::string>& watched() const { return watched_; }

 private:
  std::shared_ptr<platform::ManualClock> clock_;
  std::shared_ptr<terminal::Terminal> terminal_;
  std::unique_ptr<app::TradingApi> api_;
  nlohmann::ordered_json settings_;
  std::vector<std::string> watched_;
};

}  // namespace kelvoran_trading::backtest
