/*
 * Keeps a broker state durable as a full snapshot plus a log of later changes. Loading parses the
 * snapshot, replays newer log lines and folds the result; recording appends one line, or folds
 * when the log is too large or suspect. sequence_ numbers the changes in both files, and written_
 * holds the state that the next line is compared with.
 */
#include "terminal/simulator/state_store.hpp"

#include <algorithm>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/files.hpp"
#include "terminal/simulator/state_json.hpp"

namespace kelvoran_trading::terminal::simulator {

using nlohmann::ordered_json;

namespace {

constexpr mode_t PRIVATE_FILE = 0600;

void write_private(const std::filesystem::path& path, std::string_view content) {
  platform::AtomicWriteOptions options;
  options.mode = PRIVATE_FILE;
  platform::write_file_atomically(path, content, options);
}

// With the error_code overload, a path that cannot be examined counts as absent instead of
// throwing.
bool file_exists(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::exists(path, error);
}

}  // namespace

StateStore::StateStore(std::filesystem::path folder) : folder_(std::move(folder)) {}

std::filesystem::path StateStore::snapshot_path() const { return folder_ / STATE_FILE_NAME; }

std::filesystem::path StateStore::log_path() const { return folder_ / CHANGE_LOG_FILE_NAME; }

void StateStore::keep_aside(const std::filesystem::path& path, platform::UtcTime now) const {
  if (!file_exists(path)) return;
  auto aside = path;
  aside += ".unreadable-" + std::to_string(milliseconds_since_epoch(now));
  std::filesystem::rename(path, aside);
}

std::optional<BrokerState> StateStore::load(platform::UtcTime now) {
  if (!file_exists(snapshot_path())) {
    keep_aside(log_path(), now);  // changes of a snapshot that is gone cannot be applied
    return std::nullopt;
  }
  Snapshot snapshot;
  try {
    snapshot = snapshot_from(ordered_json::parse(platform::read_file(snapshot_path())));
  } catch (const std::exception&) {
    keep_aside(snapshot_path(), now);
    keep_aside(log_path(), now);
    return std::nullopt;
  }
  sequence_ = snapshot.change_sequence;
  // A damaged log must be moved before fold() overwrites it with an empty one. Changes applied
  // before the damage stay in the state and enter the new snapshot.
  if (!replay_log(snapshot.state)) keep_aside(log_path(), now);
  fold(snapshot.state);
  return std::move(snapshot.state);
}

bool StateStore::replay_log(BrokerState& state) {
  if (!file_exists(log_path())) return true;
  const std::string log = platform::read_file(log_path());
  std::size_t start = 0;
  while (start < log.size()) {
    const std::size_t end = log.find('\n', start);
    // Without its line end the last line is torn: the change it was writing never returned.
    if (end == std::string::npos) return true;
    const std::string_view text(log.data() + start, end - start);
    start = end + 1;
    const bool last = log.find_first_not_of(" \r\n\t", start) == std::string::npos;
    try {
      const ordered_json line = ordered_json::parse(text);
      const auto sequence = line.at("sequence").get<std::uint64_t>();
      if (sequence <= sequence_) continue;  // already in the snapshot
      // With sequence_ at 41, lines up to 41 are skipped and 42 is applied; a 44 after it stops
      // the replay, because 43 is missing.
      if (sequence != sequence_ + 1) return false;
      apply_changes(line, state);
      sequence_ = sequence;
    } catch (const std::exception&) {
      return last;
    }
  }
  return true;
}

void StateStore::fold(const BrokerState& state) {
  const std::string snapshot = snapshot_json(state, sequence_).dump(1);
  // The snapshot goes first: were the log emptied before it, a failure in between would lose the
  // logged changes.
  write_private(snapshot_path(), snapshot);
  write_private(log_path(), "");
  snapshot_bytes_ = snapshot.size();
  log_bytes_ = 0;
  log_suspect_ = false;
  written_.reset(state);
}

void StateStore::record(const BrokerState& state) {
  if (log_suspect_ || log_bytes_ > std::max(snapshot_bytes_, FOLD_MINIMUM_BYTES)) {
    // The number advances before the fold, so the snapshot includes this change, which gets no log
    // line.
    ++sequence_;
    fold(state);
    return;
  }
  const std::string line = written_.changes(state, sequence_ + 1).dump() + "\n";
  try {
    platform::append_durably(log_path(), line);
  } catch (...) {
    log_suspect_ = true;
    throw;
  }
  // Reached only after a successful append; a failed one leaves the number and the comparison
  // state as they were.
  ++sequence_;
  log_bytes_ += line.size();
  written_.reset(state);
}

}  // namespace kelvoran_trading::terminal::simulator
