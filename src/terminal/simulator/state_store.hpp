// The simulator's state on disk: a snapshot of the whole state ("simulator-state.json") and beside
// it an append-only log of the changes made since ("simulator-changes.jsonl"), one JSON line per
// change (state_changes.hpp), forced to disk before the call that made the change returns. A change
// costs one line the size of what changed, whatever the history. The log is folded into a new
// snapshot when the state is loaded and whenever the log outgrows the snapshot, so the rewrites,
// spread over the changes that grew the log, also cost the same per change whatever the history.
//
// Crash safety: the snapshot is replaced atomically and names the last change it includes; lines up
// to that number are skipped when read, so a crash between writing a snapshot and emptying the log
// neither loses nor repeats a change. A torn last line (the program stopped while writing it, so
// the call that made it never returned) is ignored. A damaged line before the end stops the reading
// there, and the log is kept as "simulator-changes.jsonl.unreadable-<ms>" for inspection. A
// snapshot that cannot be read is moved to "simulator-state.json.unreadable-<ms>" with its log, never
// overwritten. A snapshot written before the change log existed (no change number) reads as it is.
//
// Files are mode 0600: they hold the accounts' password hashes. Not thread-safe: the broker calls it
// under its mutex.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "terminal/simulator/book_records.hpp"
#include "terminal/simulator/state_changes.hpp"

namespace kelvoran_trading::terminal::simulator {

inline constexpr const char* STATE_FILE_NAME = "simulator-state.json";
inline constexpr const char* CHANGE_LOG_FILE_NAME = "simulator-changes.jsonl";

class StateStore {
 public:
  // A log shorter than this is never folded during a session, whatever the snapshot's size.
  static constexpr std::size_t FOLD_MINIMUM_BYTES = 1 << 20;

  explicit StateStore(std::filesystem::path folder);

  // The state the files hold, its log folded into a new snapshot; absent when there is none yet
  // (or the unreadable one was moved aside). `now` names the files moved aside.
  std::optional<BrokerState> load(platform::UtcTime now);
  // Writes `state` as the snapshot and empties the log: a new state, or a fold.
  void fold(const BrokerState& state);
  // Makes what changed in `state` since the last load, fold or record durable.
  void record(const BrokerState& state);

  std::uint64_t change_sequence() const { return sequence_; }

 private:
  std::filesystem::path snapshot_path() const;
  std::filesystem::path log_path() const;
  // Moves `path` to "<path>.unreadable-<ms>", when it exists.
  void keep_aside(const std::filesystem::path& path, platform::UtcTime now) const;
  // Applies the log's lines after the snapshot's; false when a damaged line stopped it early.
  bool replay_log(BrokerState& state);

  std::filesystem::path folder_;
  std::uint64_t sequence_ = 0;  // the last change written
  std::size_t snapshot_bytes_ = 0;
  std::size_t log_bytes_ = 0;
  // After a failed append the log may end in a partial line: the next change folds instead.
  bool log_suspect_ = false;
  WrittenBooks written_;
};

}  // namespace kelvoran_trading::terminal::simulator
