/*
 * Writes lists of records as JSON table text and reads such tables back from a reply line, without
 * building a JSON tree. Writing walks the fields of each record with a `CellWriter`. Reading moves
 * a `Cursor` forward over the line, collects a row of `Cell` values and lets a `CellReader`
 * convert them into a new record, using a column map made from the table's field names. The cells
 * are views into the line, which must outlive the read. A reading step that meets something
 * unexpected returns false, and `read_reply` then empties the output.
 */
#include "terminal/remote/link_table_text.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <system_error>
#include <type_traits>
#include <utility>

#include "platform/format.hpp"
#include "platform/json_text.hpp"
#include "terminal/remote/link_fields.hpp"

namespace kelvoran_trading::terminal {

namespace {

using link_fields::fields;

// ---- Writing -----------------------------------------------------------------------------------

// Invalid UTF-8 is replaced, as the link's replies replace it.
void append_text(std::string& out, std::string_view text) {
  platform::append_json_string(out, text, platform::InvalidUtf8::replace);
}

template <typename Value>
void append_value(std::string& out, const Value& value) {
  // bool has to be tested before the integral branch, since it is an integral type too and must be
  // written as true or false, not as a number.
  if constexpr (std::is_same_v<Value, bool>) {
    out += value ? "true" : "false";
  } else if constexpr (std::is_same_v<Value, std::string>) {
    append_text(out, value);
  } else if constexpr (std::is_floating_point_v<Value>) {
    // JSON has no infinity nor NaN: null, as nlohmann writes them.
    out += std::isfinite(value) ? platform::format_shortest(value) : "null";
  } else {
    static_assert(std::is_integral_v<Value>);
    // The longest 64-bit value, -9223372036854775808, takes 20 characters, so `to_chars` cannot
    // run out of room and its error code needs no test.
    char buffer[24];
    out.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
  }
}

// Visitor that writes one record's fields as comma-separated cells. Its call operator is const, so
// the state that changes between fields, `out` and `first`, is held by reference. Field names are
// ignored because the table's header already lists them.
struct CellWriter {
  std::string& out;
  bool& first;
  template <typename Value>
  void operator()(const char*, const Value& value) const {
    if (!first) out += ',';
    first = false;
    // Recognises an optional field by its `has_value` member; an absent value still takes its
    // place as null, which keeps the later cells under the right column.
    if constexpr (requires { value.has_value(); }) {
      if (value) {
        append_value(out, *value);
      } else {
        out += "null";
      }
    } else {
      append_value(out, value);
    }
  }
};

// Appends the table to `out` and keeps what is already there. Two records with fields a and b give
// {"fields":["a","b"],"rows":[[1,2],[3,4]]}; an empty list still names its fields and has
// "rows":[].
template <typename Record>
void write_table_text(std::string& out, const std::vector<Record>& records) {
  const auto names = link_fields::field_names<Record>();
  // An estimate of 12 characters per cell, to avoid repeated growth: 1000 records of 8 fields
  // reserve 96064 more bytes. Longer cells just make the string grow.
  out.reserve(out.size() + 64 + records.size() * names.size() * 12);
  out += "{\"fields\":[";
  for (std::size_t index = 0; index < names.size(); ++index) {
    if (index > 0) out += ',';
    append_text(out, names[index]);
  }
  out += "],\"rows\":[";
  for (std::size_t index = 0; index < records.size(); ++index) {
    out += index > 0 ? ",[" : "[";
    bool first = true;
    // The cells follow the order in which `fields` visits the record, so that order must be the
    // one of `field_names` written in the header.
    fields(records[index], CellWriter{out, first});
    out += ']';
  }
  out += "]}";
}

// ---- Reading -----------------------------------------------------------------------------------

struct Cell {
  // null comes first and is the default, so a fresh Cell already stands for a null.
  enum class Kind { null, boolean, number, text };
  Kind kind = Kind::null;
  std::string_view text;      // a number's digits, a text's content
  bool truth = false;         // a boolean's value
  bool whole_number = false;  // a number without fraction nor exponent
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A forward reader of one line. Every `read_*` skips the blanks JSON allows before its token, and
// answers false (the line is not the plain case) rather than guess.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}

