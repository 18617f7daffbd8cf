// Tables of records (link_records.hpp) written and read straight as text, without a JSON tree: a
// bar history is thousands of numbers, and building, printing and parsing nlohmann values for them
// was most of the link's time.
//
// - `append_table_text` writes the same value `to_table` builds: numbers in their shortest
//   round-trip form (a double keeps a fraction or an exponent, so it reads back as a double; a
//   non-finite one as null), integers as integers, an absent value as null, texts escaped as the
//   link's JSON writer escapes them (invalid UTF-8 replaced).
// - `read_table_reply` reads a whole reply line {"id": ID, "result": TABLE} only when it is the
//   plain case it knows: our id, object keys in that order, cells that are numbers, null, booleans
//   or texts of printable ASCII without escapes, and every cell of the kind its field expects. It
//   answers false for anything else (an error reply, another id, an escaped text, a malformed
//   table...), and the caller then reads the line with nlohmann as before: whatever it accepts, it
//   reads to the same records the nlohmann path gives, so behaviour never depends on which path ran.
//
// Pure functions, safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/terminal.hpp"

namespace kelvoran_trading::terminal {

// The records that cross the link as tables; `apply(Record)` for each of them.
#define KELVORAN_LINK_TABLE_RECORDS(apply) \
  apply(SymbolEntry) apply(RateRow) apply(Position) apply(Deal) apply(HistoryOrder)

#define KELVORAN_LINK_TABLE_TEXT(Record)                                        \
  void append_table_text(std::string& out, const std::vector<Record>& records); \
  bool read_table_reply(std::string_view line, std::int64_t id, std::vector<Record>& records);
KELVORAN_LINK_TABLE_RECORDS(KELVORAN_LINK_TABLE_TEXT)
#undef KELVORAN_LINK_TABLE_TEXT

}  // namespace kelvoran_trading::terminal
