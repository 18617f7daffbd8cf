// The server side of one link connection, without the socket: each request line in, one reply line
// out, answered by the connection's own `Terminal` handle.
//
// The first request must be `hello` with the token; until then every other operation is refused
// with LINK_HELLO_REQUIRED. A wrong token is refused with LINK_TOKEN_REFUSED and the connection is
// to be closed. Bad JSON, a request of the wrong shape, an unknown operation or bad arguments are
// answered with their link error code and the connection goes on. A terminal that has no answer
// gives the error [code, text] of its `last_error`. The request's text is never logged or echoed
// (it may hold the account's password or the token).
//
// One session per connection, used by that connection's thread only; the terminal is the session's
// own, so no lock is needed here.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "terminal/terminal.hpp"

namespace kelvoran_trading::terminal::remote {

class LinkSession {
 public:
  // `name`: what the hello reply calls the serving program.
  LinkSession(std::shared_ptr<Terminal> terminal, std::string token, std::string name);

  struct Reply {
    std::string line;
    bool close_connection = false;
  };
  Reply answer(std::string_view request_line);
  // True once a hello with the right token was answered.
  bool greeted() const { return greeted_; }
  // The reply to a request line longer than MAX_REQUEST_BYTES (it was not read).
  static std::string too_long_reply();

 private:
  nlohmann::json hello(const nlohmann::json& arguments, bool& refused);

  std::shared_ptr<Terminal> terminal_;
  std::string token_;
  std::string name_;
  bool greeted_ = false;
};

// The reply lines of the protocol, for both ends: {"id", "result"} and {"id", "error": [code, text]}.
std::string result_line(const nlohmann::json& id, nlohmann::json result);
// The same line around a result already written as JSON text.
std::string result_text_line(const nlohmann::json& id, std::string_view result_text);
std::string error_line(const nlohmann::json& id, const TerminalError& error);

}  // namespace kelvoran_trading::terminal::remote
