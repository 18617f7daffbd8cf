// The terminal's records as the link carries them: one JSON object per record, whose keys are the
// record's field names (the MetaTrader 5 names). One converter per record, shared by the client and
// the server, so the two ends cannot disagree.
//
// Absent is not zero: an absent optional field is left out when written, and a missing key or a
// null value reads back as absent (the Python link sends null for a value it cannot express, such as
// a non-finite number). A present value of the wrong kind, or a missing identifying key (ticket,
// name, symbol), fails with `LinkFormatError`: a malformed record is refused whole rather than
// read as something it is not. Unknown keys are ignored. Pure functions, safe from any thread.
//
// The converters are found by nlohmann's lookup (`json = record`, `json.get<Record>()`), vectors
// included. `InitializeRequest` travels without its path (the path chose the link itself) and with
// its time-out under the key "timeout", as the terminal's library names it.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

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

// One named value of an operation's arguments, with the same kind checks as the records:
// LinkFormatError when it is missing, null or of another kind.
std::string text_argument(const nlohmann::json& arguments, const char* key);
std::int64_t whole_argument(const nlohmann::json& arguments, const char* key);
double number_argument(const nlohmann::json& arguments, const char* key);
bool boolean_argument(const nlohmann::json& arguments, const char* key);

}  // namespace kelvoran_trading::terminal
