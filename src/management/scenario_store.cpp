/*
 * Keeps trade scenarios in memory in step with a document and a change log on disk, and journals
 * what is done with them. Reads and changes start from `current`, which compares file identities
 * and then reuses the loaded state, applies the lines added to the log, or reads both files again.
 * Saves and removals go through `record_change`, which writes the log line before it touches
 * memory. Once the log has grown enough, `fold` writes a new document and drops the log lines it
 * covers. The methods call each other with the mutex held, which works because it is re-entrant.
 */
#include "management/scenario_store.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "platform/ascii.hpp"
#include "platform/crypto.hpp"
#include "platform/files.hpp"

namespace kelvoran_trading::management {

namespace {

bool names_json_file(const std::filesystem::path& root) {
  return platform::ascii_lower(root.extension().string()) == ".json";
}

std::filesystem::path folder_of(const std::filesystem::path& root) {
  if (!names_json_file(root)) return root;
  // A bare "trades.json" has an empty parent path, which names no folder to create; "." stands for
  // the working folder.
  return root.has_parent_path() ? root.parent_path() : std::filesystem::path(".");
}

std::filesystem::path scenarios_file_of(const std::filesystem::path& root, const std::string& file_name) {
  return names_json_file(root) ? root : root / file_name;
}

// A UUID's text has 36 characters, 4 of them hyphens, which leaves 32 hexadecimal digits.
std::string uuid_hex() {
  std::string text = platform::uuid4();
  text.erase(std::remove(text.begin(), text.end(), '-'), text.end());
  return text;
}

std::vector<PositionId> identifiers(const std::vector<TradeScenario>& scenarios) {
  std::vector<PositionId> out;
  out.reserve(scenarios.size());
  for (const auto& scenario : scenarios) out.push_back(scenario.position_id());
  return out;
}

}  // namespace

// The scenarios are not read here, so damaged files show at the first operation. Members are
// initialised in the order of their declaration: `scenarios_file_name_` is taken from `files_`,
// which must stay declared before it. `scenarios_file_name` is ignored when the root itself names
// a ".json" file.
TradeScenarioStore::TradeScenarioStore(const std::filesystem::path& root,
                                       std::shared_ptr<platform::Clock> clock,
                                       const std::string& scenarios_file_name,
                                       const std::string& journal_file_name, FileWriters writers)
    : clock_(std::move(clock)),
      folder_(folder_of(root)),
      files_(scenario_files_of(scenarios_file_of(root, scenarios_file_name))),
      scenarios_file_name_(files_.document.filename().string()),
      journal_(folder_of(root) / journal_file_name, writers),
      writers_(writers) {
  std::filesystem::create_directories(folder_);
  // The user's folder is folded off the caller's thread, which may hold the program's own lock; a
  // scratch folder is folded in line, where the run's order of events stays the same every time.
  if (writers_ == FileWriters::shared)
    background_fold_ = std::make_unique<platform::BackgroundTask>("scenario-fold", [this] {
      try {
        fold();
      } catch (const std::exception&) {
        // Left for later: the change log keeps every change, and the next fold tries again.
      }
    });
}

TradeScenarioStore::~TradeScenarioStore() { background_fold_.reset(); }

std::optional<TradeScenarioStore::FileIdentity> TradeScenarioStore::identity_of(
    const std::filesystem::path& path) const {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    // A missing file is a state of its own that compares equal to itself, so a new folder loads as
    // an empty store. Other errors, such as a refused permission, throw and are not taken for an
    // absent file.
    if (errno == ENOENT) return std::nullopt;
    throw std::runtime_error(path.string() + ": " + std::strerror(errno));
  }
  const auto nanoseconds = [](const timespec& time) {
    // 2 s and 5 ns become 2000000005; the cast comes first so that the product is computed in 64
    // bits.
    return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
  };
  // Device and inode show a file replaced by a rename; size and the two times show one changed in
  // place.
  return FileIdentity{status.st_dev, status.st_ino, status.st_size, nanoseconds(status.st_mtim),
                      nanoseconds(status.st_ctim)};
}

// The lock is taken before the count goes up and is released after the destructor's body, so
// `passes_` changes only under the lock.
TradeScenarioStore::Pass::Pass(const TradeScenarioStore& store) : store_(store), lock_(store.mutex_) {
  ++store_.passes_;
}

