// "simulator-state.json": the seed, the market's origin, the tick counters and every account with its
// positions, deals and orders. Written whole through a temporary file and an atomic rename after
// every change (mode 0600: it holds the password hashes). A file that cannot be read as a state is
// moved aside to "simulator-state.json.unreadable-<time>" rather than overwritten, so nothing is lost.
#pragma once

#include <filesystem>
#include <optional>

#include "terminal/simulator/book_records.hpp"

namespace kelvoran_trading::terminal::simulator {

inline constexpr const char* STATE_FILE_NAME = "simulator-state.json";

// Absent when there is no state yet (or the unreadable one was moved aside).
std::optional<BrokerState> load_broker_state(const std::filesystem::path& folder,
                                             platform::UtcTime now);
void save_broker_state(const std::filesystem::path& folder, const BrokerState& state);

}  // namespace kelvoran_trading::terminal::simulator
