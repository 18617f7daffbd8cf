// Reading the text files that the MetaTrader 4 expert "KelvoranBridge" writes: UTF-8 with an
// optional byte-order mark, one record per line, fields separated by ";" with double-quote quoting,
// no header row, numbers in the invariant form (a point as decimal separator).
//
// Conversions are strict so that a half-written or foreign file is an error, never a silent zero:
// a number is a finite decimal with optional sign and exponent, surrounding blanks allowed; a whole
// number is digits only (an optional sign, "12.0" is refused). The error texts are French and short,
// as they end up after "Etat MT4 illisible: " on the page. Pure functions, safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/csv.hpp"

namespace kelvoran_trading::gateway {

// Every record of the file. std::runtime_error when it cannot be read (a missing file included) or
// is not valid UTF-8.
std::vector<platform::CsvRecord> read_bridge_records(const std::filesystem::path& path);

// The field of 1-based `column`; std::runtime_error "champ manquant en colonne {column}" when the
// record is shorter.
const std::string& bridge_field(const platform::CsvRecord& record, std::size_t column);

// std::runtime_error "valeur numerique invalide: '{text}'" when the text is not a finite number.
double parse_bridge_number(std::string_view text);
// std::runtime_error "nombre entier invalide: '{text}'" when the text is not a whole number that
// fits the type (a negative one for the unsigned form).
std::int64_t parse_bridge_whole_number(std::string_view text);
std::uint64_t parse_bridge_ticket(std::string_view text);

}  // namespace kelvoran_trading::gateway
