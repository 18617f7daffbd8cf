// A reader of delimited text with the usual CSV quoting, for small files exchanged with programs
// outside this one (the MetaTrader 4 bridge files).
//
// Rules: records end at "\n", "\r\n" or a lone "\r" outside quotes; a line ending the text adds no
// record, an empty line is a record without fields. A field that starts with a double quote is
// quoted: it runs to the next lone quote, may hold the delimiter, line ends and doubled quotes (one
// quote each); characters between its closing quote and the next delimiter are kept as written. A
// quote inside an unquoted field is an ordinary character. An unterminated quoted field runs to the
// end of the text. Bytes are not decoded: the caller checks the encoding and removes any byte-order
// mark. Pure functions, safe from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kelvoran_trading::platform {

using CsvRecord = std::vector<std::string>;

// Every record of `text`, in order.
std::vector<CsvRecord> parse_csv(std::string_view text, char delimiter);

}  // namespace kelvoran_trading::platform