TradeScenarioStore::Pass::~Pass() {
  // Only the outermost pass clears the marks; an inner one that ends must not make the rest of the
  // outer pass look again.
  if (--store_.passes_ == 0) store_.files_looked_ = store_.journal_looked_ = false;
}

// ---- Reading -----------------------------------------------------------------------------------

TradeScenarioStore::Loaded& TradeScenarioStore::current() const {
  // This lock ends with the return, yet the reference points into `loaded_`: callers take the lock
  // first and keep it for as long as they use the result.
  std::lock_guard lock(mutex_);
  try {
    // The only writer knows its files: what it wrote or read last is what they hold.
    if (loaded_ && (writers_ == FileWriters::sole || files_looked_)) return *loaded_;
    const auto document = identity_of(files_.document);
    const auto log = identity_of(files_.change_log);
    // Outside a pass this stays false, so the next operation looks again. If the load below fails,
    // `loaded_` is empty and the test above does not pass on this mark alone.
    files_looked_ = passes_ > 0;
    // With the same document, a longer log needs only its new lines. If the document differs, the
    // log may have been cut to match it, so both are read from the start.
    if (loaded_ && loaded_->document == document) {
      if (loaded_->log == log) return *loaded_;
      if (log && follow_log(*loaded_, *log)) return *loaded_;
    }
    loaded_.reset();
    loaded_ = load_files();
    return *loaded_;
  } catch (const std::exception& error) {
    // `follow_log` changes the state line by line, so a failure may leave it half advanced;
    // dropping it makes the next call start from the files.
    loaded_.reset();
    throw ScenarioStoreError(std::string("Impossible de restaurer les scenarios: ") + error.what());
  }
}

TradeScenarioStore::Loaded TradeScenarioStore::load_files() const {
  Loaded loaded;
  // Each full reading gets a new number, by which `fold` sees that the files were read afresh
  // while it was working.
  loaded.load_number = ++loads_;
  // Taken before the bytes are read: if the file changes in between, the older identity no longer
  // matches and the next look reads again. Taken afterwards, it could vouch for content that was
  // not read.
  loaded.document = identity_of(files_.document);
  if (loaded.document) {
    const std::string text = platform::read_file(files_.document);
    loaded.state = read_scenarios_document(text, *clock_);
    loaded.document_bytes = text.size();
  }
  // `loaded` has no log yet, so `follow_log` skips its checks and cannot answer false; the result
  // needs no test.
  if (const auto log = identity_of(files_.change_log)) follow_log(loaded, *log);
  return loaded;
}

bool TradeScenarioStore::follow_log(Loaded& loaded, const FileIdentity& log) const {
  if (loaded.log) {
    const bool same_file = loaded.log->device == log.device && loaded.log->inode == log.inode;
    if (!same_file || static_cast<std::uint64_t>(log.size) < loaded.log_applied) return false;
    // The same inode and enough bytes do not show that the content is the same, so the last line
    // applied is compared with what now stands at its offset.
    if (!loaded.last_line.empty() &&
        platform::read_file_range(files_.change_log, loaded.last_line_offset, loaded.last_line.size()) !=
            loaded.last_line)
      return false;
  }
  // Reads no further than the size seen by `stat`; bytes added since then wait for the next look,
  // which finds a different identity.
  const std::string bytes = platform::read_file_range(files_.change_log, loaded.log_applied,
                                                      static_cast<std::uint64_t>(log.size) - loaded.log_applied);
  std::size_t start = 0;
  // A last line without its line end is a change never acknowledged: left unread.
  for (std::size_t end = bytes.find('\n'); end != std::string::npos; end = bytes.find('\n', start)) {
    const std::string_view line(bytes.data() + start, end - start);
    apply_change_line(line, loaded.state, *clock_);
    // A blank line counts as applied but is not remembered, since an empty `last_line` would
    // switch off the comparison above.
    if (!platform::is_ascii_blank_text(line)) {
      loaded.last_line_offset = loaded.log_applied + start;
      loaded.last_line.assign(line);
    }
    start = end + 1;
  }
  // With 300 bytes applied, 120 read and the last line feed at index 99, `start` is 100 and 400
  // bytes are now applied. The 20 bytes left are read again from their start once the line is
  // complete.
  loaded.log_applied += start;
  loaded.log = log;
  return true;
}

