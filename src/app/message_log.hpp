// The in-memory message log shown by the page: first in, first out, at most 100 lines; adding to a
// full log drops the oldest line. `snapshot` drains it, handing every line to the page once.
// Not thread-safe by itself: `TradingApi` guards it with its lock.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

namespace kelvoran_trading::app {

class MessageLog {
 public:
  static constexpr std::size_t CAPACITY = 100;

  void add(std::string line);
  // Every queued line, oldest first; the log is empty afterwards.
  std::vector<std::string> drain();
  std::vector<std::string> lines() const { return {lines_.begin(), lines_.end()}; }
  std::size_t size() const { return lines_.size(); }
  bool empty() const { return lines_.empty(); }

 private:
  std::deque<std::string> lines_;
};

}  // namespace kelvoran_trading::app
