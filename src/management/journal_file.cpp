#include "management/journal_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <numeric>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "management/store_error.hpp"
#include "platform/ascii.hpp"
#include "platform/descriptor.hpp"
#include "platform/files.hpp"

namespace kelvoran_trading::management {

using platform::Descriptor;

namespace {

constexpr std::uint32_t NO_EVENT_SLOT = 0;

[[noreturn]] void fail(const std::string& what, const std::filesystem::path& path) {
  throw std::runtime_error(what + " " + path.string() + ": " + std::strerror(errno));
}

// Fills `buffer` from `offset`; fewer bytes than asked when the file ends first.
std::size_t read_into(int descriptor, std::uint64_t offset, char* buffer, std::size_t length,
                      const std::filesystem::path& path) {
  std::size_t done = 0;
  while (done < length) {
    const ssize_t count =
        ::pread(descriptor, buffer + done, length - done, static_cast<off_t>(offset + done));
    if (count < 0) {
      if (errno == EINTR) continue;
      fail("lecture impossible", path);
    }
    if (count == 0) break;  // the file became shorter meanwhile: the caller sees fewer bytes
    done += static_cast<std::size_t>(count);
  }
  return done;
}

std::string read_at(int descriptor, std::uint64_t offset, std::uint64_t length,
                    const std::filesystem::path& path) {
  std::string bytes(static_cast<std::size_t>(length), '\0');
  bytes.resize(read_into(descriptor, offset, bytes.data(), bytes.size(), path));
  return bytes;
}

[[noreturn]] void malformed(const std::string& detail) {
  throw ScenarioStoreError("Journal JSONL invalide: " + detail);
}

nlohmann::ordered_json parse_row(std::string_view line) {
  try {
    nlohmann::ordered_json row = nlohmann::ordered_json::parse(line.begin(), line.end());
    if (!row.is_object()) malformed("ligne sans objet JSON");
    return row;
  } catch (const nlohmann::json::exception& error) {
    malformed(error.what());
  }
}

// Checks that a line is one JSON object and finds its top-level "event" text without building the
// row: most rows of a long journal are never asked for, so indexing them only needs this.
class EventScanner : public nlohmann::json_sax<nlohmann::ordered_json> {
 public:
  // The row's "event" when it is text; fails like a full parse on a malformed line.
  static std::optional<std::string> scan(std::string_view line) {
    EventScanner scanner;
    nlohmann::ordered_json::sax_parse(line.begin(), line.end(), &scanner);
    if (!scanner.object_) malformed("ligne sans objet JSON");
    return scanner.event_;
  }

