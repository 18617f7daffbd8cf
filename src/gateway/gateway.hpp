// The operations the API calls on whichever gateway is connected (the MT5 terminal gateway or the
// MT4 file bridge). The API owns the one active gateway and calls it only under its own lock.
#pragma once

namespace kelvoran_trading::gateway {

class Gateway {
 public:
  virtual ~Gateway() = default;
  // Detaches from the terminal; called on every reconnect, disconnect and shutdown.
  virtual void shutdown() = 0;
};

}  // namespace kelvoran_trading::gateway
