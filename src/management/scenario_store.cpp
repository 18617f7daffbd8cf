#include "management/scenario_store.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "management/field_json.hpp"
#include "platform/ascii.hpp"
#include "platform/crypto.hpp"
#include "platform/files.hpp"
#include "platform/json_text.hpp"

namespace kelvoran_trading::management {

namespace {

bool names_json_file(const std::filesystem::path& root) {
  return platform::ascii_lower(root.extension().string()) == ".json";
}

std::filesystem::path folder_of(const std::filesystem::path& root) {
  if (!names_json_file(root)) return root;
  return root.has_parent_path() ? root.parent_path() : std::filesystem::path(".");
}

std::filesystem::path scenarios_file_of(const std::filesystem::path& root, const std::string& file_name) {
  return names_json_file(root) ? root : root / file_name;
}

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

// The rows of a scenarios document: a bare array, or the "scenarios" entry of an object.
const nlohmann::json& document_rows(const nlohmann::json& document) {
  static const nlohmann::json none = nlohmann::json::array();
  if (document.is_array()) return document;
  if (!document.is_object()) throw std::runtime_error("document de scenarios inattendu");
  const auto found = document.find("scenarios");
  if (found == document.end()) return none;
  if (!found->is_array()) throw std::runtime_error("\"scenarios\" n'est pas une liste");
  return *found;
}

}  // namespace

// ---- ScenarioMap -------------------------------------------------------------------------------

void ScenarioMap::assign(const std::string& key, TradeScenario scenario) {
  if (const auto found = positions_.find(key); found != positions_.end()) {
    scenarios_[found->second] = std::move(scenario);
    return;
  }
  positions_.emplace(key, scenarios_.size());
  keys_.push_back(key);
  scenarios_.push_back(std::move(scenario));
}

bool ScenarioMap::erase(const std::string& key) {
  const auto found = positions_.find(key);
  if (found == positions_.end()) return false;
  const std::size_t index = found->second;
  keys_.erase(keys_.begin() + static_cast<std::ptrdiff_t>(index));
  scenarios_.erase(scenarios_.begin() + static_cast<std::ptrdiff_t>(index));
  positions_.erase(found);
  for (std::size_t i = index; i < keys_.size(); ++i) positions_[keys_[i]] = i;
  return true;
}

const TradeScenario* ScenarioMap::find(const std::string& key) const {
  const auto found = positions_.find(key);
  return found == positions_.end() ? nullptr : &scenarios_[found->second];
}

// ---- TradeScenarioStore ------------------------------------------------------------------------

TradeScenarioStore::TradeScenarioStore(const std::filesystem::path& root,
                                       std::shared_ptr<platform::Clock> clock,
                                       const std::string& scenarios_file_name,
                                       const std::string& journal_file_name, FileWriters writers)
    : clock_(std::move(clock)),
      folder_(folder_of(root)),
      scenarios_path_(scenarios_file_of(root, scenarios_file_name)),
      scenarios_file_name_(scenarios_path_.filename().string()),
      journal_(folder_of(root) / journal_file_name, writers),
      writers_(writers) {
  std::filesystem::create_directories(folder_);
}

std::optional<TradeScenarioStore::FileIdentity> TradeScenarioStore::scenarios_file_identity() const {
  struct stat status {};
  if (::stat(scenarios_path_.c_str(), &status) != 0) {
    if (errno == ENOENT) return std::nullopt;
    throw std::runtime_error(scenarios_path_.string() + ": " + std::strerror(errno));
  }
  const auto nanoseconds = [](const timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
  };
  return FileIdentity{status.st_dev, status.st_ino, status.st_size, nanoseconds(status.st_mtim),
                      nanoseconds(status.st_ctim)};
}

std::shared_ptr<const ScenarioMap> TradeScenarioStore::scenarios() const {
  std::lock_guard lock(mutex_);
  // The only writer knows its file: what it wrote or read last is what the file holds.
  if (writers_ == FileWriters::sole && cached_scenarios_) return cached_scenarios_->scenarios;
  try {
    const auto identity = scenarios_file_identity();
    if (!identity) {
      cached_scenarios_.reset();
      return std::make_shared<const ScenarioMap>();
    }
    if (cached_scenarios_ && cached_scenarios_->identity == *identity) return cached_scenarios_->scenarios;
    auto scenarios = std::make_shared<ScenarioMap>();
    const nlohmann::json document = nlohmann::json::parse(platform::read_file(scenarios_path_));
    for (const auto& row : document_rows(document)) {
      if (!row.is_object() || !row.contains("position_id"))
        throw std::runtime_error("ligne sans position_id");
      const std::string key = position_id_text(position_id_from_json(row["position_id"]));
      scenarios->assign(key, TradeScenario::from_dict(row, *clock_));
    }
    cached_scenarios_ = CachedScenarios{*identity, scenarios};
    return scenarios;
  } catch (const std::exception& error) {
    throw ScenarioStoreError(std::string("Impossible de restaurer les scenarios: ") + error.what());
  }
}

ScenarioMap TradeScenarioStore::_read() const { return *scenarios(); }

void TradeScenarioStore::_write(const ScenarioMap& scenarios) {
  std::lock_guard lock(mutex_);
  nlohmann::ordered_json document;
  document["schema_version"] = 1;
  document["updated_at"] = internal::_iso(clock_->utc_now());
  document["scenarios"] = nlohmann::ordered_json::array();
  for (const auto& scenario : scenarios.values()) document["scenarios"].push_back(scenario.to_dict());
  platform::AtomicWriteOptions options;
  options.temporary_name = "." + scenarios_file_name_ + "." + uuid_hex() + ".tmp";
  if (writers_ == FileWriters::sole) options.durability = platform::Durability::buffered;
  cached_scenarios_.reset();
  platform::write_file_atomically(scenarios_path_,
                                  platform::dump_json(document, platform::JsonLayout::INDENTED), options);
  // What was just written reads back as these very scenarios (times and numbers are written exactly).
  if (const auto identity = scenarios_file_identity())
    cached_scenarios_ = CachedScenarios{*identity, std::make_shared<const ScenarioMap>(scenarios)};
}

void TradeScenarioStore::append(const journal::Event& event) {
  std::visit(
      [this](const auto& record) {
        // No event names "timestamp" or "event" among its fields: its members follow them directly.
        nlohmann::ordered_json row = _journal_row(std::decay_t<decltype(record)>::NAME);
        record_fields::append_members(row, record);
        _append_row(row);
      },
      event);
}

void TradeScenarioStore::append_journal(std::string_view event) {
  append_journal(event, nlohmann::ordered_json::object());
}

void TradeScenarioStore::append_journal(std::string_view event, const nlohmann::ordered_json& fields) {
  nlohmann::ordered_json row = _journal_row(event);
  if (fields.is_object())
    for (auto item = fields.begin(); item != fields.end(); ++item) row[item.key()] = item.value();
  _append_row(row);
}

nlohmann::ordered_json TradeScenarioStore::_journal_row(std::string_view event) const {
  nlohmann::ordered_json row;
  row["timestamp"] = internal::_iso(clock_->utc_now());
  row["event"] = std::string(event);
  return row;
}

void TradeScenarioStore::_append_row(const nlohmann::ordered_json& row) {
  // Encoded before the lock and the file: a value that cannot be written fails with nothing written.
  const std::string line = platform::dump_json(row, platform::JsonLayout::COMPACT);
  std::lock_guard lock(mutex_);
  journal_.append_line(line);
}

TradeScenario TradeScenarioStore::save(const TradeScenario& scenario, SavedRow row) {
  std::lock_guard lock(mutex_);
  ScenarioMap scenarios = _read();
  scenarios.assign(scenario.position_key(), scenario);
  _write(scenarios);
  if (row == SavedRow::JOURNAL) record_scenario_saved(scenario);
  return scenario;
}

void TradeScenarioStore::record_scenario_saved(const TradeScenario& scenario) {
  append(journal::ScenarioSaved{scenario.position_id(), scenario.status(), scenario});
}

std::vector<TradeScenario> TradeScenarioStore::save_many(const std::vector<TradeScenario>& to_save,
                                                         SavedRow row) {
  std::lock_guard lock(mutex_);
  ScenarioMap scenarios = _read();
  for (const auto& scenario : to_save) scenarios.assign(scenario.position_key(), scenario);
  _write(scenarios);
  if (row == SavedRow::JOURNAL) {
    append(journal::ScenariosSaved{to_save.size(), identifiers(to_save)});
  }
  return to_save;
}

std::optional<TradeScenario> TradeScenarioStore::get(const PositionId& position_id) const {
  const auto stored = scenarios();
  const TradeScenario* found = stored->find(position_id_text(position_id));
  return found ? std::optional(*found) : std::nullopt;
}

std::vector<TradeScenario> TradeScenarioStore::load_all() const { return _read().values(); }

std::vector<TradeScenario> TradeScenarioStore::restore(
    const std::optional<std::vector<PositionId>>& open_position_ids) {
  std::optional<std::unordered_set<std::string>> wanted;
  if (open_position_ids) {
    wanted.emplace();
    for (const auto& position_id : *open_position_ids) wanted->insert(position_id_text(position_id));
  }
  std::vector<TradeScenario> restored;
  for (const auto& scenario : load_all())
    if (scenario.status() == "OPEN" && (!wanted || wanted->contains(scenario.position_key())))
      restored.push_back(scenario);
  append(journal::ScenariosRestored{restored.size(), identifiers(restored)});
  return restored;
}

bool TradeScenarioStore::delete_scenario(const PositionId& position_id, const std::string& reason) {
  std::lock_guard lock(mutex_);
  ScenarioMap scenarios = _read();
  if (!scenarios.erase(position_id_text(position_id))) return false;
  _write(scenarios);
  append(journal::ScenarioRemoved{position_id, reason});
  return true;
}

void TradeScenarioStore::record_invalidation(const TradeScenario& scenario,
                                             const InvalidationResult& result) {
  append(journal::InvalidationCheck{scenario.position_id(), scenario.symbol(), result});
}

void TradeScenarioStore::record_management_plan(const TradeManagementPlan& plan) {
  save(plan.scenario, SavedRow::SKIP);
  append(journal::ManagementPlan{plan.scenario.position_id(), plan.action, plan.reason, plan.current_r,
                                 plan.recommended_stop_loss, plan.partial_close_fraction,
                                 plan.simulation_only, plan.invalidation});
}

void TradeScenarioStore::record_simulation_result(const SimulationTradeResult& result) {
  append(journal::SimulationResult{result});
}

std::vector<JournalRow> TradeScenarioStore::journal_events(const std::optional<std::string>& event) const {
  std::lock_guard lock(mutex_);
  return journal_.rows(event);
}

std::vector<JournalRow> TradeScenarioStore::journal_rows_of(const PositionId& position_id) const {
  std::lock_guard lock(mutex_);
  return journal_.position_rows(position_id_text(position_id));
}

SimulationReport TradeScenarioStore::simulation_report() const {
  std::vector<SimulationTradeResult> results;
  for (const auto& row : journal_events("SIMULATION_RESULT")) {
    const auto found = row->find("result");
    results.push_back(
        SimulationTradeResult::from_dict(found == row->end() ? nlohmann::json() : nlohmann::json(*found)));
  }
  return build_simulation_report(std::move(results));
}

// Reads only the rows appended since the last call, unless the journal was rebuilt meanwhile.
void TradeScenarioStore::follow_simulation_rows() const {
  if (!journal_.refresh() || journal_.generation() != simulation_index_.generation) {
    if (simulation_index_.results_read + simulation_index_.early_exits_read > 0) ++simulation_version_;
    simulation_index_ = SimulationIndex{};
    simulation_index_.generation = journal_.generation();
  }
  SimulationIndex& index = simulation_index_;
  const std::size_t rows_before = index.results_read + index.early_exits_read;
  const auto& results = journal_.event_rows("SIMULATION_RESULT");
  for (; index.results_read < results.size(); ++index.results_read) {
    const auto& row = *results[index.results_read];
    const auto result = row.find("result");
    if (result == row.end() || !result->is_object()) continue;
    const auto position_id = result->find("position_id");
    if (position_id != result->end())
      index.settled.insert(position_id_text(position_id_from_json(*position_id)));
  }
  const auto& early_exits = journal_.event_rows("EARLY_EXIT_SIMULATION");
  for (; index.early_exits_read < early_exits.size(); ++index.early_exits_read) {
    const JournalRow& row = early_exits[index.early_exits_read];
    const auto action = row->find("action");
    const auto position_id = row->find("position_id");
    if (action == row->end() || position_id == row->end() || !action->is_string()) continue;
    if (*action != "CLOSE" && *action != "REDUCE") continue;
    index.first_early_exit.try_emplace(position_id_text(position_id_from_json(*position_id)), row);
  }
  if (index.results_read + index.early_exits_read != rows_before) ++simulation_version_;
}

std::uint64_t TradeScenarioStore::simulation_version() const {
  std::lock_guard lock(mutex_);
  follow_simulation_rows();
  return simulation_version_;
}

PositionSimulation TradeScenarioStore::simulation_of(const std::string& position_key) const {
  return simulations_of({position_key}).front();
}

std::vector<PositionSimulation> TradeScenarioStore::simulations_of(
    const std::vector<std::string>& position_keys) const {
  std::lock_guard lock(mutex_);
  follow_simulation_rows();
  std::vector<PositionSimulation> simulations(position_keys.size());
  for (std::size_t index = 0; index < position_keys.size(); ++index) {
    const std::string& key = position_keys[index];
    simulations[index].settled = simulation_index_.settled.contains(key);
    if (const auto found = simulation_index_.first_early_exit.find(key);
        found != simulation_index_.first_early_exit.end())
      simulations[index].first_early_exit = found->second;
  }
  return simulations;
}

std::vector<TradeScenario> restore_trade_scenarios(
    TradeScenarioStore& store, const std::optional<std::vector<PositionId>>& open_position_ids) {
  return store.restore(open_position_ids);
}

}  // namespace kelvoran_trading::management
