// The market is a pure function of (seed, origin, symbol, time): a restarted program, which asks
// for history at other moments and in another order than the first run, must see the same ticks
// and bars; and nothing after the clock's now, or before the origin, is ever shown.
#include <gtest/gtest.h>

#include "market_fixture.hpp"

namespace kelvoran_trading::terminal::simulator::testing {
namespace {

const std::vector<std::string> SYMBOLS = {"Volatility 50 (1s) Index", "Crash 300 Index",
                                          "Step Index", "Jump 10 Index", "USDJPY"};

void expect_same_rows(const std::vector<RateRow>& actual, const std::vector<RateRow>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t index = 0; index < actual.size(); ++index) {
    EXPECT_EQ(actual[index].time, expected[index].time);
    EXPECT_EQ(actual[index].open, expected[index].open);
    EXPECT_EQ(actual[index].high, expected[index].high);
    EXPECT_EQ(actual[index].low, expected[index].low);
    EXPECT_EQ(actual[index].close, expected[index].close);
    EXPECT_EQ(actual[index].tick_volume, expected[index].tick_volume);
  }
}

void expect_same_ticks(const std::vector<PriceTick>& actual, const std::vector<PriceTick>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t index = 0; index < actual.size(); ++index) {
    ASSERT_EQ(actual[index].time, expected[index].time);
    ASSERT_EQ(actual[index].bid, expected[index].bid);
    ASSERT_EQ(actual[index].ask, expected[index].ask);
  }
}

TEST(MarketDeterminism, RestartedMarketReproducesHistoryWhateverTheOrderOfCalls) {
  const auto now = test_origin() + std::chrono::days{400} + 9h + 41min + 3s;
  const auto closed_from = now - std::chrono::days{3} - 17min;  // crosses hourly checkpoints

  // The first run follows the clock from day 398, a few minutes at a time.
  SimulatedMarket running(SEED, test_origin());
  for (auto time = test_origin() + std::chrono::days{398}; time < now; time += 7min + 13s) {
    for (const auto& symbol : SYMBOLS) running.last_tick(symbol, time);
  }
  // The restarted one sees now at once, then catches up on the ticks it missed.
  SimulatedMarket restarted(SEED, test_origin());
  for (const auto& symbol : SYMBOLS) {
    SCOPED_TRACE(symbol);
    const auto missed = collect_ticks(restarted, symbol, closed_from, now);
    ASSERT_FALSE(missed.empty());
    expect_same_ticks(missed, collect_ticks(running, symbol, closed_from, now));
    for (const int timeframe : ALL_TIMEFRAMES) {
      SCOPED_TRACE(timeframe);
      expect_same_rows(*restarted.rates_from_pos(symbol, timeframe, 0, 500, now),
                       *running.rates_from_pos(symbol, timeframe, 0, 500, now));
    }
    EXPECT_EQ(restarted.last_tick(symbol, now)->bid, running.last_tick(symbol, now)->bid);
  }
}

// Closed bars are kept from one read to the next while nothing new closes: followed every few
// seconds across minute and hour ends, they must stay what a market built at that moment shows.
TEST(MarketDeterminism, ClosedBarsReadAgainAcrossSecondsMatchAFreshMarket) {
  const auto from = test_origin() + std::chrono::days{3} + 9h + 58min + 47s;
  SimulatedMarket running(SEED, test_origin());
  for (auto time = from; time < from + 12min; time += 11s) {
    SCOPED_TRACE(seconds_of(time));
    SimulatedMarket fresh(SEED, test_origin());
    for (const auto& symbol : SYMBOLS) {
      SCOPED_TRACE(symbol);
      for (const int timeframe : ALL_TIMEFRAMES) {
        SCOPED_TRACE(timeframe);
        expect_same_rows(*running.rates_from_pos(symbol, timeframe, 1, 40, time),
                         *fresh.rates_from_pos(symbol, timeframe, 1, 40, time));
      }
    }
  }
}

