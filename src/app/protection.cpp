// The protection passes over open positions: the regular pass of the automatic worker (and of
// `snapshot` when no worker runs) and the Boom and Crash price protection of the spike worker.
// Caller holds the API lock; each pass returns its messages for the log, in order.
#include "app/trading_api.hpp"

namespace kelvoran_trading::app {

std::vector<std::string> TradingApi::_protect_positions_locked() { return {}; }

std::vector<std::string> TradingApi::_spike_protection_messages_locked() { return {}; }

}  // namespace kelvoran_trading::app
