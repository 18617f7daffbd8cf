// The page's "Simulateur" panel: the state and the control interface of the built-in simulator,
// reached through the connected MT5 gateway when its terminal is the simulator. Under the lock, as
// every call into the gateway; each action leaves a line in the message log.
#include <mutex>
#include <type_traits>
#include <variant>

#include <nlohmann/json.hpp>

#include "app/simulator_panel.hpp"
#include "app/terminal_gateway.hpp"
#include "app/trading_api.hpp"
#include "gateway/mt5_gateway/mt5_gateway.hpp"
#include "platform/errors.hpp"

namespace kelvoran_trading::app {

namespace {

nlohmann::ordered_json not_connected() { return {{"ok", false}, {"message", SIMULATOR_NOT_CONNECTED}}; }

}  // namespace

terminal::SimulatorControl* TradingApi::_simulator_control_locked() {
  gateway::MT5Gateway* mt5 = terminal_gateway(session_.gateway.get());
  if (mt5 == nullptr || !session_.connected) return nullptr;
  return mt5->simulator_control();
}

nlohmann::ordered_json TradingApi::simulator_state() {
  std::lock_guard guard(lock_);
  terminal::SimulatorControl* control = _simulator_control_locked();
  const auto overview = control != nullptr ? control->simulator_overview() : std::nullopt;
  if (!overview) return not_connected();
  return SimulatorStateReply{*overview};
}

nlohmann::ordered_json TradingApi::simulator_control(const std::string& action,
                                                     const nlohmann::ordered_json& arguments) {
  std::lock_guard guard(lock_);
  terminal::SimulatorControl* control = _simulator_control_locked();
  if (control == nullptr) return not_connected();
  SimulatorCommand command;
  try {
    command = simulator_command(action, arguments);
  } catch (const platform::ValidationError& error) {
    return {{"ok", false}, {"message", error.what()}};
  }
  SimulatorActionReply reply = std::visit(
      [&](auto& item) -> SimulatorActionReply {
        using Item = std::decay_t<decltype(item)>;
        if constexpr (std::is_same_v<Item, SwitchCommand>) {
          return switch_reply(item, control->set_switch(item.which, item.on));
        } else if constexpr (std::is_same_v<Item, OpenCommand>) {
          item.order.symbol = session_.gateway->resolve_symbol(item.order.symbol);
          return open_reply(item.order, control->open_as_user(item.order));
        } else {
          return close_reply(item, control->close_as_user(item.ticket, item.volume));
        }
      },
      command);
  reply.overview = control->simulator_overview();
  auto_mode_.logs.add(LogKind::simulator, "Simulateur: " + reply.message);
  return reply;
}

}  // namespace kelvoran_trading::app
