/*
 * Builds the fixed symbol table, in which each entry pairs the broker properties shown to callers
 * with the parameters that drive its price. The group helpers take the shared fields from
 * make_spec and then attach their own price process, and build_catalogue calls them in the order
 * in which symbols are listed. Both accessors build their table on first use and return the same
 * vector from then on. The spec table is copied from the entry table, so an index means the same
 * symbol in both.
 */
#include "terminal/simulator/market/symbol_catalogue.hpp"

#include <cmath>
#include <string>

namespace kelvoran_trading::terminal::simulator {

namespace {

// Volume limits in lots. The tables below fill this by position, so the order min, max, step must
// not change.
struct Lots {
  double min;
  double max;
  double step;
};

// Spread limits in points, both inclusive: {8, 14} allows seven values. `max` must not be below
// `min`, because SymbolHistory::price_of draws from max - min + 1 values.
struct Spread {
  int min;
  int max;
};

// What each family lets an order fill with, as real brokers set it: synthetic indices fill-or-kill
// or immediate-or-cancel, currencies and metals return only (no bit set), indices and crypto
// fill-or-kill only.
int filling_mode_of(SymbolFamily family) {
  switch (family) {
    case SymbolFamily::forex:
    case SymbolFamily::metal:
      return 0;
    case SymbolFamily::stock_index:
    case SymbolFamily::crypto:
      return SYMBOL_FILLING_FOK;
    // Covers the synthetic families. A family added to the enum also lands here until it gets its
    // own case.
    default:
      return SYMBOL_FILLING_FOK | SYMBOL_FILLING_IOC;
  }
}

// Fills the fields that every group shares. The stops and freeze levels and `visible` keep their
// SymbolSpec defaults, so a caller that needs other values sets them on the result, as add_market
// does.
SymbolSpec make_spec(std::string name, std::string description, std::string path,
                     SymbolFamily family, int digits, double contract_size, Lots lots,
                     Spread spread, std::string base, std::string profit) {
  SymbolSpec spec;
  spec.name = std::move(name);
  spec.description = std::move(description);
  spec.path = std::move(path);
  spec.family = family;
  const bool weekdays = family == SymbolFamily::forex || family == SymbolFamily::metal ||
                        family == SymbolFamily::stock_index;
  spec.hours = weekdays ? TradingHours::weekdays : TradingHours::always_open;
  spec.digits = digits;
  // Everything quoted in points scales with this: 3 digits give a point of 0.001, so a spread of
  // 280 points is 0.28 in price. The tick size is the same number, so prices move on the grid that
  // the digits can show.
  spec.point = std::pow(10.0, -digits);
  spec.tick_size = spec.point;
  spec.contract_size = contract_size;
  spec.volume_min = lots.min;
  spec.volume_max = lots.max;
  spec.volume_step = lots.step;
  spec.spread_min = spread.min;
  spec.spread_max = spread.max;
  spec.currency_base = std::move(base);
  spec.currency_profit = std::move(profit);
  spec.filling_mode = filling_mode_of(family);
  return spec;
}

// Leaves the event probability and jump size at zero, which means a walk without jumps; add_jump
// sets them afterwards.
ProcessParameters walk(double start_price, double annual_volatility, int tick_interval) {
  ProcessParameters process;
  process.kind = ProcessKind::gaussian_walk;
  process.start_price = start_price;
  process.annual_volatility = annual_volatility;
  process.tick_interval = tick_interval;
  return process;
}

void add_volatility(std::vector<CatalogueEntry>& entries, int level, bool one_second,
                    double price, int digits, Lots lots, Spread spread) {
  const std::string name = "Volatility " + std::to_string(level) +
                           (one_second ? " (1s) Index" : " Index");
  auto spec = make_spec(name, name, "Synthetic Indices\\Volatility", SymbolFamily::volatility,
                        digits, 1.0, lots, spread, "USD", "USD");
  // The level in the name is the annual volatility in percent: 75 becomes 0.75. The one-second
  // variants tick twice as often at the same annual volatility.
  entries.push_back({spec, walk(price, level / 100.0, one_second ? 1 : 2)});
}

void add_boom_crash(std::vector<CatalogueEntry>& entries, bool boom, int frequency, double price,
                    double small_move, Lots lots, Spread spread) {
  const std::string name = std::string(boom ? "Boom " : "Crash ") + std::to_string(frequency) +
                           " Index";
  auto spec = make_spec(name, name, "Synthetic Indices\\Crash Boom",
                        boom ? SymbolFamily::boom : SymbolFamily::crash, 3, 1.0, lots, spread,
                        "USD", "USD");
  ProcessParameters process;
  process.kind = ProcessKind::boom_crash;
  process.start_price = price;
  process.tick_interval = 1;
  // `frequency` is the average number of ticks per spike: 500 gives a chance of 0.002 per tick,
  // and with one tick a second that is about one spike every 500 seconds.
  process.event_probability = 1.0 / frequency;
  process.small_move = small_move;
  process.spike_direction = boom ? 1 : -1;
  entries.push_back({spec, process});
}

void add_jump(std::vector<CatalogueEntry>& entries, int level, double price, Spread spread) {
  const std::string name = "Jump " + std::to_string(level) + " Index";
  auto spec = make_spec(name, name, "Synthetic Indices\\Jump", SymbolFamily::jump, 2, 1.0,
                        {0.2, 100.0, 0.01}, spread, "USD", "USD");
  auto process = walk(price, level / 100.0, 1);
  // With one tick a second, a chance of 1 in 1200 gives about three jumps an hour. The jump size
  // counts standard deviations of one tick's move, so the same 30 makes larger jumps at a higher
  // level.
  process.event_probability = 1.0 / 1200.0;
  process.jump_size = 30.0;
  entries.push_back({spec, process});
}

// One row of the table in build_catalogue, filled by position: a field moved or inserted here
// shifts the values of every row.
struct Market {
  const char* name;
  const char* description;
  const char* path;
  SymbolFamily family;
  int digits;
  double contract_size;
  Lots lots;
  Spread spread;
  const char* base;
  // Profits in this currency must be converted to USD, so a new row needs one that
  // SimulatedMarket::to_account_currency knows: USD, EUR, JPY or CAD.
  const char* profit;
  double price;
  double annual_volatility;
  int stops_level;
  int freeze_level;
};

void add_market(std::vector<CatalogueEntry>& entries, const Market& market) {
  auto spec = make_spec(market.name, market.description, market.path, market.family,
                        market.digits, market.contract_size, market.lots, market.spread,
                        market.base, market.profit);
  // Both levels are in points, so 10 on a 5-digit pair is a distance of 0.00010.
  spec.stops_level = market.stops_level;
  spec.freeze_level = market.freeze_level;
  // An interval of 0 selects irregular ticks, unlike the fixed one or two seconds of the synthetic
  // indices.
  entries.push_back({spec, walk(market.price, market.annual_volatility, 0)});
}

// The order of the calls is the listing order. SymbolHistory keys its random draws on the symbol's
// name, not its position, so moving an entry leaves its prices alone, while changing its name,
// start price or volatility changes the history that a given seed produces.
std::vector<CatalogueEntry> build_catalogue() {
  std::vector<CatalogueEntry> entries;
  add_volatility(entries, 10, false, 6400.0, 3, {0.5, 100.0, 0.01}, {280, 360});
  add_volatility(entries, 25, false, 2900.0, 3, {0.5, 100.0, 0.01}, {500, 700});
  add_volatility(entries, 50, false, 260.0, 4, {4.0, 1000.0, 0.01}, {500, 700});
  add_volatility(entries, 75, false, 420000.0, 4, {0.001, 1.0, 0.001}, {250000, 350000});
  add_volatility(entries, 100, false, 1450.0, 2, {0.5, 50.0, 0.01}, {20, 30});
  add_volatility(entries, 10, true, 9200.0, 2, {0.5, 100.0, 0.01}, {15, 20});
  add_volatility(entries, 25, true, 720000.0, 2, {0.005, 10.0, 0.001}, {4000, 6000});
  add_volatility(entries, 50, true, 160000.0, 2, {0.005, 20.0, 0.001}, {2500, 3500});
  add_volatility(entries, 75, true, 11000.0, 2, {0.05, 100.0, 0.01}, {80, 120});
  add_volatility(entries, 100, true, 950.0, 2, {0.2, 100.0, 0.01}, {10, 15});

  add_boom_crash(entries, true, 300, 3300.0, 4.0e-6, {1.0, 50.0, 0.01}, {200, 300});
  add_boom_crash(entries, true, 500, 5200.0, 2.5e-6, {0.2, 50.0, 0.01}, {250, 350});
  add_boom_crash(entries, true, 1000, 13500.0, 1.1e-6, {0.2, 50.0, 0.01}, {450, 650});
  add_boom_crash(entries, false, 300, 2900.0, 4.0e-6, {0.5, 50.0, 0.01}, {200, 300});
  add_boom_crash(entries, false, 500, 4300.0, 2.5e-6, {0.2, 50.0, 0.01}, {250, 350});
  add_boom_crash(entries, false, 1000, 6800.0, 1.1e-6, {0.2, 50.0, 0.01}, {300, 450});

  {
    // One digit makes a point of 0.1, equal to the step size below, so each tick moves the price
    // by exactly one point. The spread of {1, 1} keeps the ask 0.1 above the bid.
    auto spec = make_spec("Step Index", "Step Index", "Synthetic Indices\\Step",
                          SymbolFamily::step, 1, 1.0, {0.1, 50.0, 0.01}, {1, 1}, "USD", "USD");
    ProcessParameters process;
    process.kind = ProcessKind::step;
    // Should stay a multiple of the step size, because StepWalk rounds it to whole steps: 8450.0 /
    // 0.1 is level 84500.
    process.start_price = 8450.0;
    process.tick_interval = 1;
    process.step_size = 0.1;
    entries.push_back({spec, process});
  }

  add_jump(entries, 10, 9500.0, {15, 25});
  add_jump(entries, 25, 12000.0, {40, 60});
  add_jump(entries, 50, 7800.0, {60, 80});
  add_jump(entries, 75, 11500.0, {130, 170});
  add_jump(entries, 100, 8400.0, {130, 170});

  constexpr auto forex = SymbolFamily::forex;
  constexpr auto metal = SymbolFamily::metal;
  constexpr auto index = SymbolFamily::stock_index;
  constexpr auto crypto = SymbolFamily::crypto;
  constexpr Lots lot_grid{0.01, 100.0, 0.01};
  // Spreads are in points of each row's own digits: 10 is 0.010 for USDJPY but 0.00010 for GBPUSD.
  // With a contract size of 100000, a move of 0.00010 in EURUSD is worth 10 USD per lot.
  const Market markets[] = {
      {"EURUSD", "Euro vs US Dollar", "Forex\\Majors", forex, 5, 100000.0, lot_grid, {8, 14},
       "EUR", "USD", 1.08500, 0.08, 10, 5},
      {"GBPUSD", "Great Britain Pound vs US Dollar", "Forex\\Majors", forex, 5, 100000.0, lot_grid,
       {10, 18}, "GBP", "USD", 1.27000, 0.09, 10, 5},
      {"USDJPY", "US Dollar vs Japanese Yen", "Forex\\Majors", forex, 3, 100000.0, lot_grid,
       {10, 16}, "USD", "JPY", 151.500, 0.10, 10, 5},
      {"AUDUSD", "Australian Dollar vs US Dollar", "Forex\\Majors", forex, 5, 100000.0, lot_grid,
       {9, 15}, "AUD", "USD", 0.65800, 0.11, 10, 5},
      {"USDCAD", "US Dollar vs Canadian Dollar", "Forex\\Majors", forex, 5, 100000.0, lot_grid,
       {12, 20}, "USD", "CAD", 1.36200, 0.07, 10, 5},
      {"EURJPY", "Euro vs Japanese Yen", "Forex\\Crosses", forex, 3, 100000.0, lot_grid, {15, 25},
       "EUR", "JPY", 164.300, 0.10, 10, 5},
      {"XAUUSD", "Gold vs US Dollar", "Metals", metal, 2, 100.0, {0.01, 50.0, 0.01}, {18, 35},
       "XAU", "USD", 2350.00, 0.16, 20, 10},
      {"XAGUSD", "Silver vs US Dollar", "Metals", metal, 3, 5000.0, {0.01, 50.0, 0.01}, {20, 35},
       "XAG", "USD", 28.500, 0.20, 20, 10},
      {"US30", "Dow Jones Industrial Average", "Indices", index, 1, 1.0, {0.1, 50.0, 0.1}, {15, 30},
       "USD", "USD", 39200.0, 0.15, 50, 20},
      {"NAS100", "Nasdaq 100", "Indices", index, 2, 1.0, {0.1, 50.0, 0.1}, {100, 200}, "USD",
       "USD", 18300.00, 0.22, 500, 200},
      {"GER40", "Germany 40", "Indices", index, 1, 1.0, {0.1, 50.0, 0.1}, {10, 20}, "EUR", "EUR",
       18400.0, 0.18, 50, 20},
      {"BTCUSD", "Bitcoin vs US Dollar", "Crypto", crypto, 2, 1.0, {0.01, 10.0, 0.01},
       {1500, 3000}, "BTC", "USD", 64000.00, 0.60, 0, 0},
      {"ETHUSD", "Ethereum vs US Dollar", "Crypto", crypto, 2, 1.0, {0.01, 100.0, 0.01},
       {120, 250}, "ETH", "USD", 3300.00, 0.70, 0, 0},
  };
  for (const auto& market : markets) {
    add_market(entries, market);
  }
  return entries;
}

}  // namespace

const std::vector<CatalogueEntry>& catalogue_entries() {
  // A function-local static is initialised once even when threads race to the first call, and the
  // returned reference stays valid until the program exits.
  static const std::vector<CatalogueEntry> entries = build_catalogue();
  return entries;
}

const std::vector<SymbolSpec>& catalogue_specs() {
  static const std::vector<SymbolSpec> specs = [] {
    std::vector<SymbolSpec> result;
    for (const auto& entry : catalogue_entries()) {
      result.push_back(entry.spec);
    }
    return result;
  }();
  return specs;
}

}  // namespace kelvoran_trading::terminal::simulator
