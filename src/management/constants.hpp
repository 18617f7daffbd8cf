// The recommendations and severities that trade management produces. The execution layer compares
// against these texts; they also cross into the journal and the page unchanged.
#pragma once

#include <string_view>

namespace kelvoran_trading::management {

inline constexpr std::string_view ACTION_HOLD = "HOLD";
inline constexpr std::string_view ACTION_REDUCE = "REDUCE";
inline constexpr std::string_view ACTION_CLOSE = "CLOSE";

inline constexpr std::string_view SEVERITY_LOW = "LOW";
inline constexpr std::string_view SEVERITY_MEDIUM = "MEDIUM";
inline constexpr std::string_view SEVERITY_HIGH = "HIGH";

}  // namespace kelvoran_trading::management
