/*
 * Turns the text of the scenarios document and of its change log into a `ScenarioState`, and
 * scenarios back into text; opening, writing and syncing files is left to the caller. The document
 * has to be read first, since it sets the number from which the log goes on. Log lines are then
 * fed to `apply_change_line` one by one in file order, and each moves the state forward by one
 * change. Rows from both sources pass through `store_row`, so they are checked and keyed alike.
 */
#include "management/scenario_files.hpp"

#include <stdexcept>

#include <nlohmann/json.hpp>

#include "platform/ascii.hpp"
#include "platform/json_text.hpp"

namespace kelvoran_trading::management {

namespace {

// The rows of a scenarios document: a bare array, or the "scenarios" entry of an object.
const nlohmann::json& document_rows(const nlohmann::json& document) {
  // Static because a reference is returned: a local array would be gone before the caller loops
  // over it.
  static const nlohmann::json none = nlohmann::json::array();
  if (document.is_array()) return document;
  if (!document.is_object()) throw std::runtime_error("document de scenarios inattendu");
  const auto found = document.find("scenarios");
  if (found == document.end()) return none;
  if (!found->is_array()) throw std::runtime_error("\"scenarios\" n'est pas une liste");
  return *found;
}

void store_row(ScenarioMap& scenarios, const nlohmann::json& row, const platform::Clock& clock) {
  if (!row.is_object() || !row.contains("position_id")) throw std::runtime_error("ligne sans position_id");
  // The key is rebuilt from the parsed identifier, as a removal line does it, so both reach the
  // same entry.
  scenarios.assign(position_id_text(position_id_from_json(row["position_id"])), TradeScenario::from_dict(row, clock));
}

std::uint64_t sequence_of(const nlohmann::json& value, const char* where) {
  // The parser types non-negative integers as unsigned, so -1, 2.0 and "2" are refused here
  // instead of being converted by `get`.
  if (!value.is_number_unsigned()) throw std::runtime_error(std::string(where) + ": numero de changement invalide");
  return value.get<std::uint64_t>();
}

}  // namespace

ScenarioMap& ScenarioState::writable() {
  // The count means something only under the lock that readers take to copy the pointer; without
  // it, a reader could join between this test and the change.
  if (scenarios.use_count() > 1) scenarios = std::make_shared<ScenarioMap>(*scenarios);
  return *scenarios;
}

ScenarioFiles scenario_files_of(const std::filesystem::path& document) {
  std::filesystem::path log = document;
  // "trades.JSON" gives "trades.changes.jsonl", while "trades.db" keeps its extension and gives
  // "trades.db.changes.jsonl".
  if (platform::ascii_lower(log.extension().string()) == ".json") log.replace_extension();
  log += ".changes.jsonl";
  return {document, log};
}

ScenarioState read_scenarios_document(std::string_view text, const platform::Clock& clock) {
  const nlohmann::json document = nlohmann::json::parse(text.begin(), text.end());
  ScenarioState state;
  for (const auto& row : document_rows(document)) store_row(state.writable(), row, clock);
  // A bare array has no room for the number, so it stays 0 and the log must start at 1.
  if (document.is_object())
    if (const auto found = document.find("change_sequence"); found != document.end())
      state.document_sequence = sequence_of(*found, "change_sequence");
  // With a document at 7, the next log line to take effect is 8.
  state.sequence = state.document_sequence;
  return state;
}

std::string scenarios_document(const ScenarioMap& scenarios, std::uint64_t sequence, platform::UtcTime updated_at) {
  nlohmann::ordered_json document;
  document["schema_version"] = 1;
  document["updated_at"] = internal::_iso(updated_at);
  auto& rows = document["scenarios"] = nlohmann::ordered_json::array();
  scenarios.for_each([&](const std::string&, const TradeScenario& scenario) { rows.push_back(scenario.to_dict()); });
  // Added after the rows are filled: `ordered_json` keeps its members in a vector, so a new member
  // can leave `rows` dangling.
  document["change_sequence"] = sequence;
  return platform::dump_json(document, platform::JsonLayout::INDENTED);
}

// One save is one line under one number, so a write cut short loses the whole save, not part of
// it.
std::string saved_change_line(std::uint64_t sequence, const std::vector<TradeScenario>& scenarios) {
  nlohmann::ordered_json line;
  line["sequence"] = sequence;
  auto& saved = line["saved"] = nlohmann::ordered_json::array();
  for (const auto& scenario : scenarios) saved.push_back(scenario.to_dict());
  return platform::dump_json(line, platform::JsonLayout::COMPACT) + "\n";
}

std::string removed_change_line(std::uint64_t sequence, const PositionId& position_id) {
  nlohmann::ordered_json line;
  line["sequence"] = sequence;
  line["removed"] = position_id_json(position_id);
  return platform::dump_json(line, platform::JsonLayout::COMPACT) + "\n";
}

void apply_change_line(std::string_view text, ScenarioState& state, const platform::Clock& clock) {
  if (platform::is_ascii_blank_text(text)) return;
  const nlohmann::json line = nlohmann::json::parse(text.begin(), text.end());
  if (!line.is_object() || !line.contains("sequence")) throw std::runtime_error("changement sans numero");
  const std::uint64_t sequence = sequence_of(line["sequence"], "sequence");
  if (sequence <= state.document_sequence) return;  // already in the document
  if (sequence != state.sequence + 1)
    throw std::runtime_error("changement " + std::to_string(state.sequence + 1) + " manquant (trouve " +
                             std::to_string(sequence) + ")");
  if (const auto saved = line.find("saved"); saved != line.end()) {
    if (!saved->is_array()) throw std::runtime_error("\"saved\" n'est pas une liste");
    for (const auto& row : *saved) store_row(state.writable(), row, clock);
  } else if (const auto removed = line.find("removed"); removed != line.end()) {
    // Removing a key that is not stored is no error; the line still uses up its number.
    state.writable().erase(position_id_text(position_id_from_json(*removed)));
  } else {
    throw std::runtime_error("changement " + std::to_string(sequence) + " sans contenu");
  }
  // Moved last, so it counts only changes applied in full. A throw halfway through `saved` can
  // leave earlier rows in the map, so the caller has to drop the state then.
  state.sequence = sequence;
}

}  // namespace kelvoran_trading::management
