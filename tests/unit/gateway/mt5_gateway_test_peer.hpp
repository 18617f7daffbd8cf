// Read access to the per-ticket state of `MT5Gateway` and its components for the gateway tests,
// nothing else.
#pragma once

#include <cstdint>
#include <map>

#include "gateway/mt5_gateway/mt5_gateway.hpp"

namespace kelvoran_trading::gateway {

class MT5GatewayTestPeer {
 public:
  // The initial risks the protection remembers, by ticket.
  static std::map<std::uint64_t, double> initial_risk(const MT5Gateway& gateway) {
    return gateway._protection.initial_risks();
  }
};

}  // namespace kelvoran_trading::gateway
