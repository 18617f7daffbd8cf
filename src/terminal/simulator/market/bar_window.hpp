// Bars of the nine timeframes, aggregated from minute bars, each kept in a bounded window.
//
// Bars hold levels (see PriceProcess), not prices: the level-to-price mapping is monotonic, so the
// open, high, low and close of a level bar map to those of the price bar, and the conversion is
// paid only for the bars a caller reads. Periods follow the terminal's convention: M1 to D1 are
// aligned on the epoch (UTC), weeks start on Sunday 00:00, months on the first day 00:00.
// Not thread-safe: owned by one SymbolHistory.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace kelvoran_trading::terminal::simulator {

struct LevelBar {
  std::int64_t time = 0;  // period start, seconds since the epoch
  double open = 0.0;
  double high = 0.0;
  double low = 0.0;
  double close = 0.0;
  std::int64_t tick_volume = 0;
};

// Adds a later bar of the same period.
void merge_into(LevelBar& bar, const LevelBar& later);

inline constexpr std::size_t TIMEFRAME_COUNT = 9;
// Closed bars kept per timeframe, plus the one forming.
inline constexpr std::size_t KEPT_CLOSED_BARS = 510;

// The position of a TIMEFRAME_* code in ALL_TIMEFRAMES; absent for another code.
std::optional<std::size_t> timeframe_slot(int timeframe);
// Start of the period of timeframe `slot` that contains `second`, and the start of the next one.
std::int64_t period_start(std::size_t slot, std::int64_t second);
std::int64_t next_period_start(std::size_t slot, std::int64_t start);

// A fixed-capacity window of the newest bars, oldest first.
class BarRing {
 public:
  explicit BarRing(std::size_t capacity = KEPT_CLOSED_BARS + 1);
  void push(const LevelBar& bar);
  std::size_t size() const { return size_; }
  std::size_t capacity() const { return bars_.size(); }
  // Bars pushed since construction: bar `index` is the (pushed() - size() + index)-th ever pushed,
  // a number that names it for as long as it is kept.
  std::uint64_t pushed() const { return pushed_; }
  bool empty() const { return size_ == 0; }
  // 0 = oldest kept.
  const LevelBar& at(std::size_t index) const;
  LevelBar& back();
  const LevelBar& back() const;

 private:
  std::size_t wrapped(std::size_t place) const;

  std::vector<LevelBar> bars_;
  std::size_t first_ = 0;
  std::size_t size_ = 0;
  std::uint64_t pushed_ = 0;
};

class TimeframeBars {
 public:
  TimeframeBars();
  // Minute bars arrive in time order, one per minute with ticks.
  void add_minute(const LevelBar& minute);
  const BarRing& bars(std::size_t slot) const { return rings_[slot]; }
  std::size_t memory_bytes() const;

 private:
  std::array<BarRing, TIMEFRAME_COUNT> rings_;
  std::array<std::int64_t, TIMEFRAME_COUNT> period_ends_{};
};

}  // namespace kelvoran_trading::terminal::simulator
