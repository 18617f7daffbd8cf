// The MetaTrader 5 gateway behind the active one, for the operations that only it offers (account
// mode, position counters...). Null for any other gateway (the MT4 file bridge) and for none; each
// caller decides what that means for its own answer.
//
// Lock: the caller holds the API lock, as for every call into the gateway.
#pragma once

#include "app/connected_session.hpp"
#include "gateway/mt5_gateway/mt5_gateway.hpp"

namespace kelvoran_trading::app {

inline gateway::MT5Gateway* terminal_gateway(ActiveGateway* active) {
  return active != nullptr ? active->terminal_gateway() : nullptr;
}

}  // namespace kelvoran_trading::app
