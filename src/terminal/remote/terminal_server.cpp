/*
 * Runs one accepting thread and one thread per connection, which reads request lines and writes
 * back the replies its own LinkSession gives. The threads meet in connections_: mutex_ guards its
 * flags, a serving thread marks only its own entry, and the accepting thread alone adds and erases
 * entries until stop() has joined it. To end another thread's connection, a thread calls
 * interrupt() on its line and leaves the serving loop to finish. A pipe plays the same part for
 * the accepting thread, which otherwise waits in poll without a time limit.
 */
#include "terminal/remote/terminal_server.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <stdexcept>

#include <nlohmann/json.hpp>

#include "terminal/remote/link_protocol.hpp"
#include "terminal/remote/link_session.hpp"

namespace kelvoran_trading::terminal::remote {

namespace {

using SteadyClock = std::chrono::steady_clock;

// A greeted client may stay quiet as long as it likes; the read wakes now and then only to keep
// the wait bounded.
constexpr std::chrono::milliseconds IDLE_WAIT{60 * 60 * 1000};
// Short because the accepting thread writes the refusal with mutex_ held: until it is done, nobody
// else is accepted and no serving thread can record its hello or its end.
constexpr std::chrono::milliseconds REFUSAL_WRITE_TIMEOUT{200};

}  // namespace

TerminalServer::TerminalServer(TerminalSource source, TerminalServerOptions options)
    : source_(std::move(source)), options_(std::move(options)), listener_(options_.port) {
  if (options_.token.empty()) throw std::invalid_argument("le serveur de terminal a besoin d'un jeton");
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("pipe impossible");
  wake_read_ = platform::Descriptor(ends[0]);
  wake_write_ = platform::Descriptor(ends[1]);
}

TerminalServer::~TerminalServer() { stop(); }

void TerminalServer::start() {
  if (!acceptor_.joinable()) acceptor_ = std::thread([this] { accept_loop(); });
}

// The mutex is released before the joins, since both kinds of thread take it on their way out and
// would otherwise wait for ever.
void TerminalServer::stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
    for (auto& connection : connections_) connection.line.interrupt();
  }
  const char byte = 0;
  // The byte is not read back, so the pipe stays readable and the acceptor sees it even if it
  // reaches poll later.
  [[maybe_unused]] const auto written = ::write(wake_write_.get(), &byte, 1);
  if (acceptor_.joinable()) acceptor_.join();
  // The acceptor has ended: nothing adds to or removes from the list any more.
  for (auto& connection : connections_) {
    if (connection.thread.joinable()) connection.thread.join();
  }
  connections_.clear();
}

void TerminalServer::reap_finished_locked() {
  for (auto it = connections_.begin(); it != connections_.end();) {
    if (it->finished) {
      // Does not wait on the mutex: `finished` is set under it as the thread's last step, so a
      // thread seen finished has already let it go.
      it->thread.join();
      it = connections_.erase(it);
    } else {
      ++it;
    }
  }
}

bool TerminalServer::make_room_locked() {
  int open = 0;
  Connection* oldest_waiting = nullptr;
  for (auto& connection : connections_) {
    // An evicted connection no longer counts, though its thread may still be ending. With 8 slots
    // full, one eviction leaves 7, and the newcomer makes 8 again.
    if (connection.finished || connection.evicted) continue;
    ++open;
    // Entries are appended as they arrive, so the first match is the oldest.
    if (!connection.greeted && oldest_waiting == nullptr) oldest_waiting = &connection;
  }
  if (open < options_.max_connections) return true;
  if (oldest_waiting == nullptr) return false;
  oldest_waiting->evicted = true;
  oldest_waiting->line.interrupt();
  return true;
}

void TerminalServer::accept_loop() {
  while (true) {
    pollfd entries[2] = {{listener_.descriptor(), POLLIN, 0}, {wake_read_.get(), POLLIN, 0}};
    if (::poll(entries, 2, -1) < 0) continue;
    if (entries[1].revents != 0) return;
    auto accepted = listener_.accept_waiting();
    if (!accepted) continue;
    std::lock_guard lock(mutex_);
    // A client accepted while stop() ran is dropped here; added to the list, it would have missed
    // the interrupt.
    if (stopping_) return;
    reap_finished_locked();
    if (!make_room_locked()) {
      accepted->write_line(error_line(nullptr, {LINK_BAD_REQUEST, "trop de connexions au lien"}),
                           REFUSAL_WRITE_TIMEOUT);
      continue;
    }
    // The thread keeps a reference to its entry, which needs a std::list: its elements stay put
    // while others come and go.
    Connection& connection = connections_.emplace_back(Connection{std::move(*accepted), {}, false});
    connection.thread = std::thread([this, &connection] { serve(connection); });
  }
}

void TerminalServer::serve(Connection& connection) {
  try {
    LinkSession session(source_(), options_.token, options_.name);
    const auto hello_deadline = SteadyClock::now() + HELLO_TIMEOUT;
    std::string line;
    bool open = true;
    while (open) {
      // Worked out again each round, so requests before the hello do not extend the deadline: one
      // answered 4 s after it was set leaves 6 s.
      const auto wait =
          session.greeted()
              ? IDLE_WAIT
              : std::chrono::duration_cast<std::chrono::milliseconds>(hello_deadline - SteadyClock::now());
      if (wait.count() <= 0) break;
      switch (connection.line.read_line(line, wait, MAX_REQUEST_BYTES, REQUEST_LINE_TIMEOUT)) {
        case ReadStatus::line: {
          const bool was_greeted = session.greeted();
          const auto reply = session.answer(line);
          if (session.greeted() && !was_greeted) {
            // Set before the reply goes out, so a client that has read its acceptance can no
            // longer be picked for eviction.
            std::lock_guard lock(mutex_);
            connection.greeted = true;
          }
          open = connection.line.write_line(reply.line, REPLY_WRITE_TIMEOUT) && !reply.close_connection;
          break;
        }
        case ReadStatus::too_long:
          open = connection.line.write_line(LinkSession::too_long_reply(), REPLY_WRITE_TIMEOUT);
          break;
        case ReadStatus::timed_out:
          // A line begun and not ended in time is a peer holding its slot: closed.
          open = !connection.line.has_partial_line();
          break;
        case ReadStatus::closed:
        case ReadStatus::failed:
          open = false;
          break;
      }
    }
  } catch (const std::exception&) {
    // A terminal that cannot be made ends this connection only.
  }
  connection.line.interrupt();
  std::lock_guard lock(mutex_);
  // Must stay the last use of `connection`: from here the acceptor may join this thread and erase
  // the entry.
  connection.finished = true;
}

}  // namespace kelvoran_trading::terminal::remote
