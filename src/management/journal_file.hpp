// The append-only JSON Lines journal file and its in-memory index.
//
// Appending writes one complete line with a single write forced to disk. A final line without its
// line end is an unfinished write (a crash in the middle of an append): reading skips it, and the
// next append first cuts it away so that it never turns into a complete, unreadable line.
//
// Reading never re-parses bytes it has already parsed: the index grows from the bytes appended since
// the last read, and is rebuilt from scratch when the file shrinks, is replaced (another inode), or
// its last indexed line no longer reads the same. Rows of an event that has been queried stay parsed
// in memory; other rows are only located (offset, length, event, the positions they name), so memory
// stays small for a journal that is never trimmed. The rows answered are exactly those of a fresh
// read of the whole file.
//
// The positions a row names, each by the text of its identifier
// (`position_id_text(position_id_from_json(value))`, so 42 and "42" are one position): its top-level
// "position_id", the "position_id" of its top-level "result" object (a SIMULATION_RESULT row), and
// every element of its top-level "position_ids" array (SCENARIOS_SAVED, SCENARIOS_RESTORED). As in a
// parsed row, the last of repeated keys counts; a value that gives an empty text (empty text, or
// neither a whole number nor a text) names no position. The rows of the most recently queried
// positions stay parsed, within a bound on the rows kept.
//
// Locating a row does not parse it when it begins the way this journal's writer begins every row
// ("timestamp", then "event", both plain texts): its event is read from that prefix, and its
// positions from the members that follow, up to the first that names positions (a plain identifier:
// a whole number, or a text of printable ASCII without escapes), after a check that the rest of the
// line can name no other (no backslash, no `"position_id` in it); a row that does not settle it so
// is walked member by member without building values, and scanned with the JSON parser when even
// that cannot settle it. This keeps the first index of a long journal to a few scans of its bytes.
// Such a row is checked when it is read, so a damaged row of the writer's form fails the queries
// that read it (its event's, its positions', and the query of every row); any other damaged line
// fails every query, as it is scanned at indexing.
//
// Not thread-safe: the owning store calls it under its own lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>

#include <nlohmann/json_fwd.hpp>

namespace kelvoran_trading::management {

// One journal row; shared and immutable, so queries hand out rows without copying them.
using JournalRow = std::shared_ptr<const nlohmann::ordered_json>;

// Who writes a journal or a scenarios file. `sole`: only this object, in a scratch folder (a
// backtest's), so a file it has read stays as it left it and is not checked again until it writes,
// and writes are not forced to disk (a crash loses the run anyway); `shared`: anyone may, so every
// read first checks the file, and every write is durable (the user's own folder).
enum class FileWriters { shared, sole };

class JournalFile {
 public:
  explicit JournalFile(std::filesystem::path path, FileWriters writers = FileWriters::shared);

  const std::filesystem::path& path() const { return path_; }

  // Appends `line` (without its line end) as one durable row, after cutting an unfinished last line.
  void append_line(std::string_view line);

  // All rows oldest first, or only those whose "event" is exactly `event`. A missing file has none.
  // A complete line that is not a JSON object fails with ScenarioStoreError
  // "Journal JSONL invalide: {exc}" (see above for which queries a damaged row fails).
  std::vector<JournalRow> rows(const std::optional<std::string>& event);

  // For readers that keep their own index of some events and follow the journal as it grows:
  // `refresh` brings the index up to date (false when the file does not exist); `event_rows` then
  // gives the rows of one event as `rows(event)` would, without copying them and without another
  // refresh (valid until the next call); `generation` changes whenever the index is rebuilt from
  // scratch, after which such a reader starts again from the first row.
  bool refresh();
  const std::vector<JournalRow>& event_rows(const std::string& event);
  std::uint64_t generation() const { return generation_; }

  // The rows that name the position whose identifier's text is `position_key` (see above), oldest
  // first, as a fresh read of the whole file would give them. Reads only that position's lines, and
  // only once while they stay kept. Fails like `rows`.
  std::vector<JournalRow> position_rows(std::string_view position_key);

 private:
  struct IndexedLine {
    std::uint64_t offset = 0;
    std::uint32_t length = 0;
    std::uint32_t event = 0;  // index into events_
  };
  struct EventRows {
    std::string name;
    std::vector<std::uint32_t> lines;  // indexes into lines_
    bool parsed = false;               // `rows` holds every row of the event
    std::vector<JournalRow> rows;
  };
  struct PositionRows {
    std::vector<std::uint32_t> lines;  // indexes into lines_, ascending
    std::vector<JournalRow> rows;      // the parsed rows of the first `rows.size()` lines
    bool kept = false;                 // `rows` is in kept_positions_ (at `kept_place`)
    std::list<PositionRows*>::iterator kept_place;
  };

  // What `stat` says of the file: while it is the same, nothing was written since the last read.
  struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modified_seconds = 0;
    std::int64_t modified_nanoseconds = 0;

    bool operator==(const FileStamp&) const = default;
  };
  static FileStamp stamp_of(const struct stat& status);

  void append_shared(std::string_view record);
  void reset();
  bool index_still_matches(int descriptor) const;
  void index_bytes(std::string_view bytes, std::uint64_t base_offset);
  std::uint32_t event_slot(const std::optional<std::string>& name);
  std::uint32_t event_slot(std::string_view name);
  void parse_event_rows(EventRows& event);
  void index_positions(std::span<const std::string_view> keys, std::uint32_t line);
  void keep_parsed(PositionRows& position);
  std::vector<JournalRow> parse_lines(std::span<const std::uint32_t> indexes) const;

  std::filesystem::path path_;
  std::optional<std::pair<dev_t, ino_t>> identity_;
  // The file as the last complete read found it: a refresh of an unchanged file costs one `stat`
  // instead of an open, a read of the last line and a close (management refreshes several times a
  // second).
  std::optional<FileStamp> seen_;
  FileWriters writers_ = FileWriters::shared;
  // A sole writer's file ends with a complete line once it has appended one.
  bool ends_with_line_ = false;
  std::uint64_t generation_ = 0;
  std::uint64_t indexed_bytes_ = 0;  // end of the last complete line indexed
  std::string last_line_;            // its text, to notice a rewrite in place
  std::vector<IndexedLine> lines_;
  std::vector<EventRows> events_;  // slot 0: rows without a text "event"
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
  };
  std::unordered_map<std::string, std::uint32_t, NameHash, std::equal_to<>> event_slots_;
  std::unordered_map<std::string, PositionRows, NameHash, std::equal_to<>> positions_;
  // Positions whose parsed rows are kept, most recently queried first, and how many rows they keep.
  std::list<PositionRows*> kept_positions_;
  std::size_t kept_rows_ = 0;
};

}  // namespace kelvoran_trading::management
