#include "management/trade_management/journal_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "management/trade_management/store_error.hpp"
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

std::string read_at(int descriptor, std::uint64_t offset, std::uint64_t length, const std::filesystem::path& path) {
  std::string bytes(static_cast<std::size_t>(length), '\0');
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t count = ::pread(descriptor, bytes.data() + done, bytes.size() - done,
                                  static_cast<off_t>(offset + done));
    if (count < 0) {
      if (errno == EINTR) continue;
      fail("lecture impossible", path);
    }
    if (count == 0) break;  // the file became shorter meanwhile: the caller sees fewer bytes
    done += static_cast<std::size_t>(count);
  }
  bytes.resize(done);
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

JournalFile::JournalFile(std::filesystem::path path) : path_(std::move(path)) { reset(); }

void JournalFile::append_line(std::string_view line) {
  cut_unfinished_line(path_);
  std::string record(line);
  record += '\n';
  platform::append_durably(path_, record);
}

void JournalFile::reset() {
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

bool JournalFile::refresh() {
  Descriptor file(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) {
    if (errno != ENOENT) fail("lecture impossible", path_);
    reset();
    return false;
  }
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) fail("lecture impossible", path_);
  const auto size = static_cast<std::uint64_t>(status.st_size);
  const std::pair<dev_t, ino_t> identity{status.st_dev, status.st_ino};
  if (identity_ != identity || size < indexed_bytes_ || !index_still_matches(file.get())) {
    reset();
    identity_ = identity;
  }
  if (size > indexed_bytes_)
    index_bytes(read_at(file.get(), indexed_bytes_, size - indexed_bytes_, path_), indexed_bytes_);
  return true;
}

// Indexes every complete line of `bytes`; a trailing part without line end is left for later. On a
// malformed line the index keeps everything before it, so the next read fails at the same place.
void JournalFile::index_bytes(std::string_view bytes, std::uint64_t base_offset) {
  std::size_t start = 0;
  while (true) {
    const std::size_t end = bytes.find('\n', start);
    if (end == std::string_view::npos) return;
    const std::string_view line = bytes.substr(start, end - start);
    if (!platform::is_ascii_blank_text(line)) {
      const std::uint32_t slot = event_slot(EventScanner::scan(line));
      lines_.push_back(IndexedLine{base_offset + start, static_cast<std::uint32_t>(line.size()), slot});
      EventRows& event = events_[slot];
      event.lines.push_back(static_cast<std::uint32_t>(lines_.size() - 1));
      if (event.parsed) event.rows.push_back(std::make_shared<const nlohmann::ordered_json>(parse_row(line)));
      last_line_.assign(line);
    }
    start = end + 1;
    indexed_bytes_ = base_offset + start;
  }
}

std::uint32_t JournalFile::event_slot(const std::optional<std::string>& name) {
  if (!name) return NO_EVENT_SLOT;
  if (const auto slot = event_slots_.find(*name); slot != event_slots_.end()) return slot->second;
  const auto slot = static_cast<std::uint32_t>(events_.size());
  events_.push_back(EventRows{*name, {}, false, {}});
  event_slots_.emplace(*name, slot);
  return slot;
}

std::string JournalFile::read_range(std::uint64_t offset, std::uint64_t length) const {
  Descriptor file(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) fail("lecture impossible", path_);
  return read_at(file.get(), offset, length, path_);
}

// The first query of an event parses its rows once, from one read spanning them.
void JournalFile::parse_event_rows(EventRows& event) {
  event.rows.clear();
  if (!event.lines.empty()) {
    const IndexedLine& first = lines_[event.lines.front()];
    const IndexedLine& last = lines_[event.lines.back()];
    const std::string bytes = read_range(first.offset, last.offset + last.length - first.offset);
    event.rows.reserve(event.lines.size());
    for (const std::uint32_t index : event.lines) {
      const IndexedLine& line = lines_[index];
      event.rows.push_back(std::make_shared<const nlohmann::ordered_json>(
          parse_row(std::string_view(bytes).substr(line.offset - first.offset, line.length))));
    }
  }
  event.parsed = true;
}

std::vector<JournalRow> JournalFile::rows(const std::optional<std::string>& event) {
  if (!refresh()) return {};
  if (event) {
    const auto slot = event_slots_.find(*event);
    if (slot == event_slots_.end()) return {};
    EventRows& rows_of_event = events_[slot->second];
    if (!rows_of_event.parsed) parse_event_rows(rows_of_event);
    return rows_of_event.rows;
  }
  // Every row: rare (inspection and tests), so parsed afresh rather than kept in memory.
  std::vector<JournalRow> all;
  if (lines_.empty()) return all;
  const std::string bytes = read_range(0, indexed_bytes_);
  all.reserve(lines_.size());
  for (const IndexedLine& line : lines_)
    all.push_back(std::make_shared<const nlohmann::ordered_json>(
        parse_row(std::string_view(bytes).substr(line.offset, line.length))));
  return all;
}

}  // namespace kelvoran_trading::management
