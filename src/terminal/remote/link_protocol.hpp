// The terminal link's shared rules: its address form, its limits, its error codes, the constants a
// session opens with, and the token (how it is made, compared, stored and read). Both ends of the
// link in this program (`RemoteTerminal` and `TerminalServer`) take them from here; the Python link
// (tools/mt5-link) keeps the same values, and tools/mt5-link/PROTOCOL.md describes the format.
//
// The token is a secret: no function here logs or returns it in a message. Pure functions and
// constants, safe from any thread, except the token file functions, which touch the file system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "terminal/terminal.hpp"

namespace kelvoran_trading::terminal::remote {

// "mt5-link://HOST:PORT" in the configuration's terminal path.
inline constexpr std::string_view LINK_SCHEME = "mt5-link://";
inline constexpr std::uint16_t DEFAULT_LINK_PORT = 18812;
inline constexpr int PROTOCOL_VERSION = 1;
// Longest request line a server reads; a longer one is answered with TOO_LONG and skipped.
inline constexpr std::size_t MAX_REQUEST_BYTES = 1 << 20;
// Longest reply line the client reads (a whole deal history or catalogue is one line).
inline constexpr std::size_t MAX_REPLY_BYTES = 64 << 20;
// Deepest nesting of arrays and objects a line may hold, at both ends (link_json.hpp); the
// protocol's own documents are four levels deep.
inline constexpr std::size_t MAX_NESTING_DEPTH = 32;
// Longest text a request's id may be (an id is a whole number or a short text).
inline constexpr std::size_t MAX_ID_BYTES = 64;
inline constexpr const char* TOKEN_FILE_NAME = "mt5-link.token";

// Codes of link-level errors, apart from the terminal's own (RES_E_*, all above -32000).
enum LinkErrorCode : int {
  LINK_BAD_JSON = -32700,
  LINK_BAD_REQUEST = -32600,
  LINK_UNKNOWN_OPERATION = -32601,
  LINK_BAD_ARGUMENTS = -32602,
  LINK_TERMINAL_FAILURE = -32603,  // the terminal's library failed with an exception
  LINK_TOKEN_REFUSED = -32001,     // the server closes the connection after this one
  LINK_HELLO_REQUIRED = -32002,
  LINK_TOO_LONG = -32003,
  LINK_LOST = -32010,  // client side only: the link broke or went silent
  // Client side only: after a reconnection the terminal was on another account; the link stays
  // detached until the next initialize.
  LINK_OTHER_ACCOUNT = -32011,
  // Client side only: the link broke after the request was written (terminal.hpp).
  LINK_REPLY_LOST = REQUEST_REPLY_LOST,
};

struct LinkAddress {
  std::string host;
  std::uint16_t port = DEFAULT_LINK_PORT;
};

bool is_link_path(std::string_view path);
// "mt5-link://HOST:PORT" (HOST a name, an IPv4 address or a bracketed IPv6 address; ":PORT" may be
// left out for 18812). Absent for any other text.
std::optional<LinkAddress> parse_link_path(std::string_view path);

// The constants a session opens with, by their MetaTrader 5 names: what the server sends in its
// hello reply and what the client checks against its own values.
const std::vector<std::pair<std::string, int>>& link_constants();

// Equal texts, compared in a time that does not depend on where they differ.
bool tokens_equal(std::string_view given, std::string_view expected);
// A new random token: 32 random bytes written as 64 hex digits.
std::string new_link_token();

// <local application folder>/mt5-link.token
std::filesystem::path link_token_path();
// Writes the token (trimmed, then one line) with mode 0600, atomically. std::invalid_argument for an
// empty token or one holding a blank or a control character; std::runtime_error when it cannot be written.
void write_link_token(std::string_view token, const std::filesystem::path& path = link_token_path());

struct TokenRead {
  std::optional<std::string> token;
  std::string problem;  // French, never the token itself; empty when `token` is set
};
// The token of the file (surrounding blanks removed). Refused when the file is missing, empty, or
// readable by other users than its owner (mode wider than 0600).
TokenRead read_link_token(const std::filesystem::path& path = link_token_path());

}  // namespace kelvoran_trading::terminal::remote
