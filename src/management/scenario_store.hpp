// `TradeScenarioStore` (also `ScenarioStore`): the trade scenarios in one JSON document replaced
// atomically on every change, and the append-only JSON Lines journal of management decisions, which
// is also the source of the early-exit simulation report.
//
// Files: the scenarios document (two-space indentation, keys "schema_version", "updated_at",
// "scenarios") and the journal (one compact object per line: "timestamp", "event", then the fields
// in order). Every operation looks at the scenarios file again, so changes made outside the store
// are seen: the parsed scenarios are kept and served again while the file is the same one (same
// inode, size, modification and change times; every write of the store replaces it by a rename).
// The journal is indexed incrementally (see journal_file.hpp) with the same visible result, and so
// is what it says about each position's early-exit simulation (`simulation_of`).
//
// Locking: the store owns one re-entrant lock. Each changing operation (`save`, `save_many`,
// `delete_scenario`) holds it across read, change, write and journal append; every file access
// holds it. Callers need no lock of their own. The clock gives "updated_at" and row timestamps.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <sys/types.h>

#include <nlohmann/json_fwd.hpp>

#include "management/invalidation_result.hpp"
#include "management/journal_events.hpp"
#include "management/journal_file.hpp"
#include "management/management_records.hpp"
#include "management/simulation_report.hpp"
#include "management/store_error.hpp"
#include "management/trade_scenario.hpp"
#include "platform/clock.hpp"

namespace kelvoran_trading::management {

// Scenarios keyed by the text of their position identifier, in the order each key was first stored.
class ScenarioMap {
 public:
  // Replaces the scenario under `key` in place, or adds it at the end.
  void assign(const std::string& key, TradeScenario scenario);
  bool erase(const std::string& key);
  const TradeScenario* find(const std::string& key) const;
  std::size_t size() const { return scenarios_.size(); }
  const std::vector<TradeScenario>& values() const { return scenarios_; }
  // The keys in the same order as `values`.
  const std::vector<std::string>& keys() const { return keys_; }

 private:
  std::vector<std::string> keys_;
  std::vector<TradeScenario> scenarios_;
  std::unordered_map<std::string, std::size_t> positions_;
};

// Whether `save` appends its "SCENARIO_SAVED" row (`save_many` its "SCENARIOS_SAVED" row).
enum class SavedRow { JOURNAL, SKIP };

// What the journal says about the early-exit simulation of one position.
struct PositionSimulation {
  bool settled = false;  // a "SIMULATION_RESULT" row holds a result for the position
  // The first "EARLY_EXIT_SIMULATION" row of the position whose "action" is "CLOSE" or "REDUCE";
  // null when there is none.
  JournalRow first_early_exit;
};

class TradeScenarioStore {
 public:
  // A root ending in ".json" (any case) names the scenarios file itself; otherwise it is the folder.
  // The folder is created with its missing parents.
  // `writers`: `FileWriters::sole` when no one else writes the folder's files (a backtest).
  TradeScenarioStore(const std::filesystem::path& root, std::shared_ptr<platform::Clock> clock,
                     const std::string& scenarios_file_name = "trade_scenarios.json",
                     const std::string& journal_file_name = "trade_journal.jsonl",
                     FileWriters writers = FileWriters::shared);

  const std::filesystem::path& folder() const { return folder_; }
  const std::filesystem::path& scenarios_path() const { return scenarios_path_; }
  const std::filesystem::path& journal_path() const { return journal_.path(); }
  const platform::Clock& clock() const { return *clock_; }

  // All stored scenarios. Fails with ScenarioStoreError "Impossible de restaurer les scenarios: {exc}"
  // when the file cannot be read or parsed or holds one invalid row.
  ScenarioMap _read() const;
  // The same scenarios without a copy: shared and immutable, served again while the file is unchanged.
  std::shared_ptr<const ScenarioMap> scenarios() const;
  // Replaces the scenarios file through a temporary sibling "." + name + "." + 32 hex + ".tmp".
  void _write(const ScenarioMap& scenarios);

