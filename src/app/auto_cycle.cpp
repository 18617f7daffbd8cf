// The automatic cycle: one pass through the watch list under every guard, run by the automatic
// worker at its due times. Caller holds the API lock.
#include "app/trading_api.hpp"

namespace kelvoran_trading::app {

// Nothing trades automatically until the cycle is built; the switch and the status still work.
void TradingApi::_auto_cycle_locked() {}

}  // namespace kelvoran_trading::app
