// Newline-delimited text over a TCP socket, with a deadline on every read and write: the transport of
// the terminal link, for both its ends.
//
// `LineConnection` owns one connected socket (TCP_NODELAY: a request is one short line and its
// reply is awaited at once). Reads return one line without its "\n" (a "\r" before it is dropped
// too). A line longer than the limit is reported once as `too_long` when the limit is passed; its
// remaining bytes are then skipped up to the next "\n", so the following line reads normally.
// Deadlines are real time: they bound I/O, not program logic. Not thread-safe, except `interrupt`,
// which any thread may call to end a blocked read or write (it shuts the socket down).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/descriptor.hpp"

namespace kelvoran_trading::terminal::remote {

enum class ReadStatus { line, closed, timed_out, too_long, failed };

class LineConnection {
 public:
  explicit LineConnection(platform::Descriptor socket);

  // Opens a connection to host:port within the timeout; absent with `problem` set (French) otherwise.
  static std::optional<LineConnection> connect_to(const std::string& host, std::uint16_t port,
                                                  std::chrono::milliseconds timeout, std::string& problem);

  // Reads the next line into `line` within the timeout (a line already buffered is returned at once),
  // and, with a `line_timeout`, within that time of the line's first byte.
  ReadStatus read_line(std::string& line, std::chrono::milliseconds timeout, std::size_t max_bytes,
                       std::optional<std::chrono::milliseconds> line_timeout = std::nullopt);
  // True when bytes of a line not yet ended have come (or an over-long line is being skipped).
  bool has_partial_line() const { return line_started_.has_value(); }
  // Writes `line` and a "\n"; false when the peer is gone or the deadline passed.
  bool write_line(std::string_view line, std::chrono::milliseconds timeout);

  void interrupt();
  int descriptor() const { return socket_.get(); }

 private:
  platform::Descriptor socket_;
  std::string buffer_;
  std::size_t scanned_ = 0;  // bytes of `buffer_` already searched for "\n"
  bool skipping_ = false;    // inside an over-long line: drop bytes up to the next "\n"
  std::optional<std::chrono::steady_clock::time_point> line_started_;  // the pending line's first byte
};

// A listening socket on 127.0.0.1 only. Port 0 picks a free port.
class LoopbackListener {
 public:
  // std::runtime_error (French) when the port cannot be bound.
  explicit LoopbackListener(std::uint16_t port);

  std::uint16_t port() const { return port_; }
  int descriptor() const { return socket_.get(); }
  // A connection waiting to be accepted, or absent when none is (non-blocking).
  std::optional<LineConnection> accept_waiting();

 private:
  platform::Descriptor socket_;
  std::uint16_t port_ = 0;
};

}  // namespace kelvoran_trading::terminal::remote
