// Read access to the per-ticket state of `MT5Gateway` for the gateway tests, nothing else.
#pragma once

#include <cstdint>
#include <map>

#include "gateway/mt5_gateway/mt5_gateway.hpp"

namespace kelvoran_trading::gateway {

class MT5GatewayTestPeer {
 public:
  static const std::map<std::uint64_t, double>& initial_risk(const MT5Gateway& gateway) {
    return gateway._initial_risk_by_ticket;
  }
};

}  // namespace kelvoran_trading::gateway