  bool null() override { return value(); }
  bool boolean(bool) override { return value(); }
  bool number_integer(number_integer_t) override { return value(); }
  bool number_unsigned(number_unsigned_t) override { return value(); }
  bool number_float(number_float_t, const string_t&) override { return value(); }
  bool string(string_t& text) override {
    if (depth_ == 1 && event_key_) event_ = text;
    return value();
  }
  bool binary(binary_t&) override { return value(); }
  bool start_object(std::size_t) override { return open(true); }
  bool key(string_t& name) override {
    event_key_ = depth_ == 1 && name == "event";
    if (event_key_) event_.reset();  // a repeated key: the last one counts, as in a parsed row
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(false); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override {
    malformed(error.what());
  }

 private:
  bool value() {
    if (depth_ == 1) event_key_ = false;
    return true;
  }
  bool open(bool object) {
    if (depth_ == 0) object_ = object;
    if (depth_ == 1) event_key_ = false;
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }

  int depth_ = 0;
  bool object_ = false;
  bool event_key_ = false;
  std::optional<std::string> event_;
};

// The event of a line in the form this journal's writer gives every row: "timestamp" then "event",
// both plain texts, first in the object. Reading that prefix costs a few comparisons where a full
// scan costs a JSON parse, and a long journal is mostly such rows. Anything unusual (an escape, a
// byte outside printable ASCII in the name, a second "event" key anywhere, a line not closed by "}")
// is left to the full scan, so the name found here is always the one a parse would give.
std::optional<std::string_view> writer_event(std::string_view line) {
  constexpr std::string_view head = "{\"timestamp\":\"";
  constexpr std::string_view event_key = "\",\"event\":\"";
  if (!line.starts_with(head) || platform::trim_ascii(line).back() != '}') return std::nullopt;
  const std::size_t time_end = line.find('"', head.size());
  if (time_end == std::string_view::npos ||
      line.substr(head.size(), time_end - head.size()).find('\\') != std::string_view::npos)
    return std::nullopt;
  if (line.substr(time_end, event_key.size()) != event_key) return std::nullopt;
  const std::size_t name_start = time_end + event_key.size();
  const std::size_t name_end = line.find('"', name_start);
  if (name_end == std::string_view::npos) return std::nullopt;
  const std::string_view name = line.substr(name_start, name_end - name_start);
  if (!std::all_of(name.begin(), name.end(), [](char c) { return c >= ' ' && c <= '~' && c != '\\'; }))
    return std::nullopt;
  const std::string_view rest = line.substr(name_end + 1);
  constexpr std::string_view any_event_key = "\"event\"";
  if (!(rest.starts_with(',') || rest.starts_with('}')) ||
      ::memmem(rest.data(), rest.size(), any_event_key.data(), any_event_key.size()) != nullptr)
    return std::nullopt;
  return name;
}

// Offset just past the last line end of the file (0 when there is none).
std::uint64_t end_of_last_line(int descriptor, std::uint64_t size, const std::filesystem::path& path) {
  constexpr std::uint64_t chunk = 64 * 1024;
  std::uint64_t end = size;
  while (end > 0) {
    const std::uint64_t start = end > chunk ? end - chunk : 0;
    const std::string bytes = read_at(descriptor, start, end - start, path);
    const auto found = bytes.rfind('\n');
    if (found != std::string::npos) return start + found + 1;
    end = start;
  }
  return 0;
}

// A crash in the middle of an append leaves a last line without its line end. That write never
// completed, so it is cut away before the next row goes in: appending after it would glue the new
// row to it or turn it into a complete, unreadable line that breaks every later read.
void cut_unfinished_line(const std::filesystem::path& path) {
  Descriptor file(::open(path.c_str(), O_RDWR | O_CLOEXEC));
  if (file.get() < 0) {
    if (errno == ENOENT) return;
    fail("ouverture impossible", path);
  }
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) fail("lecture impossible", path);
  const auto size = static_cast<std::uint64_t>(status.st_size);
  if (size == 0 || read_at(file.get(), size - 1, 1, path) == "\n") return;
  const std::uint64_t keep = end_of_last_line(file.get(), size, path);
  if (::ftruncate(file.get(), static_cast<off_t>(keep)) != 0 || ::fsync(file.get()) != 0)
    fail("ecriture impossible", path);
}

}  // namespace

JournalFile::JournalFile(std::filesystem::path path, FileWriters writers)
    : path_(std::move(path)), writers_(writers) {
  reset();
}

void JournalFile::append_line(std::string_view line) {
  if (!ends_with_line_) cut_unfinished_line(path_);
  std::string record(line);
  record += '\n';
  seen_.reset();  // the next read takes the new row
  if (writers_ == FileWriters::sole) {
    ends_with_line_ = false;  // until the whole record is written
    platform::append_record(path_, record, platform::Durability::buffered);
    ends_with_line_ = true;
  } else {
    platform::append_durably(path_, record);
  }
}

void JournalFile::reset() {
  if (identity_ || !lines_.empty()) ++generation_;
  identity_.reset();
  indexed_bytes_ = 0;
  last_line_.clear();
  lines_.clear();
  events_.clear();
  event_slots_.clear();
  events_.push_back(EventRows{});  // NO_EVENT_SLOT
}

bool JournalFile::index_still_matches(int descriptor) const {
  if (lines_.empty()) return true;
  const IndexedLine& last = lines_.back();
  return read_at(descriptor, last.offset, last.length, path_) == last_line_;
}

JournalFile::FileStamp JournalFile::stamp_of(const struct stat& status) {
  return {status.st_dev, status.st_ino, status.st_size, static_cast<std::int64_t>(status.st_mtim.tv_sec),
          static_cast<std::int64_t>(status.st_mtim.tv_nsec)};
}

bool JournalFile::refresh() {
  if (writers_ == FileWriters::sole && seen_) return true;  // nothing appended since the last read
  struct stat current {};
  if (::stat(path_.c_str(), &current) == 0 && seen_ && *seen_ == stamp_of(current)) return true;
  seen_.reset();
  Descriptor file(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) {
    if (errno != ENOENT) fail("lecture impossible", path_);
    reset();
    return false;
  }
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) fail("lecture impossible", path_);
  const FileStamp read_stamp = stamp_of(status);
  const auto size = static_cast<std::uint64_t>(status.st_size);
  const std::pair<dev_t, ino_t> identity{status.st_dev, status.st_ino};
  if (identity_ != identity || size < indexed_bytes_ || !index_still_matches(file.get())) {
    reset();
    identity_ = identity;
  }
  // Read in pieces into one buffer: a journal that is never trimmed must not need its whole size
  // in memory, nor fresh pages for every byte of it, on the first read.
  constexpr std::size_t piece = std::size_t{1} << 20;
  std::string pending;  // the bytes from `indexed_bytes_` on that are not indexed yet
  std::uint64_t read_to = indexed_bytes_;
  while (read_to < size) {
    const std::size_t kept = pending.size();
    pending.resize(kept + static_cast<std::size_t>(std::min<std::uint64_t>(piece, size - read_to)));
    const std::size_t count =
        read_into(file.get(), read_to, pending.data() + kept, pending.size() - kept, path_);
    pending.resize(kept + count);
    if (count == 0) break;  // the file became shorter meanwhile
    read_to += count;
    const std::uint64_t base = indexed_bytes_;
    index_bytes(pending, base);
    pending.erase(0, static_cast<std::size_t>(indexed_bytes_ - base));
  }
  if (read_to >= size) seen_ = read_stamp;  // read to the end it had when opened
  return true;
}