std::shared_ptr<const ScenarioMap> TradeScenarioStore::scenarios() const {
  std::lock_guard lock(mutex_);
  // Copying the pointer under the lock raises the count that `ScenarioState::writable` tests, so a
  // later change works on a copy and the caller's map stays as it is.
  return current().state.scenarios;
}

ScenarioMap TradeScenarioStore::_read() const { return *scenarios(); }

std::optional<TradeScenario> TradeScenarioStore::get(const PositionId& position_id) const {
  // Kept in a local because `found` points into this map, which the store may let go of meanwhile.
  const auto stored = scenarios();
  const TradeScenario* found = stored->find(position_id_text(position_id));
  return found ? std::optional(*found) : std::nullopt;
}

std::vector<TradeScenario> TradeScenarioStore::load_all() const { return scenarios()->values(); }

std::vector<TradeScenario> TradeScenarioStore::restore(
    const std::optional<std::vector<PositionId>>& open_position_ids) {
  // No list means no filter, while an empty list means that no scenario is wanted.
  std::optional<std::unordered_set<std::string>> wanted;
  if (open_position_ids) {
    wanted.emplace();
    for (const auto& position_id : *open_position_ids) wanted->insert(position_id_text(position_id));
  }
  std::vector<TradeScenario> restored;
  const auto stored = scenarios();
  for (const std::size_t place : stored->open_places()) {
    const auto& entry = stored->entry_at(place);
    if (!wanted || wanted->contains(entry.key)) restored.push_back(*entry.scenario);
  }
  // Written even when nothing was restored, with a count of 0.
  append(journal::ScenariosRestored{restored.size(), identifiers(restored)});
  return restored;
}

// ---- Changing ----------------------------------------------------------------------------------

void TradeScenarioStore::record_change(const std::function<std::string(std::uint64_t)>& line_of,
                                       const std::function<void(ScenarioMap&)>& change) {
  std::lock_guard lock(mutex_);
  Loaded& loaded = current();
  // Built before the file is touched, so a scenario that cannot be turned into text throws with
  // disk and memory unchanged.
  const std::string line = line_of(loaded.state.sequence + 1);
  const auto durability =
      writers_ == FileWriters::sole ? platform::Durability::buffered : platform::Durability::synced;
  try {
    // Bytes past the last line applied are an unfinished change: cut before this one goes in.
    if (loaded.log && static_cast<std::uint64_t>(loaded.log->size) > loaded.log_applied)
      platform::truncate_file(files_.change_log, loaded.log_applied, durability);
    platform::append_record(files_.change_log, line, durability);
  } catch (...) {
    loaded_.reset();  // the next operation reads what the files hold
    throw;
  }
  // Memory changes only once the line is in the file, so a failed append leaves no change in
  // memory that the log lacks.
  change(loaded.state.writable());
  ++loaded.state.sequence;
  loaded.last_line_offset = loaded.log_applied;
  // Stored without its line feed, as `follow_log` stores it, so that both can be compared with the
  // file in the same way.
  loaded.last_line.assign(line, 0, line.size() - 1);
  loaded.log_applied += line.size();
  if (writers_ == FileWriters::sole) {
    // A sole writer needs no `stat`, as `current` does not compare identities for it once loaded;
    // only the size is used, by the test for an unfinished tail.
    if (!loaded.log) loaded.log = FileIdentity{};
    loaded.log->size = static_cast<off_t>(loaded.log_applied);
  } else {
    loaded.log = identity_of(files_.change_log);
    // Someone else wrote too: what the file holds is read again.
    if (!loaded.log || static_cast<std::uint64_t>(loaded.log->size) != loaded.log_applied) loaded_.reset();
  }
  fold_when_due();
}

TradeScenario TradeScenarioStore::save(const TradeScenario& scenario, SavedRow row) {
  std::lock_guard lock(mutex_);
  const std::string key = scenario.position_key();
  const TradeScenario* stored = current().state.scenarios->find(key);
  // The same scenario again changes nothing on disk.
  if (stored == nullptr || !(*stored == scenario))
    record_change([&](std::uint64_t sequence) { return saved_change_line(sequence, {scenario}); },
                  [&](ScenarioMap& scenarios) { scenarios.assign(key, scenario); });
  // The row records the call, not a change on disk, so an unchanged scenario gets one too.
  if (row == SavedRow::JOURNAL) record_scenario_saved(scenario);
  return scenario;
}

