/*
 * Answers the count and the symbols by narrowing the stored gateway to its MT5 form at each call,
 * so a null or counterless gateway throws at the reading, not when the reader is built.
 */
#include "app/auto_positions.hpp"

#include "app/terminal_gateway.hpp"
#include "platform/errors.hpp"

namespace kelvoran_trading::app {
namespace {

gateway::MT5Gateway& counting_gateway(ActiveGateway* active) {
  gateway::MT5Gateway* mt5 = terminal_gateway(active);
  if (mt5 == nullptr) throw platform::ValidationError("Positions MT5 indisponibles");
  return *mt5;
}

}  // namespace

std::int64_t GatewayAutoPositions::count(const std::string& symbol) {
  return counting_gateway(gateway_).auto_position_count(symbol, gateway::AbsentPositions::fail);
}

std::vector<std::string> GatewayAutoPositions::symbols() {
  return counting_gateway(gateway_).auto_position_symbols(gateway::AbsentPositions::fail);
}

}  // namespace kelvoran_trading::app
