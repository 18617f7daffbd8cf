// `TradeScenarioStore` (also `ScenarioStore`): the trade scenarios, and the append-only JSON Lines
// journal of management decisions, which is also the source of the early-exit simulation report.
//
// Files: the scenarios document and its change log (scenario_files.hpp), and the journal (one
// compact object per line: "timestamp", "event", then the fields in order; journal_file.hpp). A
// change costs one line of the change log, the size of what changed, whatever is stored: the
// scenarios are kept in memory, and the log is folded into a new document once it outgrows the
// document (`fold`). A fold builds the document without the store's lock, off the caller's thread
// for a store of the user's folder, and takes the lock only to put the files in place.
//
// Every operation looks at both files again (one `stat` each), so changes made outside the store
// are seen: lines appended to the log are applied, any other change reads both files afresh. A
// document or log that cannot be read fails every read and every change, and nothing is written
// to either until it reads again. The journal is indexed incrementally with the same visible
// result, and so is what it says about each position's early-exit simulation (`simulation_of`).
//
// A `Pass` makes several operations one: while it is held, each file is looked at by the first
// operation that needs it and not again, except the journal after the store's own appends; a change
// made outside the store during the pass is seen by the first operation after it.
//
// Locking: the store owns one re-entrant lock. Each changing operation (`save`, `save_many`,
// `delete_scenario`) holds it across read, change, write and journal append; every file access
// holds it. Callers need no lock of their own. The clock gives "updated_at" and row timestamps.
#pragma once

#include <cstdint>
#include <functional>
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
#include "management/scenario_files.hpp"
#include "management/scenario_map.hpp"
#include "management/management_records.hpp"
#include "management/simulation_report.hpp"
#include "management/store_error.hpp"
#include "management/trade_scenario.hpp"
#include "platform/background_task.hpp"
#include "platform/clock.hpp"
#include "platform/files.hpp"

namespace kelvoran_trading::management {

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
  const std::filesystem::path& scenarios_path() const { return files_.document; }
  const std::filesystem::path& change_log_path() const { return files_.change_log; }
  const std::filesystem::path& journal_path() const { return journal_.path(); }
  const platform::Clock& clock() const { return *clock_; }

  // A log longer than this is folded once it is also longer than the document.
  static constexpr std::uint64_t FOLD_MINIMUM_BYTES = 256 * 1024;

  ~TradeScenarioStore();

  // Holds the store's lock for its life (other threads wait for the pass to end); passes nest.
  class Pass {
   public:
    explicit Pass(const TradeScenarioStore& store);
    ~Pass();
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;

   private:
    const TradeScenarioStore& store_;
    std::unique_lock<std::recursive_mutex> lock_;
  };

  // All stored scenarios. Fails with ScenarioStoreError "Impossible de restaurer les scenarios: {exc}"
  // when a file cannot be read or parsed or holds one invalid row or change.
  ScenarioMap _read() const;
  // The same scenarios without a copy: immutable, shared with the store until its next change.
  std::shared_ptr<const ScenarioMap> scenarios() const;
  // Replaces all stored scenarios by `scenarios`: a new document, through a temporary sibling
  // "." + name + "." + 32 hex + ".tmp", and an empty change log.
  void _write(const ScenarioMap& scenarios);
  // Folds the change log into a new document now, on the calling thread; nothing when the log is
  // empty. The lock is held to take the scenarios and to put the files in place, not while the
  // document is built and written. Fails like `_read`, or with the file error.
  void fold();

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
  // The positions with an early exit and no result yet, in no particular order.
  std::vector<std::string> positions_awaiting_settlement() const;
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
  // The scenarios as both files gave them, and what was seen of the files.
  struct Loaded {
    ScenarioState state;
    std::optional<FileIdentity> document;
    std::optional<FileIdentity> log;
    std::uint64_t document_bytes = 0;
    std::uint64_t log_applied = 0;  // end of the last complete line of the log applied
    std::uint64_t last_line_offset = 0;
    std::string last_line;          // that line, to notice a log rewritten in place
    std::uint64_t load_number = 0;  // which reading of the files this is
  };
  struct SimulationIndex {
    std::uint64_t generation = 0;
    std::size_t results_read = 0;
    std::size_t early_exits_read = 0;
    std::unordered_set<std::string> settled;
    std::unordered_map<std::string, JournalRow> first_early_exit;
    std::unordered_set<std::string> awaiting_settlement;  // an early exit and no result yet
  };

  std::optional<FileIdentity> identity_of(const std::filesystem::path& path) const;
  // The scenarios as the files hold them now; fails with the store's error.
  Loaded& current() const;
  Loaded load_files() const;
  // Applies the lines appended to the log since `loaded` read it; false when the log is not the one
  // it read (replaced, shorter, or rewritten).
  bool follow_log(Loaded& loaded, const FileIdentity& log) const;
  // Appends the line `line_of(next sequence)` to the change log, then applies `change` in memory.
  void record_change(const std::function<std::string(std::uint64_t)>& line_of,
                     const std::function<void(ScenarioMap&)>& change);
  void fold_when_due();
  platform::AtomicWriteOptions document_options() const;
  void put_document_in_place(Loaded& loaded, std::uint64_t document_bytes, std::uint64_t sequence,
                             std::uint64_t log_offset);

  void follow_simulation_rows() const;
  // A journal row's first two members, "timestamp" (now) and "event"; and the durable append of a
  // complete row.
  nlohmann::ordered_json _journal_row(std::string_view event) const;
  void _append_row(const nlohmann::ordered_json& row);

  std::shared_ptr<platform::Clock> clock_;
  std::filesystem::path folder_;
  ScenarioFiles files_;
  std::string scenarios_file_name_;
  mutable std::recursive_mutex mutex_;
  mutable JournalFile journal_;
  mutable std::optional<Loaded> loaded_;
  mutable std::uint64_t loads_ = 0;
  FileWriters writers_ = FileWriters::shared;
  bool folding_ = false;                      // a fold has taken the scenarios and not finished
  std::uint64_t fold_retry_after_bytes_ = 0;  // after a failed fold: the log size to try again at
  mutable int passes_ = 0;                // `Pass`es held, all on the thread holding the lock
  mutable bool files_looked_ = false;     // in this pass, at the scenarios document and change log
  mutable bool journal_looked_ = false;   // in this pass, at the journal since its last append
  mutable SimulationIndex simulation_index_;
  mutable std::uint64_t simulation_version_ = 0;
  // Last member: destroyed first, so a fold in progress ends before the store does.
  std::unique_ptr<platform::BackgroundTask> background_fold_;
};

using ScenarioStore = TradeScenarioStore;

// For the application's restart: `store.restore(open_position_ids)`.
std::vector<TradeScenario> restore_trade_scenarios(
    TradeScenarioStore& store,
    const std::optional<std::vector<PositionId>>& open_position_ids = std::nullopt);

}  // namespace kelvoran_trading::management
