// The page's "Simulateur" panel, without the lock or the gateway: the actions it sends, read from the
// page's (action, arguments) into typed commands, and the replies, typed records turned into the
// page's JSON only by their `to_json`.
//
// Actions and their arguments (a JSON object):
//   "terminal_trade_allowed", "tradeapi_disabled", "account_trade_allowed", "account_trade_expert":
//       {"value": boolean}
//   "open_position":  {"symbol", "side": "BUY"|"SELL", "volume", "sl" (optional), "tp" (optional)}
//   "close_position": {"ticket", "volume" (optional: the whole position)}
// Numbers and booleans follow the settings' coercion rules (config/setting_coercion.hpp).
//
// Pure functions, no state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json_fwd.hpp>

#include "terminal/simulator_control.hpp"

namespace kelvoran_trading::app {

inline constexpr std::string_view SIMULATOR_NOT_CONNECTED = "Simulateur non connecte";

struct SwitchCommand {
  terminal::SimulatorSwitch which = terminal::SimulatorSwitch::terminal_trade_allowed;
  bool on = true;
};
// The symbol as the user typed it; the API resolves it.
struct OpenCommand {
  terminal::UserOrder order;
};
struct CloseCommand {
  std::uint64_t ticket = 0;
  std::optional<double> volume;
};
using SimulatorCommand = std::variant<SwitchCommand, OpenCommand, CloseCommand>;

// Fails with platform::ValidationError and its French message for an unknown action or arguments
// that cannot be read.
SimulatorCommand simulator_command(std::string_view action, const nlohmann::ordered_json& arguments);

struct SimulatorStateReply {
  terminal::SimulatorOverview overview;
};

struct SimulatorActionReply {
  bool ok = false;
  std::string message;
  std::optional<std::uint64_t> ticket;  // the position opened or closed
  // The simulator after the action, so the panel shows it at once.
  std::optional<terminal::SimulatorOverview> overview;
};

// The outcome of each command on the simulator (an absent answer: not connected).
SimulatorActionReply switch_reply(const SwitchCommand& command, bool switched);
SimulatorActionReply open_reply(const terminal::UserOrder& order,
                                const std::optional<terminal::SendResult>& result);
SimulatorActionReply close_reply(const CloseCommand& command,
                                 const std::optional<terminal::SendResult>& result);

// {"ok": true, "seed", "origin", "servers", "settings": {...}, "terminal": {...}, "account": {...}};
// seeds are texts, since they may not fit the page's numbers.
void to_json(nlohmann::ordered_json& json, const SimulatorStateReply& reply);
// {"ok", "message", "ticket" (when known), "state" (the state object, when known)}.
void to_json(nlohmann::ordered_json& json, const SimulatorActionReply& reply);

}  // namespace kelvoran_trading::app
