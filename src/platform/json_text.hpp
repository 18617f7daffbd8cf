// JSON texts written the way the program's files and journal rows are read back by other tools.
//
// nlohmann's own `dump` prints doubles in a form that differs from the usual shortest round-trip
// text in places (1e15 becomes "1e+15" instead of "1000000000000000.0"); every document written to
// disk goes through here so that numbers always use `format_shortest`. Layouts:
//  - INDENTED: two spaces per level, ": " between key and value, one element per line, "[]" and
//    "{}" for empty containers, "\n" line ends, no final line end.
//  - COMPACT:  no blank at all (",", ":"), on one line.
// Non-ASCII characters are written as themselves; control characters as \uXXXX escapes. Non-finite
// doubles are written as null so that every text this module writes reads back as standard JSON.
// Fails with nlohmann's type_error when a string is not valid UTF-8. Pure, safe from any thread.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace kelvoran_trading::platform {

enum class JsonLayout { INDENTED, COMPACT };

// What a string that is not valid UTF-8 does: fail (our files), or have its bad bytes replaced by
// U+FFFD (replies to a peer that must always get an answer).
enum class InvalidUtf8 { fail, replace };

// Appends `text` as a JSON string: quoted, escaped as `dump_json` escapes it.
void append_json_string(std::string& out, std::string_view text, InvalidUtf8 invalid = InvalidUtf8::fail);

std::string dump_json(const nlohmann::ordered_json& value, JsonLayout layout);
std::string dump_json(const nlohmann::json& value, JsonLayout layout);

}  // namespace kelvoran_trading::platform
