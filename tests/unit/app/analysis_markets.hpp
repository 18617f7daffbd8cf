// Markets for the analysis tests: the mirror image of a market (a BUY market becomes a SELL one),
// a market moved in time so that its last closed bars are those of `now`, and that market written
// into the scriptable terminal's books, one forming bar after the closed ones.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "market/domain.hpp"
#include "support/fake_terminal.hpp"
#include "terminal/terminal.hpp"

namespace kelvoran_trading::app::test {

// Prices reflected around `axis`: highs become lows, rises become falls.
inline market::MarketMap mirrored(const market::MarketMap& market, double axis = 400.0) {
  market::MarketMap result;
  for (const auto& [code, bars] : market) {
    std::vector<market::Candle> reflected;
    reflected.reserve(bars.size());
    for (const market::Candle& bar : bars)
      reflected.emplace_back(bar.utc_time(), axis - bar.open(), axis - bar.low(), axis - bar.high(),
                             axis - bar.close(), bar.volume());
    result.emplace(code, std::move(reflected));
  }
  return result;
}

struct StrategyTimeframe {
  std::string_view code;
  int constant;
  std::int64_t seconds;
};
inline constexpr StrategyTimeframe STRATEGY_TIMEFRAMES[] = {
    {"D1", terminal::TIMEFRAME_D1, 86400}, {"H4", terminal::TIMEFRAME_H4, 14400},
    {"H1", terminal::TIMEFRAME_H1, 3600},  {"M15", terminal::TIMEFRAME_M15, 900},
    {"M5", terminal::TIMEFRAME_M5, 300},   {"M1", terminal::TIMEFRAME_M1, 60}};

// Each timeframe shifted so that its last bar is the last one closed at `now`.
inline market::MarketMap ending_at(const market::MarketMap& market, platform::UtcTime now) {
  market::MarketMap result;
  const std::int64_t now_seconds = std::chrono::floor<std::chrono::seconds>(now).time_since_epoch().count();
  for (const StrategyTimeframe& timeframe : STRATEGY_TIMEFRAMES) {
    const auto bars = market::bars_of(market, timeframe.code);
    if (bars.empty()) continue;
    const std::int64_t last_closed = now_seconds / timeframe.seconds * timeframe.seconds - timeframe.seconds;
    const auto shift = std::chrono::seconds(last_closed) - bars.back().utc_time().time_since_epoch();
    std::vector<market::Candle> moved;
    for (const market::Candle& bar : bars)
      moved.emplace_back(bar.utc_time() + shift, bar.open(), bar.high(), bar.low(), bar.close(),
                         bar.volume());
    result.emplace(std::string(timeframe.code), std::move(moved));
  }
  return result;
}

// Writes a market already ending at `now` into the terminal's rates, with a forming bar last.
inline void put_market(kelvoran_trading::testing::FakeTerminal& terminal, const std::string& symbol,
                       const market::MarketMap& market) {
  for (const StrategyTimeframe& timeframe : STRATEGY_TIMEFRAMES) {
    const auto bars = market::bars_of(market, timeframe.code);
    if (bars.empty()) continue;
    std::vector<terminal::RateRow> rows;
    for (const market::Candle& bar : bars) {
      rows.push_back(
          {.time = std::chrono::floor<std::chrono::seconds>(bar.utc_time()).time_since_epoch().count(),
           .open = bar.open(),
           .high = bar.high(),
           .low = bar.low(),
           .close = bar.close(),
           .tick_volume = 10,
           .spread = 1,
           .real_volume = 0});
    }
    terminal::RateRow forming = rows.back();
    *forming.time += timeframe.seconds;
    forming.open = forming.high = forming.low = bars.back().close();
    rows.push_back(forming);
    terminal.set_rates(symbol, timeframe.constant, std::move(rows));
  }
}

}  // namespace kelvoran_trading::app::test
