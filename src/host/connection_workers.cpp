/*
 * Runs queued connections on threads added only when the queue outnumbers the idle ones. One mutex
 * guards the shared state: queued_ wakes workers, and room_ wakes an enqueue blocked on a full
 * queue.
 */
#include "host/connection_workers.hpp"

#include <utility>

namespace kelvoran_trading::host {

// Zero is raised to one: with no thread allowed nothing would run, and with no queue room enqueue
// would wait until shutdown.
ConnectionWorkers::ConnectionWorkers(std::size_t ceiling, std::size_t queue_limit)
    : ceiling_(ceiling == 0 ? 1 : ceiling), queue_limit_(queue_limit == 0 ? 1 : queue_limit) {}

ConnectionWorkers::~ConnectionWorkers() { shutdown(); }

void ConnectionWorkers::enqueue(std::function<void()> connection) {
  {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [this] { return connections_.size() < queue_limit_ || stopping_; });
    connections_.push_back(std::move(connection));
    // Every idle worker may already be claimed by a connection queued just before.
    if (connections_.size() > idle_ && threads_.size() < ceiling_) threads_.emplace_back([this] { work(); });
  }
  queued_.notify_one();
}

void ConnectionWorkers::shutdown() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // Workers need the mutex to finish, so they are joined outside it; the swap leaves a repeated
    // call nothing to join.
    threads.swap(threads_);
  }
  queued_.notify_all();
  room_.notify_all();
  for (std::thread& thread : threads) thread.join();
}

std::size_t ConnectionWorkers::started() const {
  std::lock_guard lock(mutex_);
  return threads_.size();
}

void ConnectionWorkers::work() {
  for (;;) {
    std::function<void()> connection;
    {
      std::unique_lock lock(mutex_);
      ++idle_;
      queued_.wait(lock, [this] { return !connections_.empty() || stopping_; });
      --idle_;
      // Testing the queue rather than stopping_ makes workers drain what is queued before they
      // exit.
      if (connections_.empty()) return;
      connection = std::move(connections_.front());
      connections_.pop_front();
    }
    room_.notify_one();
    connection();
  }
}

}  // namespace kelvoran_trading::host
