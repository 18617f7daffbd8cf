// Serves terminals over the link protocol (link_session.hpp) on 127.0.0.1 only: what
// `kelvoran terminal-server` runs on the built-in simulator, and what the tests talk to.
//
// One thread accepts; each connection has a thread and a `Terminal` handle of its own from the
// source (handles on one simulator share its broker, so a reconnecting client finds its session).
// Limits, the same as the Python link's: a request line of at most MAX_REQUEST_BYTES, ended within
// REQUEST_LINE_TIMEOUT of its first byte; a `hello` within HELLO_TIMEOUT of the connection; at most
// `max_connections` connections at once. When all are taken, a new connection closes the oldest
// one that has not said hello yet, so that connections without the token cannot keep an honest
// client out; when every one has said hello, the new one is refused. A wrong token closes its
// connection; the server goes on serving the others.
//
// Construction binds the port (std::runtime_error when it cannot); `start` begins serving; `stop`
// (also run by the destructor) closes every connection and joins every thread. `start` and `stop`
// are called from one owning thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/descriptor.hpp"
#include "terminal/remote/line_connection.hpp"
#include "terminal/terminal.hpp"

namespace kelvoran_trading::terminal::remote {

inline constexpr std::chrono::milliseconds HELLO_TIMEOUT{10000};
inline constexpr std::chrono::milliseconds REQUEST_LINE_TIMEOUT{10000};
inline constexpr std::chrono::milliseconds REPLY_WRITE_TIMEOUT{10000};

struct TerminalServerOptions {
  std::uint16_t port = 0;  // 0 picks a free port
  std::string token;       // the secret every connection presents in its hello
  std::string name = "kelvoran terminal-server";
  int max_connections = 8;
};

class TerminalServer {
 public:
  using TerminalSource = std::function<std::shared_ptr<Terminal>()>;

  TerminalServer(TerminalSource source, TerminalServerOptions options);
  ~TerminalServer();
  TerminalServer(const TerminalServer&) = delete;
  TerminalServer& operator=(const TerminalServer&) = delete;

  std::uint16_t port() const { return listener_.port(); }
  void start();
  void stop();

 private:
  struct Connection {
    LineConnection line;
    std::thread thread;
    // Guarded by mutex_.
    bool finished = false;
    bool greeted = false;  // its hello was accepted
    bool evicted = false;  // closed to make way for a newer connection
  };

  void accept_loop();
  void serve(Connection& connection);
  void reap_finished_locked();
  // Makes room for one more connection, closing the oldest one without a hello if need be; false
  // when every slot is held by a greeted connection.
  bool make_room_locked();

  TerminalSource source_;
  TerminalServerOptions options_;
  LoopbackListener listener_;
  platform::Descriptor wake_read_{-1};
  platform::Descriptor wake_write_{-1};
  std::thread acceptor_;
  std::mutex mutex_;
  std::list<Connection> connections_;
  bool stopping_ = false;  // guarded by mutex_
};

}  // namespace kelvoran_trading::terminal::remote
