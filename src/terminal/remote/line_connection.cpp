/*
 * Moves newline-ended text over non-blocking TCP sockets, using poll() against a steady-clock
 * deadline whenever a socket is not ready. A connection comes either from connecting out, trying
 * the resolved addresses in turn, or from accepting on a loopback listener. Received bytes gather
 * in a buffer that outlives a single read, so a half-received line survives a time-out, and
 * further lines that came in the same chunk wait for the next read.
 */
#include "terminal/remote/line_connection.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace kelvoran_trading::terminal::remote {

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr std::size_t READ_CHUNK = 64 * 1024;

void make_non_blocking(int descriptor) {
  // The current flags are read first so that adding O_NONBLOCK leaves the others as they were.
  const int flags = ::fcntl(descriptor, F_GETFL, 0);
  ::fcntl(descriptor, F_SETFL, flags | O_NONBLOCK);
}

void disable_delay(int descriptor) {
  const int on = 1;
  ::setsockopt(descriptor, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// Waits until the descriptor is ready for `events` or the deadline passes; false on time-out.
bool wait_ready(int descriptor, short events, SteadyClock::time_point deadline) {
  while (true) {
    // Rounded up: with 0.4 ms left, truncation would give 0 and time out early, while ceil gives a
    // 1 ms poll. It is recomputed on each pass, so a poll cut short by a signal waits only for
    // what remains.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now());
    if (left.count() <= 0) return false;
    pollfd entry{descriptor, events, 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
    // Errors and hang-ups also count as ready, since poll reports them unasked; the caller's next
    // socket call then finds out which it was.
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return true;  // the next read or write reports the failure
  }
}

std::optional<LineConnection> connect_one(const addrinfo& address, SteadyClock::time_point deadline,
                                          std::string& problem) {
  platform::Descriptor socket(
      ::socket(address.ai_family, address.ai_socktype | SOCK_CLOEXEC, address.ai_protocol));
  if (socket.get() < 0) {
    problem = std::strerror(errno);
    return std::nullopt;
  }
  // Must come before connect(), which would otherwise block for as long as the system allows
  // instead of returning EINPROGRESS and leaving the wait to the deadline.
  make_non_blocking(socket.get());
  if (::connect(socket.get(), address.ai_addr, address.ai_addrlen) != 0) {
    if (errno != EINPROGRESS) {
      problem = std::strerror(errno);
      return std::nullopt;
    }
    if (!wait_ready(socket.get(), POLLOUT, deadline)) {
      problem = "delai de connexion depasse";
      return std::nullopt;
    }
    // Becoming writable only says that the attempt is over; SO_ERROR tells whether it succeeded
    // (0) or why it failed, for example ECONNREFUSED.
    int error = 0;
    socklen_t length = sizeof error;
    ::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &length);
    if (error != 0) {
      problem = std::strerror(error);
      return std::nullopt;
    }
  }
  disable_delay(socket.get());
  return LineConnection(std::move(socket));
}

}  // namespace

// The socket must already be non-blocking, as both makers here ensure; otherwise recv or send
// could block past the deadline.
LineConnection::LineConnection(platform::Descriptor socket) : socket_(std::move(socket)) {}

std::optional<LineConnection> LineConnection::connect_to(const std::string& host, std::uint16_t port,
                                                         std::chrono::milliseconds timeout,
                                                         std::string& problem) {
  // The connection attempts share this deadline: with 3000 ms, if the first address uses up 2000,
  // the second has about 1000 left.
  const auto deadline = SteadyClock::now() + timeout;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (const int status = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); status != 0) {
    problem = "adresse inconnue " + host + " (" + ::gai_strerror(status) + ")";
    return std::nullopt;
  }
  std::optional<LineConnection> connection;
  for (const addrinfo* address = found; address != nullptr && !connection; address = address->ai_next) {
    connection = connect_one(*address, deadline, problem);
  }
  ::freeaddrinfo(found);
  // Wraps the reason left by the last address tried. After a success `problem` may still hold an
  // earlier address's failure, so callers must test the returned optional, not the text.
  if (!connection) problem = "connexion impossible a " + host + ":" + service + " (" + problem + ")";
  return connection;
}

