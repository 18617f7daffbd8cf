// The market of the built-in simulated terminal: the symbol catalogue with its broker properties, the
// prices of every symbol as a pure function of (seed, symbol, origin, time), and the bars of the nine
// timeframes aggregated from those prices.
//
// Contract:
// - Prices are bid prices; the ask adds a per-tick spread. Tick times are whole seconds. A tick at
//   time t is visible to every call whose `now` is at or after t; nothing after `now` is ever shown.
// - History starts at `origin` (midnight UTC) and is generated lazily, the first time a symbol is
//   used, then advanced as `now` moves. Two markets with the same seed and origin answer the same
//   ticks and bars whatever order and times they were asked in, so a restart reproduces history.
// - `now` is expected to move forward; a call with an earlier `now` than a previous one is answered
//   as of the latest time already seen (the history shown never shrinks).
// - Each symbol in use keeps a bounded window of bars per timeframe (at least 500 closed bars, fewer
//   when the history is shorter) plus one checkpoint per hour of history, well under 2 MB.
// - A market may list only part of the catalogue (its filter): every symbol outside it is unknown to
//   every call, as any name the catalogue lacks. Conversions to the account currency still read the
//   pair they need (USDJPY for a yen profit) whether it is listed or not.
// - Not thread-safe: the owner (SimulatedTerminal) serialises every call with its own mutex.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.hpp"
#include "terminal/terminal.hpp"

namespace kelvoran_trading::terminal::simulator {

enum class SymbolFamily { volatility, boom, crash, step, jump, forex, metal, stock_index, crypto };

// `weekdays`: closed from Friday 22:00 to Sunday 22:00 UTC.
enum class TradingHours { always_open, weekdays };

enum class TradeSide { buy, sell };

// The broker properties of one symbol, as a terminal shows them.
struct SymbolSpec {
  std::string name;
  std::string description;
  std::string path;  // catalogue folder, e.g. "Forex\\Majors"
  SymbolFamily family = SymbolFamily::forex;
  TradingHours hours = TradingHours::always_open;
  int digits = 5;
  double point = 0.00001;
  double tick_size = 0.00001;
  double contract_size = 1.0;
  double volume_min = 0.01;
  double volume_max = 100.0;
  double volume_step = 0.01;
  int stops_level = 0;   // points
  int freeze_level = 0;  // points
  int filling_mode = SYMBOL_FILLING_FOK | SYMBOL_FILLING_IOC;  // no bit set: return only
  std::string currency_base;    // "EUR" for EURUSD; the index's own name for synthetics
  std::string currency_profit;  // the currency of (close - open) x volume x contract size
  int spread_min = 0;           // points; every tick's spread lies in [spread_min, spread_max]
  int spread_max = 0;
  bool visible = true;
};

struct PriceTick {
  platform::UtcTime time;
  double bid = 0.0;
  double ask = 0.0;
};

class SymbolHistory;
struct CatalogueEntry;

// The catalogue symbols a market lists; absent: every one.
using CatalogueFilter = std::optional<std::vector<std::string>>;

// The full name of every catalogue symbol, in the terminal's order.
std::vector<std::string> catalogue_symbol_names();

class SimulatedMarket {
 public:
  // `origin`: the first instant of history (floored to the minute; midnight UTC in practice).
  // Throws std::invalid_argument when `filter` names a symbol the catalogue lacks.
  SimulatedMarket(std::uint64_t seed, platform::UtcTime origin, CatalogueFilter filter = std::nullopt);
  ~SimulatedMarket();
  SimulatedMarket(const SimulatedMarket&) = delete;
  SimulatedMarket& operator=(const SimulatedMarket&) = delete;

  std::uint64_t seed() const { return seed_; }
  platform::UtcTime origin() const { return origin_; }

  // Every listed symbol in the terminal's order.
  const std::vector<SymbolSpec>& catalogue() const { return *listed_; }
  // Exact name; nullptr when unknown.
  const SymbolSpec* find(std::string_view name) const;

  // The last tick at or before `now`; absent for an unknown symbol or before the first tick.
  std::optional<PriceTick> last_tick(std::string_view symbol, platform::UtcTime now);

  // The newest bars as of `now`, oldest first: position 0 is the latest bar (still forming while its
  // period runs), 1 the one before. Absent for an unknown symbol or timeframe (TIMEFRAME_* codes);
  // fewer rows than `count` when history is shorter. Rows carry time, OHLC, tick volume and spread.
  std::optional<std::vector<RateRow>> rates_from_pos(std::string_view symbol, int timeframe,
                                                     int start, int count, platform::UtcTime now);

  // Visits, in time order, every tick with time in (from, to]; the visitor returns false to stop.
  // The market is advanced to `to` first. Serves the per-tick stop and target triggers and the
  // catch-up after a restart (stops reached while the program was closed fill where they were
  // reached). Does nothing for an unknown symbol.
  void for_each_tick(std::string_view symbol, platform::UtcTime from, platform::UtcTime to,
                     const std::function<bool(const PriceTick&)>& visitor);

  // False for an unknown symbol.
  bool is_market_open(std::string_view symbol, platform::UtcTime at) const;

  // Signed profit in the account currency (USD) of `volume` lots opened at `open` and closed at
  // `close`; a profit in another currency converts through the market's prices at `at` (USDJPY
  // through its own close price). Absent for an unknown symbol.
  std::optional<double> profit(std::string_view symbol, TradeSide side, double volume, double open,
                               double close, platform::UtcTime at);
  // The USD value of one tick (tick_size) of price for one lot at `at`.
  std::optional<double> tick_value(std::string_view symbol, platform::UtcTime at);
  // Margin in USD of `volume` lots at `price` with `leverage` (contract x price / leverage, in the
  // profit currency, converted).
  std::optional<double> margin(std::string_view symbol, double volume, double price, int leverage,
                               platform::UtcTime at);
  // `amount` of `currency` ("USD", "EUR", "JPY", "CAD") in USD at `at`; absent for another currency.
  std::optional<double> to_account_currency(std::string_view currency, double amount,
                                            platform::UtcTime at);

  // Approximate memory held for the symbols in use (for budgets and diagnostics).
  std::size_t memory_bytes() const;

 private:
  // Whether a lookup sees only the listed symbols (what callers ask for) or the whole catalogue
  // (the pairs a currency conversion reads).
  enum class Reach { listed, whole_catalogue };

  SymbolHistory* history_of(std::string_view symbol, Reach reach = Reach::listed);
  std::optional<double> conversion_rate(std::string_view pair, platform::UtcTime at);

  std::uint64_t seed_;
  platform::UtcTime origin_;
  std::vector<SymbolSpec> filtered_;  // the listed specs when a filter is given
  const std::vector<SymbolSpec>* listed_;
  std::map<std::string, std::unique_ptr<SymbolHistory>, std::less<>> histories_;
};

}  // namespace kelvoran_trading::terminal::simulator
