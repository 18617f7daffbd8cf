#include "app/message_log.hpp"

#include <iterator>
#include <utility>

namespace kelvoran_trading::app {

void MessageLog::add(LogEntry entry) {
  if (entries_.size() >= CAPACITY) entries_.pop_front();
  entries_.push_back(std::move(entry));
}

std::vector<LogEntry> MessageLog::drain() {
  std::vector<LogEntry> drained(std::make_move_iterator(entries_.begin()),
                                std::make_move_iterator(entries_.end()));
  entries_.clear();
  return drained;
}

std::vector<std::string> MessageLog::lines() const {
  std::vector<std::string> texts;
  texts.reserve(entries_.size());
  for (const auto& entry : entries_) texts.push_back(entry.text);
  return texts;
}

}  // namespace kelvoran_trading::app
