// The built-in simulator's control interface: what can be done to the simulated terminal from
// outside the trading program, the way a user sitting at a real terminal would (tests, the
// demonstration, the page's "Simulateur" panel).
//   - switch the terminal's Algo Trading button (`trade_allowed`), `tradeapi_disabled`, and the
//     account's `trade_allowed` and `trade_expert`;
//   - open or close a position by hand, as the terminal's own user: magic 0, no comment, any volume
//     on the symbol's grid, with or without a stop. Such orders are not an expert's: neither Algo
//     Trading nor `trade_expert` stops them, as in a real terminal; everything else is checked;
//   - read the market's seed and origin and the simulator's settings.
//
// Only the simulator hands it out (`Terminal::simulator_control`), bound to the account of the
// handle's session; every other terminal hands out none. The caller serialises calls as it does for
// the terminal (the API lock); the simulator guards itself anyway.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.hpp"
#include "terminal/terminal.hpp"

namespace kelvoran_trading::terminal {

enum class SimulatorSwitch {
  terminal_trade_allowed,  // the Algo Trading button
  tradeapi_disabled,
  account_trade_allowed,
  account_trade_expert,
};

// The settings the simulator read from "simulator.json" (defaults where it has none).
struct SimulatorSetup {
  std::optional<std::uint64_t> seed;  // used when the state was first made
  double starting_balance = 0.0;
  int leverage = 0;
  double commission_per_lot = 0.0;
  int execution_delay_ms = 0;
  bool real_mode_server = false;
};

struct SimulatorOverview {
  std::uint64_t seed = 0;      // the market's, kept with the state
  platform::UtcTime origin{};  // the first instant of the market's history
  std::vector<std::string> servers;
  SimulatorSetup settings;
  bool terminal_trade_allowed = true;
  bool tradeapi_disabled = false;
  std::int64_t login = 0;  // the session's account
  std::string server;
  bool account_trade_allowed = true;
  bool account_trade_expert = true;
};

// A market order of the terminal's own user. No stop or target: 0 or absent.
struct UserOrder {
  std::string symbol;
  int type = ORDER_TYPE_BUY;  // ORDER_TYPE_BUY or ORDER_TYPE_SELL
  double volume = 0.0;
  std::optional<double> sl;
  std::optional<double> tp;
};

class SimulatorControl {
 public:
  virtual ~SimulatorControl() = default;

  // Absent while the terminal is not attached to an account.
  virtual std::optional<SimulatorOverview> simulator_overview() = 0;
  // False, and nothing switched, while not attached.
  virtual bool set_switch(SimulatorSwitch which, bool on) = 0;
  // The terminal's answer as `order_send` gives it (10009 with the ticket, or the refusal's code);
  // absent while not attached.
  virtual std::optional<SendResult> open_as_user(const UserOrder& order) = 0;
  // Closes `volume` lots of the position, all of it when absent; 10036 for a position that is not
  // open.
  virtual std::optional<SendResult> close_as_user(std::uint64_t ticket, std::optional<double> volume) = 0;
  // Builds the history of these symbols ahead of their first use, which takes tens of milliseconds
  // each. Safe to call without the caller's lock, beside its other calls: the program warms its
  // watch list this way so that no automatic cycle pays for it under its lock. Unknown names and a
  // detached terminal are ignored.
  virtual void prepare_symbols(const std::vector<std::string>& names) = 0;
};

}  // namespace kelvoran_trading::terminal
