// The MetaTrader 5 gateway behind the active gateway, for the operations only it offers (account
// mode, strategy candles, counters, systematic orders); null for the MT4 file bridge or no gateway.
// Caller holds the API lock.
#pragma once

#include "app/connected_session.hpp"
#include "gateway/mt5_gateway/mt5_gateway.hpp"

namespace kelvoran_trading::app {

inline gateway::MT5Gateway* terminal_gateway(ActiveGateway* active) {
  return dynamic_cast<gateway::MT5Gateway*>(active);
}

}  // namespace kelvoran_trading::app