void TradeScenarioStore::record_scenario_saved(const TradeScenario& scenario) {
  append(journal::ScenarioSaved{scenario.position_id(), scenario.status(), scenario});
}

std::vector<TradeScenario> TradeScenarioStore::save_many(const std::vector<TradeScenario>& to_save,
                                                         SavedRow row) {
  std::lock_guard lock(mutex_);
  std::vector<TradeScenario> changed;
  {
    // This reference must not outlive the block: `record_change` may copy the map and let go of
    // this one.
    const ScenarioMap& stored = *current().state.scenarios;
    for (const auto& scenario : to_save) {
      const TradeScenario* known = stored.find(scenario.position_key());
      if (known == nullptr || !(*known == scenario)) changed.push_back(scenario);
    }
  }
  if (!changed.empty())
    record_change([&](std::uint64_t sequence) { return saved_change_line(sequence, changed); },
                  [&](ScenarioMap& scenarios) {
                    for (const auto& scenario : changed) scenarios.assign(scenario.position_key(), scenario);
                  });
  // Counts what was passed in: with 5 scenarios given and 2 changed, the log line holds 2 and this
  // row says 5.
  if (row == SavedRow::JOURNAL) append(journal::ScenariosSaved{to_save.size(), identifiers(to_save)});
  return to_save;
}

bool TradeScenarioStore::delete_scenario(const PositionId& position_id, const std::string& reason) {
  std::lock_guard lock(mutex_);
  const std::string key = position_id_text(position_id);
  // Tested before anything is written, so an unknown identifier uses up no sequence number and
  // gets no journal row.
  if (current().state.scenarios->find(key) == nullptr) return false;
  record_change([&](std::uint64_t sequence) { return removed_change_line(sequence, position_id); },
                [&](ScenarioMap& scenarios) { scenarios.erase(key); });
  // The reason is kept only here; the change log line holds just the identifier.
  append(journal::ScenarioRemoved{position_id, reason});
  return true;
}

// ---- Folding -----------------------------------------------------------------------------------

platform::AtomicWriteOptions TradeScenarioStore::document_options() const {
  platform::AtomicWriteOptions options;
  // The random part keeps two replacements from sharing a temporary file; `fold` prepares its own
  // without holding the lock.
  options.temporary_name = "." + scenarios_file_name_ + "." + uuid_hex() + ".tmp";
  if (writers_ == FileWriters::sole) options.durability = platform::Durability::buffered;
  return options;
}

void TradeScenarioStore::fold_when_due() {
  const Loaded& loaded = *loaded_;
  // A 10 KiB document is folded once the log passes 256 KiB, a 1 MiB document once it passes 1
  // MiB. Waiting for the log to outgrow the document keeps the cost of rewriting it in proportion
  // to what was logged.
  const std::uint64_t due_after =
      std::max({loaded.document_bytes, std::uint64_t{FOLD_MINIMUM_BYTES}, fold_retry_after_bytes_});
  if (folding_ || loaded.log_applied <= due_after) return;
  // In line, the fold runs inside the caller's lock, which `fold` can take again because the mutex
  // is re-entrant.
  if (background_fold_)
    background_fold_->request();
  else
    fold();
}

void TradeScenarioStore::_write(const ScenarioMap& scenarios) {
  std::lock_guard lock(mutex_);
  Loaded& loaded = current();  // a damaged file is never overwritten
  // The replacement takes a number of its own. With the state at 7 the document gets 8, so lines
  // up to 7 still in the log after a crash are passed over instead of being applied on top of it.
  const std::uint64_t sequence = loaded.state.sequence + 1;
  const std::string document = scenarios_document(scenarios, sequence, clock_->utc_now());
  try {
    platform::PreparedReplacement(files_.document, document, document_options()).commit();
    put_document_in_place(loaded, document.size(), sequence, loaded.log_applied);
  } catch (...) {
    loaded_.reset();
    throw;
  }
  // A new map takes the place of the old one, so readers keep what they hold.
  loaded.state.scenarios = std::make_shared<ScenarioMap>(scenarios);
  loaded.state.sequence = sequence;
}

