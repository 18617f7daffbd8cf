// The simulated broker's symbols: what the terminal shows of each (SymbolSpec) and how its price
// moves (ProcessParameters). A fixed table built once; read-only afterwards, so safe to share.
#pragma once

#include <vector>

#include "terminal/simulator/market/simulated_market.hpp"

namespace kelvoran_trading::terminal::simulator {

enum class ProcessKind {
  gaussian_walk,  // log-normal walk, optionally with jumps
  boom_crash,     // rare spikes one way, small drift the other way
  step,           // +-1 price step each tick
};

struct ProcessParameters {
  ProcessKind kind = ProcessKind::gaussian_walk;
  double start_price = 1.0;
  // Annual volatility of the log price over 365 days (gaussian walk).
  double annual_volatility = 0.0;
  // Seconds between ticks; 0 for irregular ticks 1 to 5 s apart.
  int tick_interval = 1;
  // Probability per tick of a jump (gaussian walk) or of a spike (boom/crash).
  double event_probability = 0.0;
  // Size of a jump in standard deviations of one tick's move.
  double jump_size = 0.0;
  // Median size of a small boom/crash move, as a fraction of the price.
  double small_move = 0.0;
  // +1 when spikes go up (Boom), -1 when they go down (Crash).
  int spike_direction = 1;
  // Price change of one step (step index).
  double step_size = 0.0;
};

struct CatalogueEntry {
  SymbolSpec spec;
  ProcessParameters process;
};

// Every symbol, in the terminal's order.
const std::vector<CatalogueEntry>& catalogue_entries();
// The specs alone, in the same order.
const std::vector<SymbolSpec>& catalogue_specs();

}  // namespace kelvoran_trading::terminal::simulator
