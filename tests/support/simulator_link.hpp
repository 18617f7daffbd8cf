// The built-in simulator behind a terminal link, for the tests of the link and of the gateway over
// it: a memory-only broker under a manual clock (two symbols, a fixed seed), its token in a file of
// a temporary folder (mode 0600), and the options that make a `RemoteTerminal` use that file.
// `serve()` starts a real `TerminalServer`; a test that scripts faults puts a `ScriptedLinkServer`
// on `terminal()` instead. Also a login to the demo account and an order with its stop, as the link
// tests send them. Header-only.
#pragma once

#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/manual_clock.hpp"
#include "support/temporary_folder.hpp"
#include "terminal/remote/link_protocol.hpp"
#include "terminal/remote/remote_terminal.hpp"
#include "terminal/remote/terminal_server.hpp"
#include "terminal/simulator/simulated_broker.hpp"
#include "terminal/simulator/simulated_terminal.hpp"

namespace kelvoran_trading::testing {

inline const std::vector<std::string> LINKED_SYMBOLS = {"Volatility 75 Index", "EURUSD"};

// A login to the simulator's demo account (any login and password open it) through the link at `path`.
inline terminal::InitializeRequest demo_login(const std::string& path,
                                              const std::string& server = terminal::simulator::DEMO_SERVER) {
  terminal::InitializeRequest request;
  request.path = path;
  request.login = 4242;
  request.password = "mot-de-passe";
  request.server = server;
  request.timeout_ms = 15000;
  return request;
}

// A market buy of 0.01 lot of the first linked symbol, with a hard stop 1 % under the ask.
inline terminal::TradeRequest buy_with_stop(terminal::Terminal& terminal) {
  const double ask = terminal.symbol_info_tick(LINKED_SYMBOLS.front()).value().ask.value();
  terminal::TradeRequest request;
  request.symbol = LINKED_SYMBOLS.front();
  request.volume = 0.01;
  request.type = terminal::ORDER_TYPE_BUY;
  request.price = ask;
  request.sl = std::round(ask * 0.99);
  request.deviation = 20;
  request.magic = 750024;
  request.comment = "lien";
  request.type_time = terminal::ORDER_TIME_GTC;
  request.type_filling = terminal::ORDER_FILLING_FOK;
  return request;
}

struct SimulatorLink {
  SimulatorLink() {
    terminal::simulator::MemoryOnlySetup setup;
    setup.settings.seed = 20;
    setup.origin = platform::UtcTime{std::chrono::sys_days{std::chrono::year{2025} / 12 / 20}};
    setup.symbols = LINKED_SYMBOLS;
    broker = std::make_shared<terminal::simulator::SimulatedBroker>(std::move(setup), clock);
    terminal::remote::write_link_token(token, token_file);
  }

  // A new handle on the broker, as each connection of a server gets.
  std::shared_ptr<terminal::Terminal> terminal() const {
    return std::make_shared<terminal::simulator::SimulatedTerminal>(broker);
  }

  // Starts the real server (on a free port, or on `port` to play a server that comes back); returns
  // its path "mt5-link://127.0.0.1:PORT".
  std::string serve(std::uint16_t port = 0) {
    terminal::remote::TerminalServerOptions server_options;
    server_options.port = port;
    server_options.token = token;
    server.emplace([this] { return terminal(); }, server_options);
    server->start();
    return "mt5-link://127.0.0.1:" + std::to_string(server->port());
  }

  terminal::remote::RemoteTerminalOptions options(
      std::chrono::milliseconds call_timeout = std::chrono::seconds(10)) const {
    return {.call_timeout = call_timeout,
            .connect_timeout = std::chrono::seconds(5),
            .token_file = token_file,
            .clock = clock};
  }

  TemporaryFolder folder;
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::shared_ptr<terminal::simulator::SimulatedBroker> broker;
  std::string token = terminal::remote::new_link_token();
  std::filesystem::path token_file = folder.path() / "mt5-link.token";
  std::optional<terminal::remote::TerminalServer> server;
};

}  // namespace kelvoran_trading::testing