  // One row: "timestamp", "event", then the event's fields in the order of its field list
  // (journal_events.hpp). Fails, with nothing written, when a value cannot be written.
  void append(const journal::Event& event);
  // The same row from an event name and the members of `fields` (a JSON object) in order, for
  // writers not yet moved to the typed events.
  void append_journal(std::string_view event, const nlohmann::ordered_json& fields);
  // The same row with no fields.
  void append_journal(std::string_view event);

  TradeScenario save(const TradeScenario& scenario, SavedRow row = SavedRow::JOURNAL);
  // One write for all of them.
  std::vector<TradeScenario> save_many(const std::vector<TradeScenario>& scenarios,
                                       SavedRow row = SavedRow::JOURNAL);
  // The "SCENARIO_SAVED" row of `save`, for a caller that saved the scenario among others.
  void record_scenario_saved(const TradeScenario& scenario);
  std::optional<TradeScenario> get(const PositionId& position_id) const;
  std::vector<TradeScenario> load_all() const;
  // The "OPEN" scenarios, only those among `open_position_ids` when given; journals
  // "SCENARIOS_RESTORED".
  std::vector<TradeScenario> restore(
      const std::optional<std::vector<PositionId>>& open_position_ids = std::nullopt);
  // The store's `delete` (a reserved word here). False, with nothing written, when nothing is stored
  // under the identifier.
  bool delete_scenario(const PositionId& position_id, const std::string& reason = "POSITION_CLOSED");

  void record_invalidation(const TradeScenario& scenario, const InvalidationResult& result);
  void record_management_plan(const TradeManagementPlan& plan);
  void record_simulation_result(const SimulationTradeResult& result);

  // Journal rows oldest first, all or those whose "event" equals `event`. Fails with
  // ScenarioStoreError "Journal JSONL invalide: {exc}" on a malformed complete line.
  std::vector<JournalRow> journal_events(const std::optional<std::string>& event = std::nullopt) const;
  // The rows naming the position (journal_file.hpp), oldest first, costing only those; fails likewise.
  std::vector<JournalRow> journal_rows_of(const PositionId& position_id) const;
  SimulationReport simulation_report() const;
  // Read from an index that follows the journal as it grows: the cost of a call does not depend on
  // the length of the journal. Fails like `journal_events`.
  PositionSimulation simulation_of(const std::string& position_key) const;
  // The same for several positions, in the order given, with one look at the journal.
  std::vector<PositionSimulation> simulations_of(const std::vector<std::string>& position_keys) const;
  // Changes whenever what `simulations_of` answers may have changed; looks at the journal the same
  // way. Lets a caller keep conclusions drawn from it until then.
  std::uint64_t simulation_version() const;

 private:
  struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modified_ns = 0;
    std::int64_t changed_ns = 0;
    bool operator==(const FileIdentity&) const = default;
  };
  struct CachedScenarios {
    FileIdentity identity;
    std::shared_ptr<const ScenarioMap> scenarios;
  };
  struct SimulationIndex {
    std::uint64_t generation = 0;
    std::size_t results_read = 0;
    std::size_t early_exits_read = 0;
    std::unordered_set<std::string> settled;
    std::unordered_map<std::string, JournalRow> first_early_exit;
  };

  std::optional<FileIdentity> scenarios_file_identity() const;
  void follow_simulation_rows() const;
  // A journal row's first two members, "timestamp" (now) and "event"; and the durable append of a
  // complete row.
  nlohmann::ordered_json _journal_row(std::string_view event) const;
  void _append_row(const nlohmann::ordered_json& row);

  std::shared_ptr<platform::Clock> clock_;
  std::filesystem::path folder_;
  std::filesystem::path scenarios_path_;
  std::string scenarios_file_name_;
  mutable std::recursive_mutex mutex_;
  mutable JournalFile journal_;
  mutable std::optional<CachedScenarios> cached_scenarios_;
  FileWriters writers_ = FileWriters::shared;
  mutable SimulationIndex simulation_index_;
  mutable std::uint64_t simulation_version_ = 0;
};

using ScenarioStore = TradeScenarioStore;

// For the application's restart: `store.restore(open_position_ids)`.
std::vector<TradeScenario> restore_trade_scenarios(
    TradeScenarioStore& store,
    const std::optional<std::vector<PositionId>>& open_position_ids = std::nullopt);

}  // namespace kelvoran_trading::management
