// One line of the terminal link read as JSON, for both ends (the server's requests and
// `RemoteTerminal`'s replies): the one place where a line becomes a tree, so that both ends keep the
// same bounds.
//
// - Nesting deeper than MAX_NESTING_DEPTH stops the reading at the level that passes it: a deep tree
//   is never built (copying or printing one recurses once per level and would overflow the stack).
// - A number beyond the range of a double (1e400) is no JSON value the link can write back; the
//   reading stops there too, and says in which member of the top-level object it lay ("id",
//   "args"...), so a server can answer with the code of the part that was wrong.
//
// Pure function, safe from any thread.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kelvoran_trading::terminal::remote {

enum class LineFault {
  none,
  not_json,    // not one JSON document
  too_deep,    // nested deeper than MAX_NESTING_DEPTH
  not_finite,  // a number beyond the range of a double
};

struct LinkJson {
  nlohmann::json value;  // the document; null unless `fault` is none
  LineFault fault = LineFault::none;
  // not_finite: the key of the top-level object's member that held the number ("" outside one).
  std::string member;
};

LinkJson read_link_json(std::string_view line);

}  // namespace kelvoran_trading::terminal::remote
