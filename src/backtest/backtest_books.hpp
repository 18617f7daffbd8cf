// Reading the backtest's results from the simulator's own books, independently of the program's
// counters: one row per position from its deals and orders, the stops seen while the positions were
// open, and the M5 candles of the period.
//
// `StopDistances` belongs to the backtest's thread. The functions read the terminal only.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "backtest/backtest_record.hpp"
#include "platform/clock.hpp"
#include "terminal/terminal.hpp"

namespace kelvoran_trading::backtest {

// The smallest distance between the price and the stop of each position, over the samples taken
// while it was open; 0 once a sample found it without a stop.
class StopDistances {
 public:
  void sample(const std::vector<terminal::Position>& open);
  // The smallest distance seen, 0 for a position never sampled.
  double of(std::uint64_t ticket) const;
  // The stop of the last sample (0: none), absent for a position never sampled.
  std::optional<double> last_stop(std::uint64_t ticket) const;

 private:
  std::map<std::uint64_t, double> smallest_;
  std::map<std::uint64_t, double> last_stop_;
};

// Every position with a deal in [from, to), and those still open, by opening ticket. Fails with a
// French std::runtime_error when the terminal does not answer.
std::vector<TradeRow> trade_rows(terminal::Terminal& terminal, platform::UtcTime from, platform::UtcTime to,
                                 const StopDistances& distances);

// The newest closed M5 candle of `symbol`, absent when the terminal has none.
std::optional<ChartCandle> last_closed_m5(terminal::Terminal& terminal, const std::string& symbol);

}  // namespace kelvoran_trading::backtest
