// `ScenarioMap`: the stored scenarios keyed by the text of their position identifier, in the order
// each key was first stored (replacing keeps the place, a new key goes last, a removed one leaves).
//
// Made for a store that changes one scenario at a time and for readers that keep what they read:
// each scenario is held as a shared immutable value, so a copy of the map shares them and costs
// pointers, not scenarios; a removal leaves a hole that is closed up once holes are as many as
// scenarios, so a change costs the same whatever the number stored. The map also keeps which
// scenarios are "OPEN", so a pass over the open ones costs what they are, not what is stored.
// A plain value without locks: the store guards the one it owns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "management/trade_scenario.hpp"

namespace kelvoran_trading::management {

class ScenarioMap {
 public:
  using Stored = std::shared_ptr<const TradeScenario>;
  struct Entry {
    std::string key;
    Stored scenario;  // null: removed
  };

  // Replaces the scenario under `key` in place, or adds it at the end.
  void assign(const std::string& key, Stored scenario);
  void assign(const std::string& key, TradeScenario scenario);
  bool erase(const std::string& key);
  // Null when nothing is stored under `key`.
  const TradeScenario* find(const std::string& key) const;
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // Every stored scenario in order, as values.
  std::vector<TradeScenario> values() const;
  // Calls `visit(key, scenario)` for every stored scenario in order.
  template <typename Visit>
  void for_each(Visit&& visit) const {
    for (const Entry& entry : entries_)
      if (entry.scenario) visit(entry.key, *entry.scenario);
  }
  // The places of the "OPEN" scenarios, ascending (their stored order). A place names an entry
  // until the next change.
  const std::vector<std::size_t>& open_places() const { return open_; }
  // Absent when `key` is not stored.
  std::optional<std::size_t> place_of(const std::string& key) const;
  const Entry& entry_at(std::size_t place) const { return entries_[place]; }

 private:
  void close_up_holes();

  std::vector<Entry> entries_;
  std::unordered_map<std::string, std::size_t> places_;  // key -> index into entries_
  std::vector<std::size_t> open_;                        // places of "OPEN" scenarios, ascending
  std::size_t size_ = 0;
};

}  // namespace kelvoran_trading::management
