// The simulated terminal's control interface: each call goes to the broker for the account of the
// handle's session, and records "No IPC connection" while the handle is not attached.
#include "terminal/simulator/simulated_terminal.hpp"

namespace kelvoran_trading::terminal::simulator {

std::optional<SimulatorOverview> SimulatedTerminal::simulator_overview() {
  const auto current = session();
  if (!current) return std::nullopt;
  return current->broker->overview(current->account);
}

bool SimulatedTerminal::set_switch(SimulatorSwitch which, bool on) {
  const auto current = session();
  return current && current->broker->set_switch(current->account, which, on);
}

std::optional<SendResult> SimulatedTerminal::open_as_user(const UserOrder& order) {
  const auto current = session();
  if (!current) return std::nullopt;
  return current->broker->open_as_user(current->account, order);
}

std::optional<SendResult> SimulatedTerminal::close_as_user(std::uint64_t ticket,
                                                           std::optional<double> volume) {
  const auto current = session();
  if (!current) return std::nullopt;
  return current->broker->close_as_user(current->account, ticket, volume);
}

}  // namespace kelvoran_trading::terminal::simulator
