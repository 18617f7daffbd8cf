// Which gateway a configuration connects through: the MetaTrader 5 gateway over the terminal
// factory (the built-in simulator for an empty or "simulator" terminal path) when the platform is
// exactly "MT5" (case matters), otherwise the MetaTrader 4 file bridge. Creating the MT5 gateway
// fails when the terminal component cannot be loaded. No lock; touches no file.
#pragma once

#include <memory>

#include "config/broker_config.hpp"
#include "gateway/gateway.hpp"
#include "platform/clock.hpp"

namespace kelvoran_trading::app {

std::unique_ptr<gateway::Gateway> platform_gateway(const config::BrokerConfig& configuration,
                                                   std::shared_ptr<platform::Clock> clock);

}  // namespace kelvoran_trading::app