ReadStatus LineConnection::read_line(std::string& line, std::chrono::milliseconds timeout,
                                     std::size_t max_bytes,
                                     std::optional<std::chrono::milliseconds> line_timeout) {
  const auto deadline = SteadyClock::now() + timeout;
  while (true) {
    // The search resumes where the last one stopped: after 4000 bytes without "\n", only later
    // bytes are examined, so a long line arriving in pieces is not rescanned.
    const std::size_t end = buffer_.find('\n', scanned_);
    if (end != std::string::npos) {
      const bool was_skipping = std::exchange(skipping_, false);
      // `end` is the line's length, with any "\r" counted: for a limit of 10, a "\n" at index 10
      // is accepted and one at index 11 is too long. A line being skipped was already reported, so
      // it is dropped silently.
      const bool too_long = !was_skipping && end > max_bytes;
      if (!was_skipping && !too_long) {
        line.assign(buffer_, 0, end);
        if (!line.empty() && line.back() == '\r') line.pop_back();
      }
      buffer_.erase(0, end + 1);
      scanned_ = 0;
      // Bytes already here belong to the next line, which starts now.
      line_started_ = buffer_.empty() ? std::nullopt : std::optional(SteadyClock::now());
      if (was_skipping) continue;
      return too_long ? ReadStatus::too_long : ReadStatus::line;
    }
    if (skipping_) {
      buffer_.clear();
    } else if (buffer_.size() > max_bytes) {
      // Dropping the bytes now keeps memory bounded however long the line runs. `line_started_`
      // stays set, so the line still counts as partial until its "\n" comes.
      buffer_.clear();
      skipping_ = true;
      scanned_ = 0;
      return ReadStatus::too_long;
    }
    scanned_ = buffer_.size();
    auto wait_until = deadline;
    // The earlier limit wins. `line_started_` persists between calls, so a line trickling in over
    // several reads is still timed from its first byte.
    if (line_timeout && line_started_) wait_until = std::min(wait_until, *line_started_ + *line_timeout);
    if (!wait_ready(socket_.get(), POLLIN, wait_until)) return ReadStatus::timed_out;
    char chunk[READ_CHUNK];
    const ssize_t received = ::recv(socket_.get(), chunk, sizeof chunk, 0);
    // The peer has finished sending; an unfinished line left in the buffer is never handed out.
    if (received == 0) return ReadStatus::closed;
    if (received < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
      return ReadStatus::failed;
    }
    if (!line_started_) line_started_ = SteadyClock::now();
    buffer_.append(chunk, static_cast<std::size_t>(received));
  }
}

bool LineConnection::write_line(std::string_view line, std::chrono::milliseconds timeout) {
  const auto deadline = SteadyClock::now() + timeout;
  std::string text;
  text.reserve(line.size() + 1);
  text.append(line);
  // The "\n" goes last, so a false return means the socket never took a complete line. Part of it
  // may have gone out, though, so the connection should not carry another line afterwards.
  text.push_back('\n');
  std::size_t sent = 0;
  while (sent < text.size()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a SIGPIPE that
    // would end the process.
    const ssize_t written = ::send(socket_.get(), text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (written > 0) {
      sent += static_cast<std::size_t>(written);
      continue;
    }
    if (written < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
    if (!wait_ready(socket_.get(), POLLOUT, deadline)) return false;
  }
  return true;
}

// Shutting down rather than closing wakes a blocked poll while the descriptor number stays
// reserved, so the other thread cannot end up using an unrelated file.
void LineConnection::interrupt() { ::shutdown(socket_.get(), SHUT_RDWR); }

LoopbackListener::LoopbackListener(std::uint16_t port)
    : socket_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)) {
  if (socket_.get() < 0) throw std::runtime_error(std::string("socket impossible: ") + std::strerror(errno));
  const int on = 1;
  ::setsockopt(socket_.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(socket_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(socket_.get(), 16) != 0) {
    throw std::runtime_error("port 127.0.0.1:" + std::to_string(port) +
                             " indisponible: " + std::strerror(errno));
  }
  // Reads the bound address back, because with port 0 the system chooses the number only at bind.
  socklen_t length = sizeof address;
  ::getsockname(socket_.get(), reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
}

std::optional<LineConnection> LoopbackListener::accept_waiting() {
  // An accepted socket does not inherit the listener's non-blocking mode on Linux, so both flags
  // are requested again.
  const int accepted = ::accept4(socket_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (accepted < 0) return std::nullopt;
  disable_delay(accepted);
  return LineConnection(platform::Descriptor(accepted));
}

}  // namespace kelvoran_trading::terminal::remote
