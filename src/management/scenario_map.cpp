/*
 * Holds scenarios in a vector of entries, with a hash index from key to place and a sorted list of
 * the places that are open. Changes keep the three in step, so lookups need no scan. A removal
 * only empties its entry, which leaves the other places valid until `close_up_holes` renumbers
 * them.
 */
#include "management/scenario_map.hpp"

#include <algorithm>

namespace kelvoran_trading::management {

namespace {

bool is_open(const TradeScenario& scenario) { return scenario.status() == "OPEN"; }

// Keeps `places` ascending with `place` in it exactly when `wanted`.
void mark(std::vector<std::size_t>& places, std::size_t place, bool wanted) {
  // One search gives both the match and the spot to insert at, so the order holds without sorting.
  const auto found = std::lower_bound(places.begin(), places.end(), place);
  const bool present = found != places.end() && *found == place;
  if (wanted && !present) places.insert(found, place);
  if (!wanted && present) places.erase(found);
}

}  // namespace

void ScenarioMap::assign(const std::string& key, TradeScenario scenario) {
  assign(key, std::make_shared<const TradeScenario>(std::move(scenario)));
}

void ScenarioMap::assign(const std::string& key, Stored scenario) {
  // Read before `scenario` is moved from below.
  const bool open = is_open(*scenario);
  if (const auto found = places_.find(key); found != places_.end()) {
    entries_[found->second].scenario = std::move(scenario);
    mark(open_, found->second, open);
    return;
  }
  const std::size_t place = entries_.size();
  places_.emplace(key, place);
  entries_.push_back(Entry{key, std::move(scenario)});
  // The new place is the highest so far, so adding it at the end keeps `open_` ascending.
  if (open) open_.push_back(place);
  ++size_;
}

bool ScenarioMap::erase(const std::string& key) {
  const auto found = places_.find(key);
  if (found == places_.end()) return false;
  const std::size_t place = found->second;
  mark(open_, place, false);
  entries_[place].scenario.reset();
  places_.erase(found);
  --size_;
  // With 10 scenarios left the holes are closed at 16, with 100 left at 100; the floor spares
  // small maps frequent renumbering.
  if (entries_.size() - size_ >= std::max<std::size_t>(size_, 16)) close_up_holes();
  return true;
}

void ScenarioMap::close_up_holes() {
  std::vector<Entry> kept;
  kept.reserve(size_);
  for (Entry& entry : entries_)
    if (entry.scenario) kept.push_back(std::move(entry));
  entries_ = std::move(kept);
  places_.clear();
  open_.clear();
  // Places have shifted down, so both indexes are rebuilt; walking upwards leaves `open_` sorted.
  for (std::size_t place = 0; place < entries_.size(); ++place) {
    places_.emplace(entries_[place].key, place);
    if (is_open(*entries_[place].scenario)) open_.push_back(place);
  }
}

// The pointer is borrowed: replacing or erasing the key may end the scenario unless another copy
// of the map shares it.
const TradeScenario* ScenarioMap::find(const std::string& key) const {
  const auto found = places_.find(key);
  return found == places_.end() ? nullptr : entries_[found->second].scenario.get();
}

std::vector<TradeScenario> ScenarioMap::values() const {
  std::vector<TradeScenario> out;
  out.reserve(size_);
  for_each([&](const std::string&, const TradeScenario& scenario) { out.push_back(scenario); });
  return out;
}

std::optional<std::size_t> ScenarioMap::place_of(const std::string& key) const {
  const auto found = places_.find(key);
  return found == places_.end() ? std::nullopt : std::optional(found->second);
}

}  // namespace kelvoran_trading::management
