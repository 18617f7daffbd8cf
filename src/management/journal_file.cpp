#include "management/journal_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <numeric>
#include <stdexcept>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "management/store_error.hpp"
#include "management/value_rules.hpp"
#include "platform/ascii.hpp"
#include "platform/descriptor.hpp"
#include "platform/files.hpp"

namespace kelvoran_trading::management {

using platform::Descriptor;

namespace {

constexpr std::uint32_t NO_EVENT_SLOT = 0;
// The parsed rows kept for the most recently queried positions, at most (the last one queried keeps
// its rows whatever their number): a few hundred trades' stories, a few tens of megabytes at most.
constexpr std::size_t KEPT_POSITION_ROWS = std::size_t{1} << 14;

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

// The text key of a position identifier value, as the store keys positions; none for a value that
// gives an empty text (empty text, or neither a whole number nor a text).
template <typename Value>
std::optional<std::string> position_key_of(const Value& value) {
  if constexpr (std::is_same_v<Value, std::string> || std::is_same_v<Value, std::int64_t> ||
                std::is_same_v<Value, std::uint64_t>) {
    std::string key = position_id_text(position_id_from_json(nlohmann::json(value)));
    if (!key.empty()) return key;
  }
  return std::nullopt;
}

// Checks that a line is one JSON object and finds, without building the row, its top-level "event"
// text and the positions it names (journal_file.hpp): most rows of a long journal are never asked
// for, so indexing them only needs this. Repeated keys: the last one counts, as in a parsed row.
class RowScanner : public nlohmann::json_sax<nlohmann::ordered_json> {
 public:
  struct Found {
    std::optional<std::string> event;
    std::vector<std::string> positions;  // may repeat a position
  };

  // Fails like a full parse on a malformed line.
  static Found scan(std::string_view line) {
    RowScanner scanner;
    nlohmann::ordered_json::sax_parse(line.begin(), line.end(), &scanner);
    if (!scanner.object_) malformed("ligne sans objet JSON");
    Found found{std::move(scanner.event_), std::move(scanner.listed_)};
    if (scanner.position_id_) found.positions.push_back(std::move(*scanner.position_id_));
    if (scanner.result_position_id_) found.positions.push_back(std::move(*scanner.result_position_id_));
    return found;
  }