  // On a mismatch only blanks have been consumed, so the caller can still try another character at
  // the same place. `read_list` depends on this when it looks for ',' and then for ']'.
  bool read(char expected) {
    skip_blanks();
    if (position_ >= text_.size() || text_[position_] != expected) return false;
    ++position_;
    return true;
  }
  // Looks without consuming, apart from the blanks before the character.
  bool next_is(char expected) {
    skip_blanks();
    return position_ < text_.size() && text_[position_] == expected;
  }
  bool at_end() {
    skip_blanks();
    return position_ == text_.size();
  }
  // A text of printable ASCII without escapes.
  bool read_plain_text(std::string_view& content) {
    if (!read('"')) return false;
    const std::size_t start = position_;
    while (position_ < text_.size() && text_[position_] != '"') {
      const char c = text_[position_];
      // Catches bytes above 0x7e whether char is signed or not: as signed values they are negative
      // and fall under 0x20, as unsigned ones they exceed 0x7e.
      if (c < 0x20 || c > 0x7e || c == '\\') return false;
      ++position_;
    }
    // The line ended before the closing quote.
    if (position_ == text_.size()) return false;
    // A view into the line, not a copy.
    content = text_.substr(start, position_ - start);
    ++position_;
    return true;
  }
  // On failure the cursor may already be past the text, so a caller cannot try a second key; the
  // whole read has to be given up.
  bool read_key(std::string_view key) {
    std::string_view found;
    return read_plain_text(found) && found == key && read(':');
  }
  bool read_cell(Cell& cell) {
    skip_blanks();
    if (position_ >= text_.size()) return false;
    const char c = text_[position_];
    // The same Cell objects serve row after row, so what the previous row left must be cleared
    // first.
    cell = Cell{};
    if (c == '"') {
      cell.kind = Cell::Kind::text;
      return read_plain_text(cell.text);
    }
    if (c == '-' || is_digit(c)) return read_number(cell);
    if (read_word("null")) return true;
    // `kind` and `truth` are set before the word is checked; when neither word matches, the cell's
    // content means nothing and the false result must be honoured.
    cell.kind = Cell::Kind::boolean;
    cell.truth = true;
    if (read_word("true")) return true;
    cell.truth = false;
    return read_word("false");
  }

 private:
  void skip_blanks() {
    while (position_ < text_.size() && (text_[position_] == ' ' || text_[position_] == '\t' ||
                                        text_[position_] == '\n' || text_[position_] == '\r')) {
      ++position_;
    }
  }
  // Does not look at what follows the word. In "nullx" it accepts null, and the read fails at the
  // next step, where ',' or ']' is expected and 'x' is found.
  bool read_word(std::string_view word) {
    if (text_.substr(position_, word.size()) != word) return false;
    position_ += word.size();
    return true;
  }
  // Returns `at` itself when no digit stands there, which is how `read_number` detects an empty
  // fraction or exponent.
  std::size_t digits_from(std::size_t at) const {
    while (at < text_.size() && is_digit(text_[at])) ++at;
    return at;
  }
  // JSON's number grammar exactly: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
  bool read_number(Cell& cell) {
    // Works on a local index; `position_` moves only once the whole number is accepted.
    std::size_t at = position_;
    if (text_[at] == '-') ++at;
    if (at >= text_.size() || !is_digit(text_[at])) return false;
    // After a leading 0 no further digit is taken. "012" gives the number 0, and the '1' left over
    // makes the next expected ',' or ']' fail, so the line is refused.
    at = text_[at] == '0' ? at + 1 : digits_from(at);
    cell.whole_number = true;
    if (at < text_.size() && text_[at] == '.') {
      const std::size_t end = digits_from(at + 1);
      // "1." has no digit after the point and is not JSON.
      if (end == at + 1) return false;
      at = end;
      cell.whole_number = false;
    }
    if (at < text_.size() && (text_[at] == 'e' || text_[at] == 'E')) {
      ++at;
      if (at < text_.size() && (text_[at] == '+' || text_[at] == '-')) ++at;
      const std::size_t end = digits_from(at);
      if (end == at) return false;
      at = end;
      cell.whole_number = false;
    }
    cell.kind = Cell::Kind::number;
    cell.text = text_.substr(position_, at - position_);
    position_ = at;
    return true;
  }

