// The scenario store's two files and how one reads into the other.
//
// The scenarios document, "trade_scenarios.json" by default, indented by two spaces:
//   {"schema_version": 1, "updated_at": <time text>, "scenarios": [<scenario>, ...],
//    "change_sequence": <the last change of the log it includes>}
// A document without "change_sequence" (written before the change log existed, or by hand)
// includes none. It may also be a bare array of scenarios; an object without "scenarios" holds
// none; when two rows carry the same identifier the later one wins.
//
// The change log beside it, "<document name without .json>.changes.jsonl": one compact line per
// change since, each forced to disk before the change is acknowledged:
//   {"sequence":<n>,"saved":[<scenario>, ...]}   what one save stored, in its order
//   {"sequence":<n>,"removed":<position_id>}     a scenario removed
// Sequences follow each other without a gap from the document's on. A line at or below the
// document's is already in it (the store folds the log into a new document, then empties the log;
// a crash in between leaves such lines). A missing sequence is lost data: the files fail to read.
// A last line without its line end is a change that was never acknowledged, and is ignored.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "management/scenario_map.hpp"
#include "management/trade_scenario.hpp"
#include "management/value_rules.hpp"
#include "platform/clock.hpp"

namespace kelvoran_trading::management {

struct ScenarioFiles {
  std::filesystem::path document;
  std::filesystem::path change_log;
};
ScenarioFiles scenario_files_of(const std::filesystem::path& document);

// The stored scenarios as of one change of the log.
// The map is shared with readers that keep it (copying a pointer under the store's lock).
struct ScenarioState {
  std::shared_ptr<ScenarioMap> scenarios = std::make_shared<ScenarioMap>();
  std::uint64_t sequence = 0;           // the last change applied
  std::uint64_t document_sequence = 0;  // the last change the document includes

  // The map to change: a copy first when a reader still holds it, so what it holds never changes.
  ScenarioMap& writable();
};

// Both fail with std::runtime_error (or a validation error of a scenario) on damage.
ScenarioState read_scenarios_document(std::string_view text, const platform::Clock& clock);
std::string scenarios_document(const ScenarioMap& scenarios, std::uint64_t sequence, platform::UtcTime updated_at);

// One line, with its line end.
std::string saved_change_line(std::uint64_t sequence, const std::vector<TradeScenario>& scenarios);
std::string removed_change_line(std::uint64_t sequence, const PositionId& position_id);
// Applies one complete line (without its line end) to `state`. A blank line changes nothing.
void apply_change_line(std::string_view line, ScenarioState& state, const platform::Clock& clock);

}  // namespace kelvoran_trading::management
