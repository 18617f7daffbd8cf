// The connected session: the active gateway and the active configuration, present together while
// connected, the `connected` flag, and the number of the connection, which tells an operation that
// let go of the lock (a scan) whether it came back to the same connection.
//
// Lock: the API lock guards every member and every call into the gateway. `connected` is atomic
// only so that `live_metrics` can report it when the lock is busy; it is written under the lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "config/broker_config.hpp"
#include "app/link_watch.hpp"
#include "gateway/gateway.hpp"

namespace kelvoran_trading::app {

using ActiveGateway = gateway::Gateway;
using ActiveConfig = config::BrokerConfig;

struct ConnectedSession {
  std::unique_ptr<ActiveGateway> gateway;
  // Immutable; replaced as a whole when the risk settings or the authorization change it.
  std::shared_ptr<const ActiveConfig> config;
  std::atomic<bool> connected = false;
  // Counts successful connections; a gateway is never reused across two numbers.
  std::uint64_t connection_number = 0;
  LinkWatch link;
};

}  // namespace kelvoran_trading::app
