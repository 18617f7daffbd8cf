/*
 * Queues lines in arrival order and gives them up in one batch.
 */
#include "app/message_log.hpp"

#include <utility>

namespace kelvoran_trading::app {

void MessageLog::add(std::string line) {
  // Dropping before the push keeps the size within CAPACITY.
  if (lines_.size() >= CAPACITY) lines_.pop_front();
  lines_.push_back(std::move(line));
}

std::vector<std::string> MessageLog::drain() {
  std::vector<std::string> drained(std::make_move_iterator(lines_.begin()),
                                   std::make_move_iterator(lines_.end()));
  // Removes the moved-from strings left behind.
  lines_.clear();
  return drained;
}

}  // namespace kelvoran_trading::app
