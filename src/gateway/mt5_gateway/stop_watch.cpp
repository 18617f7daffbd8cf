#include "gateway/mt5_gateway/stop_watch.hpp"

#include <algorithm>
#include <cmath>
#include <set>

namespace kelvoran_trading::gateway {
namespace {

// Listed prices come back rounded to the symbol's digits: a relative tolerance absorbs the noise.
bool same_stop(double a, double b) {
  return std::abs(a - b) <= 1e-9 * std::max({1.0, std::abs(a), std::abs(b)});
}

}  // namespace

std::vector<ListedStopChange> StopWatch::observe(const std::vector<terminal::Position>& positions) {
  std::vector<ListedStopChange> changes;
  std::set<std::uint64_t> listed;
  for (const terminal::Position& position : positions) {
    listed.insert(position.ticket);
    const double stop = position.sl.value_or(0.0);
    const auto [known, fresh] = seen_.try_emplace(position.ticket, Seen{stop, {}});
    Seen& seen = known->second;
    if (fresh) continue;
    if (same_stop(stop, seen.stop)) continue;
    const auto match = std::find_if(seen.expected.begin(), seen.expected.end(),
                                    [&](double expected) { return same_stop(expected, stop); });
    if (match != seen.expected.end()) {
      seen.expected.erase(seen.expected.begin(), match + 1);
    } else {
      changes.push_back({position.ticket, position.symbol, seen.stop, stop});
    }
    seen.stop = stop;
  }
  std::erase_if(seen_, [&](const auto& entry) { return !listed.contains(entry.first); });
  return changes;
}

void StopWatch::expect(std::uint64_t ticket, double stop) {
  // A position not listed yet has nothing to compare with: its first listing is its baseline.
  const auto known = seen_.find(ticket);
  if (known == seen_.end()) return;
  auto& expected = known->second.expected;
  expected.push_back(stop);
  // Requests the listing never showed (replaced before it looked) need not be kept for ever.
  if (expected.size() > 8) expected.erase(expected.begin());
}

}  // namespace kelvoran_trading::gateway
