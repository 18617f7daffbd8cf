/*
 * Clears the session memory by assigning a fresh value, so a new field needs no line here.
 */
#include "app/auto_trading_memory.hpp"

namespace kelvoran_trading::app {

void AutoTradingMemory::reset(SessionChange change) {
  const double next_cycle = auto_next_due;
  *this = AutoTradingMemory{};
  if (change == SessionChange::connected) auto_next_due = next_cycle;
}

}  // namespace kelvoran_trading::app
