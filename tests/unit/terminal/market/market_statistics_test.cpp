// Long-run behaviour of each price process against the figures the catalogue promises. Fixed seed:
// the outcomes are deterministic; the tolerances are several standard errors wide.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "market_fixture.hpp"

namespace kelvoran_trading::terminal::simulator::testing {
namespace {

// Measures simulated ticks and bars over days or months and compares volatility, spike and jump
// counts, step sizes and trading hours with fixed expectations. Each test builds a fresh market,
// gathers ticks or daily bars from a period after the origin, reduces them to log returns, moves
// or gaps, and checks the result against a band. The helpers supply the sample statistics and a
// streaming reduction to minute returns. Volatility is annualised over a 365-day year, which suits
// symbols that trade through weekends.
constexpr double SECONDS_PER_YEAR = 365.0 * 86400.0;

// Sample deviation with the n - 1 divisor, so it needs at least two values. For {1, 3} the mean is
// 2, the squares sum to 2 and the result is about 1.414.
double standard_deviation(const std::vector<double>& values) {
  const double mean = std::accumulate(values.begin(), values.end(), 0.0) / values.size();
  double squares = 0.0;
  for (const double value : values) squares += (value - mean) * (value - mean);
  return std::sqrt(squares / (values.size() - 1));
}

// Takes a copy because nth_element reorders its input. The input must not be empty; for an even
// count the upper middle value is returned, so {1, 2, 3, 4} gives 3.
double median(std::vector<double> values) {
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

// Log returns between the last ticks of consecutive minutes, streamed (a month of 1 s ticks).
std::vector<double> minute_returns(SimulatedMarket& market, const std::string& symbol,
                                   platform::UtcTime from, platform::UtcTime to) {
  std::vector<double> returns;
  std::optional<double> previous_close;
  std::optional<PriceTick> pending;  // the newest tick of the minute being read
  market.for_each_tick(symbol, from, to, [&](const PriceTick& tick) {
    // A tick in a new minute proves that the pending one closed its minute. The first close only
    // sets the base and the last minute is never closed, so ticks in minutes 10, 11 and 12 yield
    // one return, from 10 to 11.
    if (pending && seconds_of(tick.time) / 60 != seconds_of(pending->time) / 60) {
      if (previous_close) returns.push_back(std::log(pending->bid / *previous_close));
      previous_close = pending->bid;
    }
    pending = tick;
    return true;
  });
  return returns;
}

TEST(MarketStatistics, VolatilityIndexHasItsNamedAnnualVolatility) {
  SimulatedMarket market(SEED, test_origin());
  for (const std::string symbol : {"Volatility 75 Index", "Volatility 10 (1s) Index"}) {
    SCOPED_TRACE(symbol);
    const double named = symbol.find("75") != std::string::npos ? 0.75 : 0.10;
    const auto returns = minute_returns(market, symbol, test_origin() + std::chrono::days{300},
                                        test_origin() + std::chrono::days{330});
    // Thirty days hold 43200 minutes, so this fails if many minutes lack ticks, before the
    // statistics are trusted.
    ASSERT_GT(returns.size(), 40000U);
    // Variance grows in proportion to time, so the deviation scales by the square root of the
    // 525600 minutes in a year, about 725. A named 0.75 thus means roughly 0.00103 per minute.
    const double annual = standard_deviation(returns) * std::sqrt(SECONDS_PER_YEAR / 60.0);
    EXPECT_NEAR(annual, named, 0.05 * named);
    // The mean of n returns has a standard error of deviation / sqrt(n); four of these allow for
    // chance but not for a drift.
    EXPECT_NEAR(std::accumulate(returns.begin(), returns.end(), 0.0) / returns.size(), 0.0,
                4.0 * standard_deviation(returns) / std::sqrt(returns.size()));
  }
}

TEST(MarketStatistics, DailyBarsCarryTheSameVolatility) {
  SimulatedMarket market(SEED, test_origin());
  // Position 0 is the bar still forming at the given time, so starting at 1 takes completed days
  // only.
  const auto days = *market.rates_from_pos("Volatility 75 Index", TIMEFRAME_D1, 1, 399,
                                           test_origin() + std::chrono::days{400});
  ASSERT_EQ(days.size(), 399U);
  std::vector<double> returns;
  for (std::size_t index = 1; index < days.size(); ++index) {
    returns.push_back(std::log(*days[index].close / *days[index - 1].close));
  }
  // 398 daily returns: a standard error near 3.5 %, hence the wider band.
  EXPECT_NEAR(standard_deviation(returns) * std::sqrt(365.0), 0.75, 0.10 * 0.75);
}

TEST(MarketStatistics, StepIndexMovesExactlyOneStepEverySecond) {
  SimulatedMarket market(SEED, test_origin());
  const auto ticks = collect_ticks(market, "Step Index", test_origin() + std::chrono::days{10},
                                   test_origin() + std::chrono::days{12});
  // The range excludes its start and includes its end, so one tick per second gives exactly two
  // days of seconds.
  ASSERT_EQ(ticks.size(), 2U * 86400U);
  int ups = 0;
  for (std::size_t index = 1; index < ticks.size(); ++index) {
    ASSERT_EQ(seconds_of(ticks[index].time) - seconds_of(ticks[index - 1].time), 1);
    // A step is 0.1; scaling by 10 and rounding strips floating-point noise so that the move can
    // be compared exactly with 1 or -1.
    const double move = std::round((ticks[index].bid - ticks[index - 1].bid) * 10.0);
    ASSERT_TRUE(move == 1.0 || move == -1.0) << ticks[index].bid << " after " << ticks[index - 1].bid;
    // Each price must itself sit on the one-decimal grid, which would fail if rounding errors
    // built up from step to step.
    ASSERT_EQ(ticks[index].bid, std::round(ticks[index].bid * 10.0) / 10.0);
    ups += move > 0 ? 1 : 0;
  }
  EXPECT_NEAR(ups / static_cast<double>(ticks.size() - 1), 0.5, 0.01);
}

// The frequency serves twice: as the mean number of ticks per spike and as the expected ratio of
// spike size to an ordinary move. The sign is 1 for upward spikes and -1 for downward ones.
struct SpikeCase {
  const char* symbol;
  double frequency;
  int spike_sign;
};

class BoomCrashSpikes : public ::testing::TestWithParam<SpikeCase> {};

TEST_P(BoomCrashSpikes, SpikeOnceInNTicksAgainstASmallCounterDrift) {
  const SpikeCase& spike_case = GetParam();
  SimulatedMarket market(SEED, test_origin());
  const auto ticks = collect_ticks(market, spike_case.symbol, test_origin() + std::chrono::days{50},
                                   test_origin() + std::chrono::days{58});
  std::vector<double> spikes;
  std::vector<double> small_moves;
  double net = 0.0;
  for (std::size_t index = 1; index < ticks.size(); ++index) {
    const double move = std::log(ticks[index].bid / ticks[index - 1].bid);
    net += move;
    // Multiplying by the sign lets one test serve both directions. Anything not moving the spike's
    // way, including an unchanged price, counts as a small move.
    if (move * spike_case.spike_sign > 0) {
      spikes.push_back(std::abs(move));
    } else {
      small_moves.push_back(std::abs(move));
    }
  }
  // The count of rare independent events deviates by about the square root of its mean, so an
  // expected 400 spikes would allow 100 either way.
  const double expected = ticks.size() / spike_case.frequency;
  EXPECT_NEAR(static_cast<double>(spikes.size()), expected, 5.0 * std::sqrt(expected));
  // One spike has to offset about N small opposite moves, so the typical sizes differ by a factor
  // near N: 225 to 375 when N is 300. Medians keep a few huge spikes from dominating.
  EXPECT_NEAR(median(spikes) / median(small_moves), spike_case.frequency,
              0.25 * spike_case.frequency);
  // No trend: the net move over the period stays within a few standard deviations of zero.
  std::vector<double> all_moves(spikes);
  all_moves.insert(all_moves.end(), small_moves.begin(), small_moves.end());
  // A sum of n independent spikes wanders by about sqrt(n) times the deviation of one, so the
  // limit adapts to the spikes found.
  const double spread = std::sqrt(static_cast<double>(spikes.size())) * standard_deviation(spikes);
  EXPECT_LT(std::abs(net), 4.0 * spread);
}

INSTANTIATE_TEST_SUITE_P(Families, BoomCrashSpikes,
                         ::testing::Values(SpikeCase{"Boom 1000 Index", 1000.0, 1},
                                           SpikeCase{"Boom 300 Index", 300.0, 1},
                                           SpikeCase{"Crash 500 Index", 500.0, -1}));

TEST(MarketStatistics, JumpIndexJumpsAboutOnceEveryTwentyMinutes) {
  SimulatedMarket market(SEED, test_origin());
  const auto ticks = collect_ticks(market, "Jump 50 Index", test_origin() + std::chrono::days{20},
                                   test_origin() + std::chrono::days{24});
  // Annual volatility of 0.5 scaled down to one second, about 0.000089.
  const double tick_deviation = 0.5 * std::sqrt(1.0 / SECONDS_PER_YEAR);
  int jumps = 0;
  for (std::size_t index = 1; index < ticks.size(); ++index) {
    const double move = std::abs(std::log(ticks[index].bid / ticks[index - 1].bid));
    // Fifteen deviations, about 0.0013, is far beyond an ordinary tick, so only jumps pass.
    jumps += move > 15.0 * tick_deviation ? 1 : 0;
  }
  // At one tick per second, 1200 ticks are twenty minutes; four days then give 288 expected jumps,
  // with about 85 allowed either way.
  const double expected = ticks.size() / 1200.0;
  EXPECT_NEAR(jumps, expected, 5.0 * std::sqrt(expected));
}

TEST(MarketStatistics, CurrencyTicksComeOneToFiveSecondsApartOnWeekdaysOnly) {
  SimulatedMarket market(SEED, test_origin());
  // From Monday 2025-02-03 to Monday 2025-02-10: a whole week with its weekend.
  const auto monday = test_origin() + std::chrono::days{2};
  const std::int64_t friday_close = seconds_of(monday + std::chrono::days{4} + std::chrono::hours{22});
  const std::int64_t sunday_open = seconds_of(monday + std::chrono::days{6} + std::chrono::hours{22});
  const auto ticks = collect_ticks(market, "EURUSD", monday, monday + std::chrono::days{7});
  ASSERT_GT(ticks.size(), 100000U);
  int weekend_breaks = 0;
  for (std::size_t index = 1; index < ticks.size(); ++index) {
    const std::int64_t previous = seconds_of(ticks[index - 1].time);
    const std::int64_t current = seconds_of(ticks[index].time);
    ASSERT_TRUE(market.is_market_open("EURUSD", ticks[index].time)) << current;
    // Gaps of one to five seconds are normal trading, and the lower bound forbids two ticks in one
    // second. A longer gap falls through and must match the weekend.
    if (current - previous <= 5) {
      ASSERT_GE(current - previous, 1);
      continue;
    }
    ++weekend_breaks;
    // With at most five seconds between ticks, the last one before the break must lie in the final
    // five seconds before Friday 22:00, while trading resumes exactly at Sunday 22:00.
    EXPECT_GE(previous, friday_close - 5);
    EXPECT_LT(previous, friday_close);
    EXPECT_EQ(current, sunday_open);
  }
  // A single long gap also shows that trading never paused during the week.
  EXPECT_EQ(weekend_breaks, 1);
  // The closing instant already counts as closed and the opening instant as open, while BTCUSD
  // trades through the weekend.
  EXPECT_FALSE(market.is_market_open("EURUSD", at_second(friday_close)));
  EXPECT_TRUE(market.is_market_open("EURUSD", at_second(sunday_open)));
  EXPECT_TRUE(market.is_market_open("BTCUSD", at_second(friday_close)));
}

}  // namespace
}  // namespace kelvoran_trading::terminal::simulator::testing
