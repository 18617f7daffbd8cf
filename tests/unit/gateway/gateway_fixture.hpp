// Shared set-up of the gateway tests: a manual clock, a scriptable terminal and the gateway over
// both, with small builders for the terminal records the tests fill in.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "gateway/mt5_gateway/mt5_gateway.hpp"
#include "support/fake_terminal.hpp"
#include "support/manual_clock.hpp"

namespace kelvoran_trading::gateway {

// Failure messages show an outcome as its flag and its text.
inline void PrintTo(const Outcome& outcome, std::ostream* stream) {
  *stream << "{" << (outcome.accepted ? "true" : "false") << ", \"" << outcome.message << "\"}";
}

}  // namespace kelvoran_trading::gateway

namespace kelvoran_trading::gateway::test {

using terminal::AccountInfo;
using terminal::Deal;
using terminal::Position;
using terminal::RateRow;
using terminal::SymbolEntry;
using terminal::SymbolInfo;
using testing::FakeFault;
using testing::FakeOperation;

// The magics and the symbol most gateway tests trade, shared here: the files of a test folder are
// compiled together in unity batches, where one file's constants are visible to the next.
inline constexpr std::int64_t kAuto = MT5Gateway::AUTO_MAGIC;
inline constexpr std::int64_t kManual = MT5Gateway::MANUAL_MAGIC;
inline constexpr const char* kName = "Volatility 75 Index";

// Builds a demo account with trading allowed, so that a test states only the money figures it
// cares about. Free margin equals the equity, as when no margin is in use.
inline terminal::AccountInfo account(double balance, double equity, std::string currency = "USD") {
  terminal::AccountInfo info;
  info.login = 123456;
  info.server = "Kelvoran-Demo";
  info.company = "Kelvoran";
  info.currency = std::move(currency);
  info.balance = balance;
  info.equity = equity;
  info.margin_free = equity;
  info.margin_level = 0.0;
  info.leverage = 500;
  info.trade_mode = terminal::ACCOUNT_TRADE_MODE_DEMO;
  info.trade_allowed = true;
  info.trade_expert = true;
  return info;
}

// Only the trading switch varies; the terminal stays connected with its API enabled, so a refusal
// under a false flag can be put down to that switch.
inline terminal::TerminalInfo terminal_flags(bool trade_allowed) {
  terminal::TerminalInfo info;
  info.connected = true;
  info.trade_allowed = trade_allowed;
  info.tradeapi_disabled = false;
  return info;
}

// A symbol priced by tick values only (no order_calc_profit unless the test enables it).
inline terminal::SymbolInfo symbol(std::string name, double tick_size = 0.01,
                                   double tick_value = 1.0, double volume_min = 0.01,
                                   double volume_max = 100.0, double volume_step = 0.01) {
  terminal::SymbolInfo info;
  info.name = std::move(name);
  info.visible = true;
  // The number of digits stays at 2 whatever the tick size, even for a symbol built with a tick of
  // 0.00001.
  info.digits = 2;
  info.point = tick_size;
  info.trade_tick_size = tick_size;
  info.trade_tick_value = tick_value;
  // The three tick values are equal, so a price move costs the same whichever of them is read:
  // 10.0 at a tick of 0.01 worth 1.0 is 1000 ticks, or 1000 per lot.
  info.trade_tick_value_loss = tick_value;
  info.trade_tick_value_profit = tick_value;
  info.volume_min = volume_min;
  info.volume_max = volume_max;
  info.volume_step = volume_step;
  return info;
}

// Rounds down to whole seconds, the unit of the integer times in the terminal records.
inline std::int64_t epoch(platform::UtcTime time) {
  return std::chrono::floor<std::chrono::seconds>(time).time_since_epoch().count();
}

// `count` coherent bars of `period` seconds whose last one opens at `last_open`.
inline std::vector<terminal::RateRow> bars(int count, std::int64_t period, std::int64_t last_open,
                                           double price = 100.0) {
  std::vector<terminal::RateRow> rows;
  for (int index = 0; index < count; ++index) {
    terminal::RateRow row;
    // Counts back from the last bar so that rows run oldest first: three bars of 60 seconds ending
    // at 600 open at 480, 540 and 600.
    row.time = last_open - static_cast<std::int64_t>(count - 1 - index) * period;
    // Prices climb 0.1 per bar, which lets tests tell the order of closes. The first bar opens at
    // 100.0 and closes at 100.05 between a low of 99.9 and a high of 100.2, so low < open < close
    // < high holds throughout.
    const double open = price + index * 0.1;
    row.open = open;
    row.close = open + 0.05;
    row.high = open + 0.2;
    row.low = open - 0.1;
    row.tick_volume = 10 + index;
    rows.push_back(row);
  }
  return rows;
}

// The type is a plain int so that a test can pass a value that is neither BUY nor SELL. The
// default stop is one below the default open, the losing side for a BUY.
inline terminal::Position position(std::uint64_t ticket, std::string name, std::int64_t magic,
                                   int type = terminal::POSITION_TYPE_BUY, double volume = 1.0,
                                   double open = 100.0, double stop = 99.0) {
  terminal::Position result;
  result.ticket = ticket;
  result.identifier = ticket;
  result.symbol = std::move(name);
  result.type = type;
  result.magic = magic;
  result.volume = volume;
  result.price_open = open;
  // The current price equals the open price, which agrees with the zero profit below; a test that
  // moves one should move the other too.
  result.price_current = open;
  result.sl = stop;
  result.tp = 0.0;
  result.profit = 0.0;
  return result;
}

inline terminal::Deal deal(std::uint64_t ticket, std::uint64_t position_id, int entry,
                           std::int64_t magic, std::int64_t time, double profit = 0.0) {
  terminal::Deal result;
  result.ticket = ticket;
  result.order = ticket;
  result.position_id = position_id;
  result.entry = entry;
  result.magic = magic;
  result.time = time;
  result.profit = profit;
  // Charges are zero, so the profit given is also the net result of the deal.
  result.commission = 0.0;
  result.swap = 0.0;
  result.fee = 0.0;
  return result;
}

// The fake terminal and the gateway share one manual clock, so advancing it moves time for both.
// GoogleTest builds a new fixture for each test, so faults and positions do not leak between
// tests. The leading :: pins the base class to GoogleTest's global namespace.
class GatewayTest : public ::testing::Test {
 protected:
  GatewayTest()
      : clock(std::make_shared<testing::ManualClock>()),
        fake(std::make_shared<testing::FakeTerminal>(clock)),
        gateway(fake, clock) {}

  // Keep this order of declaration: members are initialised in it, the fake needs the clock, and
  // the gateway needs both.
  std::shared_ptr<testing::ManualClock> clock;
  std::shared_ptr<testing::FakeTerminal> fake;
  MT5Gateway gateway;
};

}  // namespace kelvoran_trading::gateway::test
