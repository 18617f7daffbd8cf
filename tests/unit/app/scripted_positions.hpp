// An `AutoPositionReader` with scripted answers, for the watch-list and exposure rules without a
// gateway: counts per symbol (0 when not given), symbols whose count fails, and the open symbols
// (their reading fails when not given). Every count asked is recorded.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/auto_positions.hpp"
#include "platform/errors.hpp"

namespace kelvoran_trading::app::test {

class ScriptedPositions final : public AutoPositionReader {
 public:
  std::map<std::string, std::int64_t> counts;
  std::set<std::string> failing;
  std::optional<std::vector<std::string>> open = std::vector<std::string>{};
  std::vector<std::string> counted;

  std::int64_t count(const std::string& symbol) override {
    counted.push_back(symbol);
    if (failing.contains(symbol)) throw platform::ValidationError("Positions MT5 indisponibles");
    const auto found = counts.find(symbol);
    return found == counts.end() ? 0 : found->second;
  }

  std::vector<std::string> symbols() override {
    if (!open) throw platform::ValidationError("Positions MT5 indisponibles");
    return *open;
  }
};

}  // namespace kelvoran_trading::app::test
