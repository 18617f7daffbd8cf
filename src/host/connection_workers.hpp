// The bridge's connection workers: a thread per connection, started on demand up to a ceiling.
//
// A fixed pool of a few threads is exhausted by a handful of clients that connect and then send
// nothing, or trickle a request a byte at a time: each holds a worker for as long as it keeps the
// connection alive, and the page's own calls queue behind them. Here a slow client holds only its
// own thread, so the page's calls find a free one unless hundreds of connections are open at once.
// Threads that were started stay, idle, until `shutdown`. Beyond the ceiling, connections queue; once
// the queue holds `queue_limit`, `enqueue` waits for room, so the accept loop stops accepting and
// further clients wait in the kernel's queue instead of costing the process a descriptor each (a
// flood of connections must not leave the program unable to open its own files).
//
// Thread-safe: the library's accept loop enqueues and, once it ends, calls `shutdown`, which returns
// when every queued connection has been served; the destructor repeats it harmlessly.
#pragma once

#include <httplib.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kelvoran_trading::host {

class ConnectionWorkers : public httplib::TaskQueue {
 public:
  ConnectionWorkers(std::size_t ceiling, std::size_t queue_limit);
  ~ConnectionWorkers() override;
  ConnectionWorkers(const ConnectionWorkers&) = delete;
  ConnectionWorkers& operator=(const ConnectionWorkers&) = delete;

  void enqueue(std::function<void()> connection) override;
  void shutdown() override;

  // Threads started so far and not yet joined by `shutdown`.
  std::size_t started() const;

 private:
  void work();

  const std::size_t ceiling_;
  const std::size_t queue_limit_;
  mutable std::mutex mutex_;
  std::condition_variable queued_;
  std::condition_variable room_;
  std::deque<std::function<void()>> connections_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace kelvoran_trading::host
