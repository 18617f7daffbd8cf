// The tests' name for the platform's hand-moved clock (platform/manual_clock.hpp).
#pragma once

#include "platform/manual_clock.hpp"

namespace kelvoran_trading::testing {

using ManualClock = platform::ManualClock;

}  // namespace kelvoran_trading::testing