TEST(MarketDeterminism, SeedAndSymbolEachChangeThePath) {
  const auto now = test_origin() + std::chrono::days{30};
  SimulatedMarket market(SEED, test_origin());
  SimulatedMarket other_seed(SEED + 1, test_origin());
  const auto first = *market.rates_from_pos("Volatility 75 Index", TIMEFRAME_H1, 1, 200, now);
  const auto second = *other_seed.rates_from_pos("Volatility 75 Index", TIMEFRAME_H1, 1, 200, now);
  int equal_closes = 0;
  for (std::size_t index = 0; index < first.size(); ++index) {
    equal_closes += first[index].close == second[index].close ? 1 : 0;
  }
  EXPECT_EQ(equal_closes, 0);

  // Two symbols with the same process but different names do not move together.
  const auto ten = collect_ticks(market, "Volatility 10 (1s) Index", now - 1h, now);
  const auto hundred = collect_ticks(market, "Volatility 100 (1s) Index", now - 1h, now);
  ASSERT_EQ(ten.size(), hundred.size());
  int same_direction = 0;
  for (std::size_t index = 1; index < ten.size(); ++index) {
    const bool ten_rose = ten[index].bid > ten[index - 1].bid;
    const bool hundred_rose = hundred[index].bid > hundred[index - 1].bid;
    same_direction += ten_rose == hundred_rose ? 1 : 0;
  }
  EXPECT_NEAR(same_direction / static_cast<double>(ten.size()), 0.5, 0.05);
}

TEST(MarketDeterminism, NothingBeforeTheOriginNorAfterNow) {
  SimulatedMarket market(SEED, test_origin());
  const std::string symbol = "Volatility 75 Index";
  EXPECT_FALSE(market.last_tick(symbol, test_origin() - 1s));
  EXPECT_TRUE(market.rates_from_pos(symbol, TIMEFRAME_M1, 0, 10, test_origin() - 1s)->empty());
  EXPECT_TRUE(collect_ticks(market, symbol, test_origin() - 1h, test_origin() - 1s).empty());

  const auto first = market.last_tick(symbol, test_origin());
  ASSERT_TRUE(first);
  EXPECT_EQ(first->time, test_origin());
  EXPECT_EQ(collect_ticks(market, symbol, test_origin() - 1h, test_origin()).size(), 1U);

  // A tick is visible from its own second on, never before.
  const auto now = test_origin() + 5min + 3s + 900ms;
  EXPECT_EQ(market.last_tick(symbol, now)->time, test_origin() + 5min + 2s);
  const auto bars = *market.rates_from_pos(symbol, TIMEFRAME_M1, 0, 100, now);
  ASSERT_EQ(bars.size(), 6U);
  EXPECT_EQ(*bars.back().tick_volume, 2);

  // A clock that steps back does not hide what was already shown.
  EXPECT_EQ(market.last_tick(symbol, test_origin() + 1min)->time, test_origin() + 5min + 2s);
}

TEST(MarketDeterminism, TickRangesAreOpenAtTheStartClosedAtTheEndAndStoppable) {
  SimulatedMarket market(SEED, test_origin());
  const auto from = test_origin() + std::chrono::days{3} + 10s;
  const auto ticks = collect_ticks(market, "Step Index", from, from + 5s);
  ASSERT_EQ(ticks.size(), 5U);
  EXPECT_EQ(ticks.front().time, from + 1s);
  EXPECT_EQ(ticks.back().time, from + 5s);

  int visited = 0;
  market.for_each_tick("Step Index", from, from + 1h, [&visited](const PriceTick&) {
    return ++visited < 3;
  });
  EXPECT_EQ(visited, 3);
}

TEST(MarketDeterminism, UnknownSymbolOrTimeframeHasNoAnswer) {
  SimulatedMarket market(SEED, test_origin());
  const auto now = test_origin() + std::chrono::days{1};
  const std::size_t memory_before = market.memory_bytes();
  EXPECT_FALSE(market.last_tick("Volatility 80 Index", now));
  EXPECT_FALSE(market.last_tick("eurusd", now));  // names are exact
  EXPECT_EQ(market.memory_bytes(), memory_before);
  EXPECT_FALSE(market.rates_from_pos("Volatility 80 Index", TIMEFRAME_M1, 0, 10, now));
  EXPECT_FALSE(market.rates_from_pos("EURUSD", 2, 0, 10, now));
  EXPECT_FALSE(market.is_market_open("Volatility 80 Index", now));
  EXPECT_TRUE(market.rates_from_pos("EURUSD", TIMEFRAME_M1, -1, 10, now)->empty());
  EXPECT_TRUE(market.rates_from_pos("EURUSD", TIMEFRAME_M1, 0, 0, now)->empty());
  EXPECT_TRUE(market.rates_from_pos("EURUSD", TIMEFRAME_M1, 100000, 10, now)->empty());
}

}  // namespace
}  // namespace kelvoran_trading::terminal::simulator::testing
