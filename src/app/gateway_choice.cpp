/*
 * Compares the platform name with "MT5" to pick the gateway class and hands the new object to the
 * caller as its sole owner.
 */
#include "app/gateway_choice.hpp"

#include <utility>

#include "gateway/mt4_gateway.hpp"
#include "gateway/mt5_gateway/mt5_gateway.hpp"
#include "terminal/terminal_factory.hpp"

namespace kelvoran_trading::app {

std::unique_ptr<gateway::Gateway> platform_gateway(const config::BrokerConfig& configuration,
                                                   std::shared_ptr<platform::Clock> clock) {
  if (configuration.platform == "MT5") {
    // Both the loader and the gateway take the clock, so it is not moved here.
    return std::make_unique<gateway::MT5Gateway>(
        terminal::terminal_loader(clock, configuration.terminal_path), clock);
  }
  return std::make_unique<gateway::MT4Gateway>(std::move(clock));
}

}  // namespace kelvoran_trading::app