// Indexes every complete line of `bytes`; a trailing part without line end is left for later. On a
// malformed line the index keeps everything before it, so the next read fails at the same place.
void JournalFile::index_bytes(std::string_view bytes, std::uint64_t base_offset) {
  std::string_view last_indexed;
  const auto remember_last_line = [&] {
    if (!last_indexed.empty()) last_line_.assign(last_indexed);
  };
  try {
    std::size_t start = 0;
    while (true) {
      const std::size_t end = bytes.find('\n', start);
      if (end == std::string_view::npos) break;
      const std::string_view line = bytes.substr(start, end - start);
      if (!platform::is_ascii_blank_text(line)) {
        const auto quick = writer_event(line);
        const std::uint32_t slot = quick ? event_slot(*quick) : event_slot(EventScanner::scan(line));
        lines_.push_back(IndexedLine{base_offset + start, static_cast<std::uint32_t>(line.size()), slot});
        EventRows& event = events_[slot];
        event.lines.push_back(static_cast<std::uint32_t>(lines_.size() - 1));
        if (event.parsed)
          event.rows.push_back(std::make_shared<const nlohmann::ordered_json>(parse_row(line)));
        last_indexed = line;
      }
      start = end + 1;
      indexed_bytes_ = base_offset + start;
    }
  } catch (...) {
    remember_last_line();
    throw;
  }
  remember_last_line();
}

std::uint32_t JournalFile::event_slot(const std::optional<std::string>& name) {
  return name ? event_slot(std::string_view(*name)) : NO_EVENT_SLOT;
}

std::uint32_t JournalFile::event_slot(std::string_view name) {
  if (const auto slot = event_slots_.find(name); slot != event_slots_.end()) return slot->second;
  const auto slot = static_cast<std::uint32_t>(events_.size());
  events_.push_back(EventRows{std::string(name), {}, false, {}});
  event_slots_.emplace(std::string(name), slot);
  return slot;
}

// Parses the given lines in order. Lines close together are read in one piece, lines far apart one
// by one, so that the rows of a rare event cost their own bytes, not the whole file between them.
std::vector<JournalRow> JournalFile::parse_lines(std::span<const std::uint32_t> indexes) const {
  constexpr std::uint64_t largest_gap = 4096;
  constexpr std::uint64_t largest_piece = std::uint64_t{1} << 20;
  std::vector<JournalRow> rows;
  if (indexes.empty()) return rows;
  Descriptor file(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) fail("lecture impossible", path_);
  rows.reserve(indexes.size());
  std::string piece;
  std::size_t first = 0;
  while (first < indexes.size()) {
    const std::uint64_t start = lines_[indexes[first]].offset;
    std::uint64_t end = start + lines_[indexes[first]].length;
    std::size_t after = first + 1;
    for (; after < indexes.size(); ++after) {
      const IndexedLine& next = lines_[indexes[after]];
      if (next.offset - end > largest_gap || next.offset + next.length - start > largest_piece) break;
      end = next.offset + next.length;
    }
    piece.resize(static_cast<std::size_t>(end - start));
    piece.resize(read_into(file.get(), start, piece.data(), piece.size(), path_));
    for (std::size_t index = first; index < after; ++index) {
      const IndexedLine& line = lines_[indexes[index]];
      rows.push_back(std::make_shared<const nlohmann::ordered_json>(
          parse_row(std::string_view(piece).substr(line.offset - start, line.length))));
    }
    first = after;
  }
  return rows;
}

// The first query of an event parses its rows once.
void JournalFile::parse_event_rows(EventRows& event) {
  event.rows = parse_lines(event.lines);
  event.parsed = true;
}

const std::vector<JournalRow>& JournalFile::event_rows(const std::string& event) {
  static const std::vector<JournalRow> none;
  const auto slot = event_slots_.find(event);
  if (slot == event_slots_.end()) return none;
  EventRows& rows_of_event = events_[slot->second];
  if (!rows_of_event.parsed) parse_event_rows(rows_of_event);
  return rows_of_event.rows;
}

std::vector<JournalRow> JournalFile::rows(const std::optional<std::string>& event) {
  if (!refresh()) return {};
  if (event) return event_rows(*event);
  // Every row: rare (inspection and tests), so parsed afresh rather than kept in memory.
  std::vector<std::uint32_t> every_line(lines_.size());
  std::iota(every_line.begin(), every_line.end(), std::uint32_t{0});
  return parse_lines(every_line);
}

}  // namespace kelvoran_trading::management
