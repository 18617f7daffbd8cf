/*
 * Converts the terminal's records to and from JSON through one walk: `fields` hands each key and
 * member to a visitor, and `Writer`, `Reader` and `RowReader` are those visitors. A single record
 * travels as an object, a list as a table that gives the field names once and then one array per
 * row. Incoming values pass through `read_value`, which checks type and range, and whatever does
 * not fit throws `LinkFormatError`. Its texts name the field or the shape expected, not the value
 * received.
 */
#include "terminal/remote/link_records.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "terminal/remote/link_fields.hpp"

namespace kelvoran_trading::terminal {

namespace {

using Json = nlohmann::json;

using link_fields::fields;

// ---- Reading and writing one value -------------------------------------------------------------

[[noreturn]] void refuse(const char* key, const char* expected) {
  throw LinkFormatError(std::string("champ ") + key + ": " + expected + " attendu");
}

// The branch is picked at compile time. `bool` comes first because it is an integral type too and
// would otherwise fall into the whole-number branch.
template <typename Value>
Value read_value(const char* key, const Json& value) {
  if constexpr (std::is_same_v<Value, bool>) {
    if (!value.is_boolean()) refuse(key, "booleen");
    return value.get<bool>();
  } else if constexpr (std::is_same_v<Value, std::string>) {
    if (!value.is_string()) refuse(key, "texte");
    return value.get<std::string>();
  } else if constexpr (std::is_floating_point_v<Value>) {
    // Whole numbers pass as well: a price sent as 1 reads as 1.0.
    if (!value.is_number()) refuse(key, "nombre");
    // The reader takes 1e400 for infinity: no price, volume or time is that.
    const auto number = value.get<Value>();
    if (!std::isfinite(number)) refuse(key, "nombre fini");
    return number;
  } else {
    static_assert(std::is_integral_v<Value>);
    // True for signed and unsigned whole numbers, but 5.0 is stored as a floating-point number and
    // is refused.
    if (!value.is_number_integer()) refuse(key, "nombre entier");
    // Compared as unsigned because a value above the signed 64-bit maximum would turn negative if
    // read as signed. For a 32-bit `int`, 3000000000 exceeds 2147483647 and is refused.
    if (value.is_number_unsigned()) {
      const auto number = value.get<std::uint64_t>();
      if (number > static_cast<std::uint64_t>(std::numeric_limits<Value>::max()))
        refuse(key, "nombre entier");
      return static_cast<Value>(number);
    }
    const auto number = value.get<std::int64_t>();
    // The upper bound is tested only for positive numbers: cast to unsigned, -5 would become huge
    // and be refused wrongly. For an unsigned target the minimum is 0, so the first test already
    // refuses negatives.
    if (number < static_cast<std::int64_t>(std::numeric_limits<Value>::min()) ||
        (number > 0 && static_cast<std::uint64_t>(number) >
                           static_cast<std::uint64_t>(std::numeric_limits<Value>::max()))) {
      refuse(key, "nombre entier");
    }
    return static_cast<Value>(number);
  }
}

// An optional without a value leaves its key out of the object, which `Reader` takes the same way
// as null.
struct Writer {
  Json& out;
  template <typename Value>
  void operator()(const char* key, const std::optional<Value>& value) const {
    if (value) out[key] = *value;
  }
  template <typename Value>
  void operator()(const char* key, const Value& value) const {
    out[key] = value;
  }
};

// A missing key and a null are treated alike: an optional field is emptied, a required one is
// refused.
struct Reader {
  const Json& in;
  template <typename Value>
  void operator()(const char* key, std::optional<Value>& value) const {
    const auto found = in.find(key);
    if (found == in.end() || found->is_null()) {
      value.reset();
    } else {
      value = read_value<Value>(key, *found);
    }
  }
  template <typename Value>
  void operator()(const char* key, Value& value) const {
    const auto found = in.find(key);
    if (found == in.end() || found->is_null()) refuse(key, "valeur");
    value = read_value<Value>(key, *found);
  }
};

template <typename Value>
void read_record_field(const Json& json, const char* key, Value& value) {
  // Without this test a non-object would be reported as a missing field, since `find` on it simply
  // finds nothing.
  if (!json.is_object()) throw LinkFormatError("objet attendu");
  Reader{json}(key, value);
}

// Reads one row of a table: the n-th visited field takes the cell of column `columns[n]` (-1: the
// table has no such column).
struct RowReader {
  const Json& row;
  const std::vector<int>& columns;
  // The counter belongs to `read_table` and starts at 0 for each row; being a reference, it can
  // advance from these const calls.
  std::size_t& visited;
  const Json* cell(const char*) const {
    // Must advance once per field, even for an absent column, or every later field would read its
    // neighbour's cell. With columns {2, -1, 0} the first field takes cell 2, the second has none
    // and the third takes cell 0.
    const int column = columns[visited++];
    if (column < 0 || row[static_cast<std::size_t>(column)].is_null()) return nullptr;
    return &row[static_cast<std::size_t>(column)];
  }
  template <typename Value>
  void operator()(const char* key, std::optional<Value>& value) const {
    const Json* found = cell(key);
    value = found ? std::optional<Value>(read_value<Value>(key, *found)) : std::nullopt;
  }
  template <typename Value>
  void operator()(const char* key, Value& value) const {
    const Json* found = cell(key);
    if (!found) refuse(key, "valeur");
    value = read_value<Value>(key, *found);
  }
};

template <typename Record>
Json write_table(const std::vector<Record>& records) {
  Json names = Json::array();
  // The names must come in the order in which `fields` visits the members, because the rows carry
  // no keys.
  for (const std::string_view name : link_fields::field_names<Record>()) names.push_back(name);
  Json rows = Json::array();
  rows.get_ref<Json::array_t&>().reserve(records.size());
  for (const Record& record : records) {
    Json row = Json::array();
    row.get_ref<Json::array_t&>().reserve(names.size());
    fields(record, [&row](const char*, const auto& value) {
      // An optional is recognised by its `has_value`. An empty one is written as null, not left
      // out as in an object, so that the cells after it keep their columns.
      if constexpr (requires { value.has_value(); }) {
        row.push_back(value ? Json(*value) : Json(nullptr));
      } else {
        row.push_back(value);
      }
    });
    rows.push_back(std::move(row));
  }
  return Json{{"fields", std::move(names)}, {"rows", std::move(rows)}};
}

template <typename Record>
void read_table(const Json& table, std::vector<Record>& records) {
  // Settles that both members exist before they are used: `operator[]` on a const object must not
  // be given a missing key.
  if (!table.is_object() || !table.contains("fields") || !table["fields"].is_array() ||
      !table.contains("rows") || !table["rows"].is_array()) {
    throw LinkFormatError("table {\"fields\", \"rows\"} attendue");
  }
  const Json& names = table["fields"];
  // These views point into the strings of `table`, which outlives them.
  std::vector<std::string_view> name_texts;
  name_texts.reserve(names.size());
  // A name that is not a text matches no field: no field is named "".
  for (const Json& name : names)
    name_texts.push_back(name.is_string() ? std::string_view(name.get_ref<const std::string&>()) : "");
  // Names are matched to fields once per table, so the sender may order its columns differently
  // and the rows need no lookup by name.
  const std::vector<int> columns = link_fields::table_columns<Record>(name_texts);
  // Earlier content is dropped first; if a row throws, the vector is left with the rows read
  // before it.
  records.clear();
  records.reserve(table["rows"].size());
  for (const Json& row : table["rows"]) {
    // Equal sizes keep every column index within the row when `RowReader` takes its cells.
    if (!row.is_array() || row.size() != names.size())
      throw LinkFormatError("ligne de table de mauvaise taille");
    std::size_t visited = 0;
    Record record{};
    fields(record, RowReader{row, columns, visited});
    records.push_back(std::move(record));
  }
}

template <typename Record>
void write_record(Json& json, const Record& record) {
  // Starting from an object makes a record whose optionals are all empty come out as {} and not as
  // null.
  json = Json::object();
  fields(record, Writer{json});
}

// What a client asks for is read strictly, what a terminal answers leniently (see the header).
template <typename Record>
inline constexpr bool is_request_record =
    std::is_same_v<Record, InitializeRequest> || std::is_same_v<Record, TradeRequest> ||
    std::is_same_v<Record, PositionFilter>;

template <typename Record>
void read_record(const Json& json, Record& record) {
  if (!json.is_object()) throw LinkFormatError("objet attendu");
  if constexpr (is_request_record<Record>) {
    // Built once for each request type, on its first reading.
    static const std::vector<std::string_view> known = link_fields::field_names<Record>();
    refuse_unknown_keys(json, known);
  }
  // Starts from defaults so that nothing from the caller's earlier record survives.
  record = Record{};
  fields(record, Reader{json});
}

}  // namespace

void refuse_unknown_keys(const nlohmann::json& object, std::span<const std::string_view> known) {
  if (!object.is_object()) throw LinkFormatError("objet attendu");
  // Stops at the first key that is not in `known`; missing keys are not its concern and are left
  // to `Reader`.
  for (const auto& [key, value] : object.items()) {
    // The key is not quoted: a request's content never reaches an error text.
    if (std::find(known.begin(), known.end(), key) == known.end()) throw LinkFormatError("champ inconnu");
  }
}

// nlohmann finds these functions by argument-dependent lookup, so they must stay in the records'
// own namespace. They are what makes `Json(plan.request)` and `get<AccountInfo>()` work in the
// opening.
#define KELVORAN_LINK_RECORD(Record)                                                       \
  void to_json(nlohmann::json& json, const Record& record) { write_record(json, record); } \
  void from_json(const nlohmann::json& json, Record& record) { read_record(json, record); }

KELVORAN_LINK_RECORD(InitializeRequest)
KELVORAN_LINK_RECORD(AccountInfo)
KELVORAN_LINK_RECORD(TerminalInfo)
KELVORAN_LINK_RECORD(SymbolEntry)
KELVORAN_LINK_RECORD(SymbolInfo)
KELVORAN_LINK_RECORD(Tick)
KELVORAN_LINK_RECORD(RateRow)
KELVORAN_LINK_RECORD(Position)
KELVORAN_LINK_RECORD(Deal)
KELVORAN_LINK_RECORD(HistoryOrder)
KELVORAN_LINK_RECORD(TradeRequest)
KELVORAN_LINK_RECORD(CheckResult)
KELVORAN_LINK_RECORD(SendResult)
KELVORAN_LINK_RECORD(PositionFilter)

#undef KELVORAN_LINK_RECORD

#define KELVORAN_LINK_TABLE(Record)                                                  \
  Json to_table(const std::vector<Record>& records) { return write_table(records); } \
  void from_table(const Json& table, std::vector<Record>& records) { read_table(table, records); }

KELVORAN_LINK_TABLE(SymbolEntry)
KELVORAN_LINK_TABLE(RateRow)
KELVORAN_LINK_TABLE(Position)
KELVORAN_LINK_TABLE(Deal)
KELVORAN_LINK_TABLE(HistoryOrder)

#undef KELVORAN_LINK_TABLE

void to_json(nlohmann::json& json, const TerminalError& error) {
  json = Json::array({error.code, error.description});
}

void from_json(const nlohmann::json& json, TerminalError& error) {
  // Exactly two elements are required, which also makes the two index accesses below valid.
  if (!json.is_array() || json.size() != 2) throw LinkFormatError("erreur: [code, texte] attendu");
  error.code = read_value<int>("code", json[0]);
  error.description = read_value<std::string>("texte", json[1]);
}

namespace {

// The value is not an optional, so a missing or null argument throws; there is no default to fall
// back on.
template <typename Value>
Value argument(const nlohmann::json& arguments, const char* key) {
  Value value{};
  read_record_field(arguments, key, value);
  return value;
}

}  // namespace

std::string text_argument(const nlohmann::json& arguments, const char* key) {
  return argument<std::string>(arguments, key);
}

// Accepts 5 but refuses 5.0 and "5".
std::int64_t whole_argument(const nlohmann::json& arguments, const char* key) {
  return argument<std::int64_t>(arguments, key);
}

// Accepts 5 as well as 5.5; a text holding a number is refused.
double number_argument(const nlohmann::json& arguments, const char* key) {
  return argument<double>(arguments, key);
}

// Only true and false pass; 0 and 1 are refused.
bool boolean_argument(const nlohmann::json& arguments, const char* key) {
  return argument<bool>(arguments, key);
}

}  // namespace kelvoran_trading::terminal
