// The generated history of one symbol: its walk state, an hourly checkpoint of that state (so any
// past minute can be regenerated cheaply), the bar windows of every timeframe, and the ticks of
// the minute in progress.
//
// Minutes are generated in order from the origin, each only once its last second has passed; the
// minute in progress is expanded into ticks and shown up to `now`. Everything shown is a function of
// the latest second seen, so the last tick and the bars answered within one second are kept and answered
// again (a replay reads the same bars many times per simulated second), a few requests at most. Bars that
// leave out the forming one (start 1 on) change only when a bar is pushed or the minute in progress opens a
// new period: such answers are kept across seconds until then, so the program's reads of the last closed bars
// every cycle do not rebuild them. The prices of a closed bar never change: they are converted from levels
// once, when first read. Not thread-safe: owned by SimulatedMarket, whose caller serialises access.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "terminal/simulator/market/bar_window.hpp"
#include "terminal/simulator/market/price_process.hpp"

namespace kelvoran_trading::terminal::simulator {

struct TickPrice {
  std::int64_t second = 0;
  double bid = 0.0;
  double ask = 0.0;
};

class SymbolHistory {
 public:
  SymbolHistory(const CatalogueEntry& entry, std::uint64_t seed, std::int64_t origin_second);

  // Generates every minute that has ended by `now_second`. Times earlier than a previous call are
  // treated as that call's time.
  void advance(std::int64_t now_second);

  std::optional<TickPrice> last_tick(std::int64_t now_second);
  // Bars of timeframe `slot`, oldest first, position 0 being the newest (forming) one.
  std::vector<RateRow> rates(std::size_t slot, int start, int count, std::int64_t now_second);
  // Ticks with time in (from_second, to_second], in order, until the visitor answers false.
  void for_each_tick(std::int64_t from_second, std::int64_t to_second,
                     const std::function<bool(const TickPrice&)>& visitor);

  std::size_t memory_bytes() const;

 private:
  MinuteSlot slot(std::int64_t minute) const;
  void prepare_current_minute();
  std::optional<TickPrice> compute_last_tick();
  std::optional<LevelBar> current_partial(std::int64_t now_second) const;
  WalkState state_before(std::int64_t minute) const;
  TickPrice price_of(std::int64_t second, double level) const;
  RateRow to_row(const LevelBar& bar) const;
  RateRow row_of(const LevelBar& bar, double open, double high, double low, double close) const;

  // A bars answer kept for the second it was computed in.
  struct KeptRates {
    std::size_t slot = 0;
    int start = 0;
    int count = 0;
    std::vector<RateRow> rows;
  };
  static constexpr std::size_t KEPT_RATES_LIMIT = 4;
  // A closed-bars answer (start >= 1), kept while its ring has pushed no bar and the number of
  // bars shown (with or without one opened by the minute in progress) is the same.
  struct KeptClosedRates {
    KeptRates answer;
    std::uint64_t pushed = 0;
    std::int64_t total = 0;
  };
  static constexpr std::size_t KEPT_CLOSED_RATES_LIMIT = 12;
  // How the bars of a slot are shown now: the newest bar when the minute in progress belongs to
  // it, whether it replaces the ring's last bar, and how many bars there are.
  struct RatesLayout {
    std::optional<LevelBar> tail;
    bool tail_replaces_last = false;
    std::int64_t total = 0;
  };

  // The prices of a bar that no minute will change any more, named by its push number.
  struct ClosedPrices {
    std::uint64_t sequence = ~std::uint64_t{0};
    double open = 0.0;
    double high = 0.0;
    double low = 0.0;
    double close = 0.0;
  };

  RatesLayout layout_of(std::size_t slot) const;
  std::vector<RateRow> compute_rates(std::size_t slot, int start, int count, const RatesLayout& layout);
  const std::vector<RateRow>& closed_rates(std::size_t slot, int start, int count, const RatesLayout& layout);
  RateRow closed_row(std::size_t slot, std::size_t index);

  const CatalogueEntry& entry_;
  CounterRandom random_;
  std::unique_ptr<PriceProcess> process_;
  std::int64_t origin_;
  std::int64_t seen_now_;
  // The last tick as of `kept_tick_second_` (a second never seen until the first call).
  std::int64_t kept_tick_second_;
  std::optional<TickPrice> kept_tick_;
  std::int64_t next_minute_ = 0;        // minutes [0, next_minute_) are generated
  WalkState state_;                     // the state before minute next_minute_
  std::vector<WalkState> checkpoints_;  // the state before minute 60 k
  TimeframeBars bars_;
  // The minute in progress (next_minute_) and its ticks.
  std::int64_t current_minute_ = -1;
  MinuteOutcome current_outcome_;
  std::vector<TickLevel> current_ticks_;
  // By slot, each as long as its ring, filled as bars are read.
  std::array<std::vector<ClosedPrices>, TIMEFRAME_COUNT> closed_prices_;
  // Answers of the second `kept_rates_second_`, emptied when a later second is seen.
  std::int64_t kept_rates_second_ = 0;
  std::vector<KeptRates> kept_rates_;
  std::vector<KeptClosedRates> kept_closed_rates_;  // most recently used last
};

}  // namespace kelvoran_trading::terminal::simulator