  bool null() override { return scalar(nullptr); }
  bool boolean(bool value) override { return scalar(value); }
  bool number_integer(number_integer_t value) override { return scalar(value); }
  bool number_unsigned(number_unsigned_t value) override { return scalar(value); }
  bool number_float(number_float_t value, const string_t&) override { return scalar(value); }
  bool string(string_t& text) override { return scalar(text); }
  bool binary(binary_t&) override { return scalar(nullptr); }
  bool start_object(std::size_t) override { return open(true); }
  bool key(string_t& name) override {
    if (depth_ == 1) {
      // A repeated key replaces the earlier value, as in a parsed row.
      if (name == "event") {
        pending_ = Member::EVENT;
        event_.reset();
      } else if (name == "position_id") {
        pending_ = Member::POSITION_ID;
        position_id_.reset();
      } else if (name == "position_ids") {
        pending_ = Member::POSITION_IDS;
        listed_.clear();
      } else if (name == "result") {
        pending_ = Member::RESULT;
        result_position_id_.reset();
      } else {
        pending_ = Member::OTHER;
      }
    } else if (depth_ == 2 && in_result_) {
      result_key_ = name == "position_id";
      if (result_key_) result_position_id_.reset();
    }
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(false); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override {
    malformed(error.what());
  }

 private:
  // The top-level member whose value comes next.
  enum class Member { OTHER, EVENT, POSITION_ID, POSITION_IDS, RESULT };

  template <typename Value>
  bool scalar(const Value& value) {
    if (depth_ == 1) {
      if constexpr (std::is_same_v<Value, std::string>)
        if (pending_ == Member::EVENT) event_ = value;
      if (pending_ == Member::POSITION_ID) position_id_ = position_key_of(value);
      pending_ = Member::OTHER;  // "position_ids" or "result" that is no container names nothing
    } else if (depth_ == 2 && in_listed_) {
      if (auto key = position_key_of(value)) listed_.push_back(std::move(*key));
    } else if (depth_ == 2 && in_result_ && result_key_) {
      result_position_id_ = position_key_of(value);
      result_key_ = false;
    }
    return true;
  }
  bool open(bool object) {
    if (depth_ == 0) object_ = object;
    if (depth_ == 1) {
      in_listed_ = pending_ == Member::POSITION_IDS && !object;
      in_result_ = pending_ == Member::RESULT && object;
      pending_ = Member::OTHER;  // an "event" or a "position_id" that is a container names nothing
    }
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    if (depth_ == 1) in_listed_ = in_result_ = false;
    return true;
  }

  int depth_ = 0;
  bool object_ = false;
  Member pending_ = Member::OTHER;
  bool in_listed_ = false;   // in the top-level "position_ids" array
  bool in_result_ = false;   // in the top-level "result" object
  bool result_key_ = false;  // its "position_id" comes next
  std::optional<std::string> event_;
  std::optional<std::string> position_id_;
  std::optional<std::string> result_position_id_;
  std::vector<std::string> listed_;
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

constexpr bool is_json_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Where the text whose opening quote is just before `at` ends (just past its closing quote), or npos.
std::size_t end_of_text(std::string_view line, std::size_t at) {
  const std::size_t opening = at - 1;
  while (true) {
    const std::size_t quote = line.find('"', at);
    if (quote == std::string_view::npos) return quote;
    std::size_t backslashes = 0;
    while (quote - backslashes - 1 > opening && line[quote - backslashes - 1] == '\\') ++backslashes;
    if (backslashes % 2 == 0) return quote + 1;  // not itself escaped
    at = quote + 1;
  }
}

// Walks a line of JSON without building anything: keys, and where each value ends. Strings end at
// their closing quote (escapes skipped), objects and arrays at their closing bracket, other values at
// the next delimiter. Well-formed JSON is followed exactly; a malformed value may be taken for
// another extent, which is harmless since a row of the writer's form is parsed whenever it is read.
struct PlainWalk {
  std::string_view line;
  std::size_t at = 0;

  char peek() {
    while (at < line.size() && is_json_blank(line[at])) ++at;
    return at < line.size() ? line[at] : '\0';
  }
  bool take(char expected) {
    if (peek() != expected) return false;
    ++at;
    return true;
  }
  // A text without escapes or control characters: its characters.
  std::optional<std::string_view> plain_text() {
    if (peek() != '"') return std::nullopt;
    const std::size_t start = at + 1;
    const std::size_t end = line.find('"', start);
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view text = line.substr(start, end - start);
    if (std::any_of(text.begin(), text.end(),
                    [](char c) { return c == '\\' || static_cast<unsigned char>(c) < 0x20; }))
      return std::nullopt;
    at = end + 1;
    return text;
  }
  // An identifier whose characters are its text key: a whole number written as the store writes it
  // (no leading zero, no "-0", at most 18 digits so that it fits), or a text of printable ASCII
  // without escapes. Empty text names no position but is plain.
  std::optional<std::string_view> plain_identifier() {
    if (peek() == '"') {
      const auto text = plain_text();
      if (!text || !std::all_of(text->begin(), text->end(), [](char c) { return c >= ' ' && c <= '~'; }))
        return std::nullopt;
      return text;
    }
    std::size_t end = at;
    if (end < line.size() && line[end] == '-') ++end;
    const std::size_t digits = end;
    while (end < line.size() && line[end] >= '0' && line[end] <= '9') ++end;
    const std::size_t count = end - digits;
    if (count == 0 || count > 18 || (line[digits] == '0' && (count > 1 || digits != at))) return std::nullopt;
    if (end < line.size() && !is_json_blank(line[end]) && line[end] != ',' && line[end] != '}' &&
        line[end] != ']')
      return std::nullopt;  // a fraction or an exponent: not a whole number as written
    const std::string_view number = line.substr(at, end - at);
    at = end;
    return number;
  }
  // An array of `plain_identifier`s, appended to `out`.
  bool plain_identifiers(std::vector<std::string_view>& out) {
    if (!take('[')) return false;
    if (take(']')) return true;
    do {
      const auto listed = plain_identifier();
      if (!listed) return false;
      out.push_back(*listed);
    } while (take(','));
    return take(']');
  }
  // An object whose keys are `plain_text`s; `member(key)` reads each value. False as soon as
  // anything is not plain.
  template <typename Member>
  bool plain_object(Member&& member) {
    if (!take('{')) return false;
    if (take('}')) return true;
    do {
      const auto key = plain_text();
      if (!key || !take(':') || !member(*key)) return false;
    } while (take(','));
    return take('}');
  }
  bool skip_value() {
    const char first = peek();
    if (first == '"') {
      at = end_of_text(line, at + 1);
    } else if (first == '{' || first == '[') {
      int depth = 0;
      std::size_t index = at;
      for (; index < line.size(); ++index) {
        const char c = line[index];
        if (c == '"') {
          index = end_of_text(line, index + 1);
          if (index == std::string_view::npos) break;
          --index;
        } else if (c == '{' || c == '[') {
          ++depth;
        } else if ((c == '}' || c == ']') && --depth == 0) {
          break;
        }
      }
      at = index < line.size() ? index + 1 : std::string_view::npos;
    } else {
      const std::size_t start = at;
      while (at < line.size() && !is_json_blank(line[at]) && line[at] != ',' && line[at] != '}' &&
             line[at] != ']')
        ++at;
      return at > start;
    }
    return at != std::string_view::npos;
  }
};

// The positions a row names (journal_file.hpp) as views into the line, read without parsing it when
// every member that could name one is plain: keys without escapes (an escaped key could spell one),
// "position_id" values of `plain_identifier`, "position_ids" an array of them, "result" an object
// whose members are plain. False for anything else, which the SAX scan then decides.
bool plain_positions(std::string_view line, std::vector<std::string_view>& positions) {
  PlainWalk walk{line};
  positions.clear();  // the "position_ids" elements, then the other two
  std::optional<std::string_view> position_id;
  std::optional<std::string_view> result_position_id;
  // A repeated key counts once, the last one, as in a parsed row.
  const auto identifier_into = [&](std::optional<std::string_view>& into) {
    into = walk.plain_identifier();
    return into.has_value();
  };
  const bool plain = walk.plain_object([&](std::string_view key) {
    if (key == "position_id") return identifier_into(position_id);
    if (key == "position_ids") {
      positions.clear();
      return walk.plain_identifiers(positions);
    }
    if (key == "result") {
      result_position_id.reset();
      return walk.plain_object([&](std::string_view inner) {
        return inner == "position_id" ? identifier_into(result_position_id) : walk.skip_value();
      });
    }
    return walk.skip_value();
  });
  if (!plain) return false;
  if (walk.peek() != '\0' || walk.at != line.size()) return false;
  if (position_id) positions.push_back(*position_id);
  if (result_position_id) positions.push_back(*result_position_id);
  return true;
}

// The positions of a row of the writer's form as the writer lays it out, from the members after its
// event (`after_event`: just past the event's text): leading scalar members, then the first member
// that names positions ("position_id", "position_ids", or "result" whose first member is
// "position_id"), then the rest of the line, which must hold neither a backslash (an escaped key could
// spell a position's key) nor `"position_id` anywhere (so no later member, repeated key or nested
// "result" can name another; a "result" repeated after the one read must not appear either). A
// memchr and a memmem over the rest instead of a walk over every value: most rows cost just that.
// False for anything else, which `plain_positions` then decides.
bool writer_positions(std::string_view line, std::size_t after_event,
                      std::vector<std::string_view>& positions) {
  constexpr int most_leading_members = 4;
  constexpr std::string_view any_position_key = "\"position_id";
  constexpr std::string_view any_result_key = "\"result\"";
  PlainWalk walk{line, after_event};
  positions.clear();
  bool from_result = false;
  for (int leading = 0;; ++leading) {
    if (walk.take('}')) return walk.peek() == '\0' && walk.at == line.size();  // no member names one
    if (leading > most_leading_members || !walk.take(',')) return false;
    const auto key = walk.plain_text();
    if (!key || !walk.take(':')) return false;
    if (*key == "position_id") {
      const auto position_id = walk.plain_identifier();
      if (!position_id) return false;
      positions.push_back(*position_id);
      break;
    }
    if (*key == "position_ids") {
      if (!walk.plain_identifiers(positions)) return false;
      break;
    }
    if (*key == "result") {
      const bool opened = walk.take('{');
      const auto inner = walk.plain_text();
      if (!opened || inner != "position_id" || !walk.take(':')) return false;
      const auto position_id = walk.plain_identifier();
      if (!position_id) return false;
      positions.push_back(*position_id);
      from_result = true;
      break;
    }
    const char first = walk.peek();
    if (first == '{' || first == '[' || !walk.skip_value()) return false;
  }
  const std::string_view rest = line.substr(walk.at);
  return ::memchr(rest.data(), '\\', rest.size()) == nullptr &&
         ::memmem(rest.data(), rest.size(), any_position_key.data(), any_position_key.size()) == nullptr &&
         !(from_result &&
           ::memmem(rest.data(), rest.size(), any_result_key.data(), any_result_key.size()) != nullptr);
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
// The size of the file of `size` bytes once an unfinished last line is cut away.
std::uint64_t cut_unfinished_line(int descriptor, std::uint64_t size, const std::filesystem::path& path) {
  if (size == 0 || read_at(descriptor, size - 1, 1, path) == "\n") return size;
  const std::uint64_t keep = end_of_last_line(descriptor, size, path);
  if (::ftruncate(descriptor, static_cast<off_t>(keep)) != 0 || ::fsync(descriptor) != 0)
    fail("ecriture impossible", path);
  return keep;
}

void cut_unfinished_line(const std::filesystem::path& path) {
  Descriptor file(::open(path.c_str(), O_RDWR | O_CLOEXEC));
  if (file.get() < 0) {
    if (errno == ENOENT) return;
    fail("ouverture impossible", path);
  }
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) fail("lecture impossible", path);
  cut_unfinished_line(file.get(), static_cast<std::uint64_t>(status.st_size), path);
}

}  // namespace

JournalFile::JournalFile(std::filesystem::path path, FileWriters writers)
    : path_(std::move(path)), writers_(writers) {
  reset();
}

void JournalFile::append_line(std::string_view line) {
  std::string record(line);
  record += '\n';
  if (writers_ == FileWriters::shared) return append_shared(record);
  if (!ends_with_line_) cut_unfinished_line(path_);
  seen_.reset();            // the next read takes the new row
  ends_with_line_ = false;  // until the whole record is written
  platform::append_record(path_, record, platform::Durability::buffered);
  ends_with_line_ = true;
}

// One descriptor cuts an unfinished last line, appends the record and forces it to disk. When the
// file was still as the last read left it and nothing else was written around the record, the
// record is indexed at once, and the next read costs one `stat`; otherwise that read takes it.
void JournalFile::append_shared(std::string_view record) {
  const bool was_seen = seen_.has_value();
  const FileStamp last_seen = seen_.value_or(FileStamp{});
  seen_.reset();
  const auto open_journal = [this] {
    return ::open(path_.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  };
  int descriptor = open_journal();
  if (descriptor < 0 && errno == ENOENT) {  // its folder is gone: made again, as at the first row
    std::filesystem::create_directories(path_.parent_path());
    descriptor = open_journal();
  }
  Descriptor file(descriptor);
  if (file.get() < 0) fail("ouverture impossible", path_);
  struct stat before {};
  if (::fstat(file.get(), &before) != 0) fail("lecture impossible", path_);
  const bool as_read = was_seen && last_seen == stamp_of(before);
  // A file as the last read or append left it ends with the last line indexed: nothing to cut.
  const auto before_size = static_cast<std::uint64_t>(before.st_size);
  const std::uint64_t size = as_read && before_size == indexed_bytes_
                                 ? before_size
                                 : cut_unfinished_line(file.get(), before_size, path_);
  platform::write_all(file.get(), record, path_);
  if (::fsync(file.get()) != 0) fail("ecriture impossible", path_);
  struct stat after {};
  if (!as_read || size != indexed_bytes_ || ::fstat(file.get(), &after) != 0 ||
      static_cast<std::uint64_t>(after.st_size) != size + record.size())
    return;
  try {
    index_bytes(record, size);
  } catch (const std::exception&) {
    return;  // the row is written: the next read meets the same line and fails as any read would
  }
  seen_ = stamp_of(after);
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
  kept_positions_.clear();
  kept_rows_ = 0;
  positions_.clear();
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
  const bool found = ::stat(path_.c_str(), &current) == 0;
  if (found && seen_ && *seen_ == stamp_of(current)) return true;
  seen_.reset();
  // No journal yet, as the look just said: no descriptor to open.
  Descriptor file(found || errno != ENOENT ? ::open(path_.c_str(), O_RDONLY | O_CLOEXEC) : -1);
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
  std::vector<std::string_view> positions;  // those the line names, into the line or `scanned`
  RowScanner::Found scanned;
  try {
    std::size_t start = 0;
    while (true) {
      const std::size_t end = bytes.find('\n', start);
      if (end == std::string_view::npos) break;
      const std::string_view line = bytes.substr(start, end - start);
      if (!platform::is_ascii_blank_text(line)) {
        // A row of the writer's form: its event read from its prefix, its positions without a parse.
        const auto quick = writer_event(line);
        const auto after_event = [&] {
          return static_cast<std::size_t>(quick->data() + quick->size() + 1 - line.data());
        };
        std::uint32_t slot = NO_EVENT_SLOT;
        if (quick && (writer_positions(line, after_event(), positions) || plain_positions(line, positions))) {
          slot = event_slot(*quick);
        } else {
          scanned = RowScanner::scan(line);
          slot = event_slot(scanned.event);
          positions.assign(scanned.positions.begin(), scanned.positions.end());
        }
        lines_.push_back(IndexedLine{base_offset + start, static_cast<std::uint32_t>(line.size()), slot});
        const auto line_index = static_cast<std::uint32_t>(lines_.size() - 1);
        index_positions(positions, line_index);
        EventRows& event = events_[slot];
        event.lines.push_back(line_index);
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

void JournalFile::index_positions(std::span<const std::string_view> keys, std::uint32_t line) {
  for (const std::string_view key : keys) {
    if (key.empty()) continue;  // names no position
    auto found = positions_.find(key);
    if (found == positions_.end()) found = positions_.emplace(std::string(key), PositionRows{}).first;
    std::vector<std::uint32_t>& lines = found->second.lines;
    if (lines.empty() || lines.back() != line) lines.push_back(line);  // a row naming it twice counts once
  }
}

// Marks the position's rows as the most recently used, and lets go of the least recently used others
// beyond the bound.
void JournalFile::keep_parsed(PositionRows& position) {
  if (position.kept) {
    kept_positions_.splice(kept_positions_.begin(), kept_positions_, position.kept_place);
  } else {
    kept_positions_.push_front(&position);
    position.kept_place = kept_positions_.begin();
    position.kept = true;
  }
  while (kept_rows_ > KEPT_POSITION_ROWS && kept_positions_.size() > 1) {
    PositionRows& oldest = *kept_positions_.back();
    kept_positions_.pop_back();
    kept_rows_ -= oldest.rows.size();
    std::vector<JournalRow>().swap(oldest.rows);
    oldest.kept = false;
  }
}

std::vector<JournalRow> JournalFile::position_rows(std::string_view position_key) {
  if (!refresh()) return {};
  const auto found = positions_.find(position_key);
  if (found == positions_.end()) return {};
  PositionRows& position = found->second;
  // Only the lines not parsed yet: all of them the first time, those appended since afterwards.
  if (position.rows.size() < position.lines.size()) {
    std::vector<JournalRow> added = parse_lines(std::span(position.lines).subspan(position.rows.size()));
    kept_rows_ += added.size();  // a position not kept has no rows
    position.rows.insert(position.rows.end(), std::make_move_iterator(added.begin()),
                         std::make_move_iterator(added.end()));
  }
  keep_parsed(position);
  return position.rows;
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