  std::string_view text_;
  std::size_t position_ = 0;
};

// True only if the entire text was converted and the value fits. With an integer type, "12.5"
// stops at the point and gives false.
template <typename Number>
bool parse_all(std::string_view text, Number& number) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  return error == std::errc() && end == text.data() + text.size();
}

// The value nlohmann's reading gives for the cell (link_records.cpp: read_value), or false where it
// would refuse the cell or where the two could differ.
template <typename Value>
bool cell_value(const Cell& cell, Value& value) {
  // `value` is assigned even when the kind is wrong; the caller must go by the result.
  if constexpr (std::is_same_v<Value, bool>) {
    value = cell.truth;
    return cell.kind == Cell::Kind::boolean;
  } else if constexpr (std::is_same_v<Value, std::string>) {
    if (cell.kind != Cell::Kind::text) return false;
    value.assign(cell.text);
    return true;
  } else if constexpr (std::is_floating_point_v<Value>) {
    // Out of range (1e999, 1e-999): left to nlohmann, which has its own answer.
    if (cell.kind != Cell::Kind::number || !parse_all(cell.text, value)) return false;
    // A whole number is an integer to nlohmann, and "-0" is the integer 0, read back as +0.0.
    if (cell.whole_number && value == 0) value = 0;
    return true;
  } else {
    static_assert(std::is_integral_v<Value>);
    // 1.0 and 1e3 are refused here although their values are whole, which leaves them to the JSON
    // path.
    if (cell.kind != Cell::Kind::number || !cell.whole_number) return false;
    // nlohmann keeps a text with a minus sign as signed, any other as unsigned.
    if (cell.text.front() == '-') {
      std::int64_t number = 0;
      // `cmp_less` compares by value across signedness: for an unsigned field, -5 is below the
      // minimum 0 and is refused, where a plain comparison could convert it to a huge number. A
      // text with a minus sign cannot exceed the maximum, so one bound is enough.
      if (!parse_all(cell.text, number) || std::cmp_less(number, std::numeric_limits<Value>::min()))
        return false;
      value = static_cast<Value>(number);
      return true;
    }
    std::uint64_t number = 0;
    // For a 32-bit signed field, 4294967295 fits the 64-bit number but exceeds 2147483647, so it
    // is refused rather than wrapped by the cast.
    if (!parse_all(cell.text, number) || std::cmp_greater(number, std::numeric_limits<Value>::max()))
      return false;
    value = static_cast<Value>(number);
    return true;
  }
}

// Fills the record's n-th field from cell `columns[n]` of the row; `ok` turns false at the first
// cell that is not read as nlohmann would read it.
struct CellReader {
  const std::vector<Cell>& row;
  const std::vector<int>& columns;
  std::size_t& visited;
  bool& ok;
  const Cell* cell() const {
    // Counts the visited fields, so `cell` must be called exactly once per field, in the order
    // `columns` was built for.
    const int column = columns[visited++];
    // A negative column means that the table has no such field, which is treated like a null cell.
    // With columns {1, -1, 0} the first field reads row[1], the second has no cell and the third
    // reads row[0].
    if (column < 0 || row[static_cast<std::size_t>(column)].kind == Cell::Kind::null) return nullptr;
    return &row[static_cast<std::size_t>(column)];
  }
  // Chosen over the general overload for optional fields because it is more specialised. Here a
  // missing or null cell is a valid answer.
  template <typename Value>
  void operator()(const char*, std::optional<Value>& value) const {
    const Cell* found = cell();
    if (!found) {
      value.reset();
      return;
    }
    Value read{};
    if (!cell_value(*found, read)) ok = false;
    // Stored even after a failed conversion; `ok` is false then, and `read_reply` discards the
    // records.
    value = std::move(read);
  }
  template <typename Value>
  void operator()(const char*, Value& value) const {
    // A field that is not optional must have a cell that is not null.
    const Cell* found = cell();
    if (!found || !cell_value(*found, value)) ok = false;
  }
};

// A "[...]" list: `element` reads one element; an empty list is allowed.
template <typename Element>
bool read_list(Cursor& cursor, Element element) {
  if (!cursor.read('[')) return false;
  // An empty list is settled here, so the loop can require an element after each comma: "[1,]"
  // fails because ']' is not an element.
  if (cursor.next_is(']')) return cursor.read(']');
  do {
    if (!element()) return false;
  } while (cursor.read(','));
  return cursor.read(']');
}

template <typename Record>
bool read_table(Cursor& cursor, std::vector<Record>& records) {
  std::vector<std::string_view> names;
  // "fields" has to come before "rows", since the column map must exist when the first row is
  // converted.
  if (!cursor.read('{') || !cursor.read_key("fields") ||
      !read_list(cursor, [&] { return cursor.read_plain_text(names.emplace_back()); }) || !cursor.read(',') ||
      !cursor.read_key("rows")) {
    return false;
  }
  const std::vector<int> columns = link_fields::table_columns<Record>(names);
  // One buffer for all rows, with one cell for each name in the header.
  std::vector<Cell> row(names.size());
  records.clear();
  const auto read_row = [&] {
    std::size_t count = 0;
    // The count is tested before the cell is taken, so a row that is too long cannot write past
    // the buffer: with two names, the third element of [1,2,3] finds `count` at 2 and stops the
    // read.
    const bool listed =
        read_list(cursor, [&] { return count < row.size() && cursor.read_cell(row[count++]); });
    // Refuses a row with fewer cells than names; the buffer would still hold cells of the row
    // before.
    if (!listed || count != row.size()) return false;
    std::size_t visited = 0;
    bool ok = true;
    // The record is added first and filled in place, so a failed row leaves a partly filled one
    // behind until `read_reply` clears the list.
    fields(records.emplace_back(), CellReader{row, columns, visited, ok});
    return ok;
  };
  return read_list(cursor, read_row) && cursor.read('}');
}

template <typename Record>
bool read_reply(std::string_view line, std::int64_t id, std::vector<Record>& records) {
  Cursor cursor(line);
  Cell sent_id;
  std::int64_t number = 0;
  if (!cursor.read('{') || !cursor.read_key("id") || !cursor.read_cell(sent_id) ||
      sent_id.kind != Cell::Kind::number || !sent_id.whole_number || !parse_all(sent_id.text, number) ||
      number != id || !cursor.read(',') || !cursor.read_key("result") || !read_table(cursor, records) ||
      !cursor.read('}') || !cursor.at_end()) {
    // Rows read before the failure are dropped, so false goes with an empty list.
    records.clear();
    return false;
  }
  return true;
}

}  // namespace

// Gives the templates above a plain overload for each record type, so they can stay private to
// this unit. The header uses the same macro name for its declarations and undefines it, which
// allows this second definition.
#define KELVORAN_LINK_TABLE_TEXT(Record)                                                        \
  void append_table_text(std::string& out, const std::vector<Record>& records) {                \
    write_table_text(out, records);                                                             \
  }                                                                                             \
  bool read_table_reply(std::string_view line, std::int64_t id, std::vector<Record>& records) { \
    return read_reply(line, id, records);                                                       \
  }

KELVORAN_LINK_TABLE_RECORDS(KELVORAN_LINK_TABLE_TEXT)

#undef KELVORAN_LINK_TABLE_TEXT

}  // namespace kelvoran_trading::terminal
