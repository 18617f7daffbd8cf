// A terminal link server whose every request goes through a test's script: the script sees the
// request and decides whether the terminal gets it and whether the reply is sent, withheld (a link
// gone silent) or replaced by a closed connection (a link that dies mid-request). By default it
// answers like `kelvoran terminal-server`, through a `LinkSession` on the given terminal.
//
// One connection at a time, served on the server's own thread; a new connection gets a new session
// on the same terminal. Header-only, for the terminal and gateway tests. The script runs on the
// server's thread.
#pragma once

#include <poll.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "terminal/remote/line_connection.hpp"
#include "terminal/remote/link_protocol.hpp"
#include "terminal/remote/link_session.hpp"

namespace kelvoran_trading::testing {

enum class LinkFault {
  none,             // the terminal answers and the reply is sent
  silent,           // the terminal answers, the reply never comes
  close_after,      // the terminal answers, then the connection closes without the reply
  silent_unserved,  // the request never reaches the terminal and nothing comes back
};

class ScriptedLinkServer {
 public:
  // Which fault applies to this request (its parsed line; null when it is not JSON).
  using Script = std::function<LinkFault(const nlohmann::json& request)>;

  ScriptedLinkServer(
      std::shared_ptr<terminal::Terminal> terminal, std::string token,
      Script script = [](const nlohmann::json&) { return LinkFault::none; })
      : terminal_(std::move(terminal)), token_(std::move(token)), script_(std::move(script)), listener_(0) {
    thread_ = std::thread([this] { serve(); });
  }
  ~ScriptedLinkServer() {
    stopping_ = true;
    thread_.join();
  }

  std::uint16_t port() const { return listener_.port(); }
  std::string path() const { return "mt5-link://127.0.0.1:" + std::to_string(port()); }
  void set_script(Script script) {
    std::lock_guard lock(mutex_);
    script_ = std::move(script);
  }

 private:
  static constexpr std::chrono::milliseconds TURN{20};

  bool wait_for_connection() {
    pollfd entry{listener_.descriptor(), POLLIN, 0};
    return ::poll(&entry, 1, static_cast<int>(TURN.count())) > 0;
  }

  void serve() {
    while (!stopping_) {
      if (!wait_for_connection()) continue;
      auto connection = listener_.accept_waiting();
      if (connection) serve_connection(*connection);
    }
  }

  void serve_connection(terminal::remote::LineConnection& connection) {
    terminal::remote::LinkSession session(terminal_, token_, "scripted");
    std::string line;
    while (!stopping_) {
      const auto status = connection.read_line(line, TURN, terminal::remote::MAX_REQUEST_BYTES);
      if (status == terminal::remote::ReadStatus::timed_out) continue;
      if (status != terminal::remote::ReadStatus::line) return;
      LinkFault fault;
      {
        std::lock_guard lock(mutex_);
        fault = script_(nlohmann::json::parse(line, nullptr, false));
      }
      if (fault == LinkFault::silent_unserved) continue;
      const auto reply = session.answer(line);
      if (fault == LinkFault::close_after) return;
      if (fault == LinkFault::silent) continue;
      if (!connection.write_line(reply.line, std::chrono::seconds(5)) || reply.close_connection) return;
    }
  }

  std::shared_ptr<terminal::Terminal> terminal_;
  std::string token_;
  std::mutex mutex_;
  Script script_;
  terminal::remote::LoopbackListener listener_;
  std::atomic<bool> stopping_ = false;
  std::thread thread_;
};

// The script that lets everything through except the first request of `operation`, which gets `fault`.
inline ScriptedLinkServer::Script fault_at(std::string operation, LinkFault fault) {
  return [operation = std::move(operation), fault, done = false](const nlohmann::json& request) mutable {
    if (done || !request.is_object() || request.value("op", "") != operation) return LinkFault::none;
    done = true;
    return fault;
  };
}

}  // namespace kelvoran_trading::testing
