#include "app/auto_status.hpp"

#include <cmath>
#include <limits>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/text.hpp"

namespace kelvoran_trading::app {

nlohmann::ordered_json AutoStatus::to_json() const {
  return {{"enabled", enabled},
          {"operational", operational},
          {"state", state},
          {"message", message},
          {"symbol", symbol},
          {"confidence", confidence},
          {"last_check_at", last_check_at},
          {"watchlist_count", watchlist_count}};
}

std::int64_t whole_confidence(double confidence) {
  if (!std::isfinite(confidence)) return 0;
  // Casting a double beyond the integer range is undefined; such a confidence is absurd anyway.
  constexpr double limit = 9.0e15;
  if (confidence > limit) return static_cast<std::int64_t>(limit);
  if (confidence < -limit) return -static_cast<std::int64_t>(limit);
  return static_cast<std::int64_t>(std::trunc(confidence));
}

}  // namespace kelvoran_trading::app
