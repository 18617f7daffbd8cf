#include "gateway/mt5_gateway/stop_watch.hpp"

#include <algorithm>
#include <cmath>

namespace kelvoran_trading::gateway {
namespace {

// Listed prices come back rounded to the symbol's digits: a relative tolerance absorbs the noise.
bool same_stop(double a, double b) {
  return std::abs(a - b) <= 1e-9 * std::max({1.0, std::abs(a), std::abs(b)});
}

}  // namespace

StopWatch::Seen* StopWatch::find(std::uint64_t ticket) {
  const auto found =
      std::find_if(seen_.begin(), seen_.end(), [&](const Seen& seen) { return seen.ticket == ticket; });
  return found == seen_.end() ? nullptr : &*found;
}

std::vector<ListedStopChange> StopWatch::observe(const std::vector<terminal::Position>& positions) {
  std::vector<ListedStopChange> changes;
  for (Seen& seen : seen_) seen.listed = false;
  for (const terminal::Position& position : positions) {
    const double stop = position.sl.value_or(0.0);
    Seen* seen = find(position.ticket);
    if (!seen) {
      seen_.push_back({position.ticket, stop, {}, true});
      continue;
    }
    seen->listed = true;
    if (same_stop(stop, seen->stop)) continue;
    const auto match = std::find_if(seen->expected.begin(), seen->expected.end(),
                                    [&](double expected) { return same_stop(expected, stop); });
    if (match != seen->expected.end()) {
      seen->expected.erase(seen->expected.begin(), match + 1);
    } else {
      changes.push_back({position.ticket, position.symbol, seen->stop, stop});
    }
    seen->stop = stop;
  }
  std::erase_if(seen_, [](const Seen& seen) { return !seen.listed; });
  return changes;
}

void StopWatch::expect(std::uint64_t ticket, double stop) {
  // A position not listed yet has nothing to compare with: its first listing is its baseline.
  Seen* seen = find(ticket);
  if (!seen) return;
  seen->expected.push_back(stop);
  // Requests the listing never showed (replaced before it looked) need not be kept for ever.
  if (seen->expected.size() > 8) seen->expected.erase(seen->expected.begin());
}

}  // namespace kelvoran_trading::gateway