// The document of change `sequence` has just replaced the old one: the log keeps only the lines
// after the one that ended at `log_offset`, which were written meanwhile.
void TradeScenarioStore::put_document_in_place(Loaded& loaded, std::uint64_t document_bytes,
                                               std::uint64_t sequence, std::uint64_t log_offset) {
  loaded.document = identity_of(files_.document);
  loaded.document_bytes = document_bytes;
  loaded.state.document_sequence = sequence;
  const auto durability =
      writers_ == FileWriters::sole ? platform::Durability::buffered : platform::Durability::synced;
  // The log is cut only after the document is in place; the other way round, a crash in between
  // would lose the changes.
  if (loaded.log_applied <= log_offset) {
    platform::truncate_file(files_.change_log, 0, durability);
    loaded.last_line.clear();
    loaded.last_line_offset = 0;
  } else {
    const std::string rest =
        platform::read_file_range(files_.change_log, log_offset, loaded.log_applied - log_offset);
    platform::AtomicWriteOptions options;
    options.durability = durability;
    // These lines are not in the new document, so the log is replaced as a whole instead of being
    // emptied and written again.
    platform::write_file_atomically(files_.change_log, rest, options);
    // With a cut at 300, 420 bytes applied and the last line at 360, that line moves to 60 and 120
    // bytes count as applied.
    loaded.last_line_offset -= log_offset;
  }
  loaded.log_applied = loaded.log_applied > log_offset ? loaded.log_applied - log_offset : 0;
  loaded.log = identity_of(files_.change_log);
  // Counts only the lines applied here: if the file holds more, the next look sees another
  // identity and reads on from there.
  if (loaded.log) loaded.log->size = static_cast<off_t>(loaded.log_applied);
}

// Notes the map, its number and the end of the log under the lock, builds the document, then locks
// again to swap it in. Changes recorded in between land after `log_offset` and stay in the log.
void TradeScenarioStore::fold() {
  std::shared_ptr<const ScenarioMap> scenarios;
  std::uint64_t sequence = 0;
  std::uint64_t log_offset = 0;
  std::uint64_t load_seen = 0;
  {
    std::lock_guard lock(mutex_);
    const Loaded& loaded = current();
    // One fold runs at a time, and a log with nothing applied has nothing to fold.
    if (folding_ || loaded.log_applied == 0) return;
    folding_ = true;
    scenarios = loaded.state.scenarios;  // the next change copies the map instead of changing this one
    sequence = loaded.state.sequence;
    log_offset = loaded.log_applied;
    load_seen = loaded.load_number;
  }
  bool in_place = false;
  try {
    const std::string document = scenarios_document(*scenarios, sequence, clock_->utc_now());
    // Let go as soon as the text exists, so that changes made from here on need not copy the map
    // because of the fold.
    scenarios.reset();
    platform::PreparedReplacement prepared(files_.document, document, document_options());
    std::lock_guard lock(mutex_);
    // Called before the comparison because the number moves only when `current` reads the files
    // afresh. Lines merely added to the log keep the number.
    Loaded& loaded = current();
    // Files changed from outside meanwhile were read again, and what they hold now stays.
    if (loaded.load_number == load_seen) {
      prepared.commit();
      in_place = true;
      put_document_in_place(loaded, document.size(), sequence, log_offset);
    }
    folding_ = false;
    fold_retry_after_bytes_ = 0;
  } catch (...) {
    // Unwinding has already released the lock taken inside the `try` block, so it is taken anew to
    // change the shared fields.
    std::lock_guard lock(mutex_);
    folding_ = false;
    // Once the document is swapped, `loaded_` may no longer describe the files; a failure before
    // that leaves it usable.
    if (in_place) loaded_.reset();
    // A fold that fails with 300 KiB in the log is tried again past 556 KiB, not at each change
    // that follows.
    fold_retry_after_bytes_ = (loaded_ ? loaded_->log_applied : 0) + FOLD_MINIMUM_BYTES;
    throw;
  }
}

std::vector<TradeScenario> restore_trade_scenarios(
    TradeScenarioStore& store, const std::optional<std::vector<PositionId>>& open_position_ids) {
  return store.restore(open_position_ids);
}

}  // namespace kelvoran_trading::management
