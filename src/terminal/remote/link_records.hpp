// The terminal's records as the link carries them: one JSON object per record, whose keys are the
// record's field names (the MetaTrader 5 names). One converter per record, shared by the client and
// the server, so the two ends cannot disagree.
//
// Absent is not zero: an absent optional field is left out when written, and a missing key or a
// null value reads back as absent (the Python link sends null for a value it cannot express, such as
// a non-finite number). A present value of the wrong kind, a number that is not finite (the JSON
// reader takes 1e400 for infinity), or a missing identifying key (ticket, name, symbol), fails with
// `LinkFormatError`: a malformed record is refused whole rather than read as something it is not.
// The records a client sends (`InitializeRequest`, `TradeRequest`, `PositionFilter`) refuse a key
// they do not know, since a misspelt key would change what is asked ("stop_loss" for "sl" is an
// order without a stop); the records a terminal answers ignore one, so that a newer link still
// serves an older program. Pure functions, safe from any thread.
//
// The converters are found by nlohmann's lookup (`json = record`, `json.get<Record>()`), vectors
// included. `InitializeRequest` travels without its path (the path chose the link itself) and with
// its time-out under the key "timeout", as the terminal's library names it.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "terminal/terminal.hpp"

namespace kelvoran_trading::terminal {

class LinkFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

#define KELVORAN_LINK_RECORD(Record)                        \
  void to_json(nlohmann::json& json, const Record& record); \
  void from_json(const nlohmann::json& json, Record& record);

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
KELVORAN_LINK_RECORD(TerminalError)  // as the pair [code, description]

#undef KELVORAN_LINK_RECORD

// A list of records travels as one table, {"fields": [names...], "rows": [[values...], ...]}: the
// field names once, then one array of values per record in the order of the names, null for an
// absent value. A table halves the bytes of a long list and the work of both ends (a bar history is
// thousands of numbers). Columns are matched by name, so either end may send more or fewer fields.
#define KELVORAN_LINK_TABLE(Record)                            \
  nlohmann::json to_table(const std::vector<Record>& records); \
  void from_table(const nlohmann::json& table, std::vector<Record>& records);

KELVORAN_LINK_TABLE(SymbolEntry)
KELVORAN_LINK_TABLE(RateRow)
KELVORAN_LINK_TABLE(Position)
KELVORAN_LINK_TABLE(Deal)
KELVORAN_LINK_TABLE(HistoryOrder)

#undef KELVORAN_LINK_TABLE

template <typename Value>
inline constexpr bool is_record_list = false;
template <typename Record>
inline constexpr bool is_record_list<std::vector<Record>> = true;

// An operation's answer as it travels: a list of records as a table, anything else as itself.
template <typename Answer>
nlohmann::json answer_to_json(const Answer& answer) {
  if constexpr (is_record_list<Answer>) {
    return to_table(answer);
  } else {
    return nlohmann::json(answer);
  }
}

// The answer read back; LinkFormatError (or nlohmann's type errors) when it has another shape.
template <typename Answer>
Answer answer_from_json(const nlohmann::json& json) {
  if constexpr (is_record_list<Answer>) {
    Answer records;
    from_table(json, records);
    return records;
  } else {
    return json.get<Answer>();
  }
}

// LinkFormatError when `object` is not an object or holds a key that is not `known`.
void refuse_unknown_keys(const nlohmann::json& object, std::span<const std::string_view> known);

// One named value of an operation's arguments, with the same kind checks as the records:
// LinkFormatError when it is missing, null or of another kind.
std::string text_argument(const nlohmann::json& arguments, const char* key);
std::int64_t whole_argument(const nlohmann::json& arguments, const char* key);
double number_argument(const nlohmann::json& arguments, const char* key);
bool boolean_argument(const nlohmann::json& arguments, const char* key);

}  // namespace kelvoran_trading::terminal
