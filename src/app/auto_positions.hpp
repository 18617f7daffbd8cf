// What the watch list and the exposure rules read of the open automatic positions.
//
// Both readings fail (throw) when the positions cannot be read, never answering an absent list as
// "no positions": a guard that cannot see the exposure must not pass. Each caller turns the failure
// into its own outcome (a rotation note, a correlation block).
//
// Lock: `GatewayAutoPositions` calls the gateway; the caller holds the API lock for its whole use.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/connected_session.hpp"

namespace kelvoran_trading::app {

class AutoPositionReader {
 public:
  virtual ~AutoPositionReader() = default;
  // Open automatic positions on the symbol.
  virtual std::int64_t count(const std::string& symbol) = 0;
  // Distinct symbols of the open automatic positions, in order of first appearance.
  virtual std::vector<std::string> symbols() = 0;
};

// The counters of the MetaTrader 5 gateway in their failing form. Without a gateway, or with one
// that has no counters (the MT4 bridge), both readings fail with "Positions MT5 indisponibles".
class GatewayAutoPositions final : public AutoPositionReader {
 public:
  explicit GatewayAutoPositions(ActiveGateway* gateway) : gateway_(gateway) {}

  std::int64_t count(const std::string& symbol) override;
  std::vector<std::string> symbols() override;

 private:
  ActiveGateway* gateway_;  // not owned; may be null
};

}  // namespace kelvoran_trading::app
