#include <stdexcept>

#include "gateway/mt5_gateway/mt5_gateway.hpp"

namespace kelvoran_trading::gateway {

management::TradeScenario MT5Gateway::register_auto_scenario(std::int64_t, const std::string&, const std::string&,
                                                             double, double, double, std::optional<double>,
                                                             const ScenarioRegistration&) {
  throw std::logic_error("register_auto_scenario: not built yet");
}

void MT5Gateway::_journal_confirmed_position_change(const terminal::Position&, const std::string&,
                                                    std::optional<double>) {}

}  // namespace kelvoran_trading::gateway
