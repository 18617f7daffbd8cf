// One open connection of the terminal link as the client sees it: requests numbered in order, each
// answered by one reply line within a time-out (tools/mt5-link/PROTOCOL.md).
//
// A link that breaks, a reply that does not come in time, or a reply line that cannot be read ends
// the channel for good: the exchange says why (`Exchange::lost`), and nothing more is sent on it,
// so a request is never sent twice and a late reply is never taken for another request's. A reply
// with an error, or one without a result, ends only that exchange.
//
// Not thread-safe: its owner serialises the exchanges (`RemoteTerminal` under its mutex, a
// reconnection attempt on its own thread). `interrupt` may be called from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "terminal/remote/line_connection.hpp"
#include "terminal/terminal.hpp"

namespace kelvoran_trading::terminal::remote {

class LinkChannel {
 public:
  // Reads a whole reply line with the request's id; true when it took the result from it.
  using QuickReader = std::function<bool(std::string_view line, std::int64_t id)>;

  // Whether the request went out before the channel ended: a request written may have been
  // carried out although its reply never came.
  enum class Delivery { not_sent, written };

  struct Exchange {
    // The reply's result; null when `quick_reader` took the line (the reader holds the answer).
    std::optional<nlohmann::json> result;
    TerminalError error{RES_S_OK, "Success"};  // when there is no result
    std::string lost;                          // why the channel ended (French); empty while it holds
    Delivery delivery = Delivery::not_sent;    // when it ended in this exchange
  };

  explicit LinkChannel(LineConnection line);

  Exchange exchange(std::string_view operation, const nlohmann::json& arguments,
                    std::chrono::milliseconds timeout, const QuickReader& quick_reader = {});
  void interrupt() { line_.interrupt(); }

 private:
  Exchange lost(std::string reason, Delivery delivery);

  LineConnection line_;
  std::int64_t next_id_ = 1;
  bool ended_ = false;
};

}  // namespace kelvoran_trading::terminal::remote
