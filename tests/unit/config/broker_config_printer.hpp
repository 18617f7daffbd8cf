// Readable test failures: a BrokerConfig prints as its stored JSON object.
#pragma once

#include <ostream>

#include "config/broker_config.hpp"
#include "config/broker_config_file.hpp"

namespace kelvoran_trading::config {

inline void PrintTo(const BrokerConfig& config, std::ostream* out) { *out << broker_config_to_json(config).dump(); }

}  // namespace kelvoran_trading::config
