/*
 * Entries are stamped on the way in and moved out by either drain, so what one drain hands over
 * the other no longer finds, while `lines` copies the texts and leaves the queue as it was.
 */
#include "app/message_log.hpp"

#include <iterator>
#include <utility>

namespace kelvoran_trading::app {

void MessageLog::add(LogEntry entry) {
  // Dropping before the push holds the bound: the 101st entry removes the first, then takes its
  // place.
  if (entries_.size() >= CAPACITY) entries_.pop_front();
  std::optional<platform::UtcTime> at;
  if (clock_) at = clock_->utc_now();
  entries_.push_back(StampedEntry{std::move(entry), at});
}

std::vector<StampedEntry> MessageLog::drain_stamped() {
  std::vector<StampedEntry> drained(std::make_move_iterator(entries_.begin()),
                                    std::make_move_iterator(entries_.end()));
  entries_.clear();
  return drained;
}

std::vector<LogEntry> MessageLog::drain() {
  std::vector<LogEntry> drained;
  drained.reserve(entries_.size());
  for (StampedEntry& stamped : entries_) drained.push_back(std::move(stamped.entry));
  entries_.clear();
  return drained;
}

std::vector<std::string> MessageLog::lines() const {
  std::vector<std::string> texts;
  texts.reserve(entries_.size());
  for (const auto& stamped : entries_) texts.push_back(stamped.entry.text);
  return texts;
}

}  // namespace kelvoran_trading::app
