// The page's backtest operations: start (with the live session's risk settings, read in one short
// status call), status, cancel, result, and the download of one of the last result's files by
// its fixed name (backtest_file). The backtest runs on the desk's own thread with its own
// simulator, clock and folder; these handlers never hold the API's lock beyond that read.
//
// The table refers to the API and the desk, which must outlive it.
#pragma once

#include "app/trading_api.hpp"
#include "backtest/backtest_desk.hpp"
#include "host/page_operations.hpp"

namespace kelvoran_trading::host {

OperationTable backtest_operations(app::TradingApi& api, backtest::BacktestDesk& desk);

}  // namespace kelvoran_trading::host
