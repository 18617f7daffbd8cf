/*
 * Checks how the gateway turns terminal bars into chart candles, close series, and the analysis
 * and strategy sets. The fixture fills a scripted terminal with 221 closed bars plus the forming
 * one for nine timeframes, aligned to a manual clock. A test then injects a fault or replaces
 * rows, calls the gateway, and reads back the recorded queries and pauses. Charts and series start
 * at position 0 and so include the forming bar, while analysis and strategy start at position 1
 * and leave it out. Faults and rows must be in place before the call they are meant to affect, and
 * recorded calls and pauses add up over a test.
 */
#include <nlohmann/json.hpp>

#include "gateway_fixture.hpp"
#include "platform/errors.hpp"

namespace kelvoran_trading::gateway::test {
namespace {

struct Frame {
  const char* code;
  int constant;
  std::int64_t period;
};

// Longest period first. The month is taken as 30 days, which is enough here because the bars are
// generated on that same grid.
constexpr Frame kFrames[] = {
    {"MN", terminal::TIMEFRAME_MN1, 30 * 86400}, {"W1", terminal::TIMEFRAME_W1, 7 * 86400},
    {"D1", terminal::TIMEFRAME_D1, 86400},       {"H4", terminal::TIMEFRAME_H4, 4 * 3600},
    {"H1", terminal::TIMEFRAME_H1, 3600},        {"M30", terminal::TIMEFRAME_M30, 1800},
    {"M15", terminal::TIMEFRAME_M15, 900},       {"M5", terminal::TIMEFRAME_M5, 300},
    {"M1", terminal::TIMEFRAME_M1, 60},
};

class MarketDataTest : public GatewayTest {
 protected:
  MarketDataTest() {
    fake->set_symbols({{kName, true}, {"EURUSD", true}});
    // 221 closed bars are one more than the 220 the tests ask for, so a full answer proves the
    // count was applied and not that the data ran out.
    for (const auto& frame : kFrames) load(frame.constant, frame.period, 221);
  }

  // `closed` bars plus the bar still forming, which opens at the current period start.
  void load(int constant, std::int64_t period, int closed) {
    // Integer division cuts the time to a multiple of the period: with 3600, a time of 7500 gives
    // 7200, the open of the bar still forming.
    const std::int64_t forming = epoch(clock->utc_now()) / period * period;
    fake->set_rates(kName, constant, bars(closed + 1, period, forming));
  }
  std::int64_t last_closed_open(std::int64_t period) {
    // One period before the forming bar: at 7500 with a period of 3600 this is 7200 - 3600 = 3600.
    return epoch(clock->utc_now()) / period * period - period;
  }
};

TEST_F(MarketDataTest, ChartServesTheAskedTimeframeWithTheFormingBar) {
  // Symbol and timeframe are both given in another case than the terminal's, and must still be
  // found.
  const auto bars_h1 = gateway.chart_candles("volatility 75 index", "h1", 5);
  ASSERT_EQ(bars_h1.size(), 5u);
  EXPECT_EQ(bars_h1.back().time, static_cast<double>(last_closed_open(3600) + 3600));
  EXPECT_EQ(fake->rates_queries().back().timeframe, terminal::TIMEFRAME_H1);
  EXPECT_EQ(fake->rates_queries().back().start, 0);

  // A weekly chart is not served: the request falls back to M5 bars and does not fail.
  gateway.chart_candles(kName, "W1", 5);
  EXPECT_EQ(fake->rates_queries().back().timeframe, terminal::TIMEFRAME_M5);

  // ordered_json keeps the order of insertion, so begin() is the field written first; plain json
  // would sort the keys by name.
  nlohmann::ordered_json json = bars_h1.front();
  EXPECT_EQ(json.begin().key(), "time");
  EXPECT_EQ(json.size(), 6u);
}

TEST_F(MarketDataTest, SeriesAndChartAreEmptyWhenTheSymbolCannotBeSelected) {
  fake->set_fault(FakeOperation::symbol_select, FakeFault::absent);
  EXPECT_TRUE(gateway.market_series(kName).empty());
  EXPECT_TRUE(gateway.chart_candles(kName).empty());
  EXPECT_TRUE(clock->sleeps().empty());  // no retry for these two
}

TEST_F(MarketDataTest, SeriesHoldsTheClosesOldestFirstWithTheFormingBar) {
  const auto closes = gateway.market_series(kName, 3);
  ASSERT_EQ(closes.size(), 3u);
  // Relies on the generated closes rising with time, which makes a reversed series visible.
  EXPECT_LT(closes[0], closes[2]);
  EXPECT_EQ(fake->rates_queries().back().start, 0);
  EXPECT_EQ(fake->rates_queries().back().timeframe, terminal::TIMEFRAME_M1);
  // Unlike a short history, a failed read leaves nothing to return, so the series is empty and no
  // error is thrown.
  fake->set_fault(FakeOperation::copy_rates_from_pos, FakeFault::absent);
  EXPECT_TRUE(gateway.market_series(kName, 3).empty());
}

TEST_F(MarketDataTest, SelectionIsRetriedOnceAfterAPauseTakenOnTheClock) {
  // One failure is used up by the first selection, so the second succeeds after 0.15 s and all
  // nine timeframes are read.
  fake->fail_next(FakeOperation::symbol_select, FakeFault::absent);
  EXPECT_EQ(gateway.analysis_candles(kName).size(), 9u);
  EXPECT_EQ(clock->sleeps(), (std::vector<double>{0.15}));

  // Two failures use up the selection and its single retry, so nothing is loaded. The pause list
  // and the call count include the analysis above: 2 + 2 selections make 4.
  fake->fail_next(FakeOperation::symbol_select, FakeFault::absent, 2);
  EXPECT_TRUE(gateway.strategy_candles(kName).empty());
  EXPECT_EQ(clock->sleeps(), (std::vector<double>{0.15, 0.15}));
  EXPECT_EQ(fake->calls(FakeOperation::symbol_select), 4);
}

TEST_F(MarketDataTest, AnalysisReadsClosedBarsOfNineTimeframes) {
  fake->fail_next(FakeOperation::copy_rates_from_pos, FakeFault::absent);  // MN is read first
  const auto market = gateway.analysis_candles(kName, 220);
  // The analysis does not read a failed timeframe again: only one read fails, so a second attempt
  // would have brought MN back and given 9.
  EXPECT_EQ(market.size(), 8u);
  EXPECT_FALSE(market.contains("MN"));
  const auto& m1 = market.at("M1");
  ASSERT_EQ(m1.size(), 220u);
  EXPECT_EQ(m1.back().utc_time(), platform::UtcTime{std::chrono::seconds{last_closed_open(60)}});
  EXPECT_TRUE(m1.back().timestamp().has_zone());
  for (const auto& query : fake->rates_queries()) EXPECT_EQ(query.start, 1);
}

TEST_F(MarketDataTest, StrategyLoadsTheSixTimeframesInOneAttemptEach) {
  const auto market = gateway.strategy_candles(kName);
  ASSERT_EQ(market.size(), 6u);
  for (const char* code : {"D1", "H4", "H1", "M15", "M5", "M1"}) {
    ASSERT_TRUE(market.contains(code)) << code;
    EXPECT_EQ(market.at(code).size(), 220u) << code;
  }
  EXPECT_EQ(market.at("H1").back().utc_time(),
            platform::UtcTime{std::chrono::seconds{last_closed_open(3600)}});
  const auto queries = fake->rates_queries();
  ASSERT_EQ(queries.size(), 6u);
  // The first and last queries pin the loading order, from the longest timeframe down to the
  // shortest.
  EXPECT_EQ(queries[0].timeframe, terminal::TIMEFRAME_D1);
  EXPECT_EQ(queries[5].timeframe, terminal::TIMEFRAME_M1);
  for (const auto& query : queries) {
    EXPECT_EQ(query.start, 1);
    EXPECT_EQ(query.count, 220);
  }
  EXPECT_TRUE(clock->sleeps().empty());
}

TEST_F(MarketDataTest, StrategyRetriesOnceAndKeepsWhatTheLastAttemptAllows) {
  load(terminal::TIMEFRAME_M1, 60, 2);  // short: retried, then kept
  {
    // D1 whose last bar is five days old: stale, retried, then left out.
    const std::int64_t old = last_closed_open(86400) - 5 * 86400;
    // The newest row is treated as the forming bar, so what the strategy sees ends one day earlier
    // still.
    fake->set_rates(kName, terminal::TIMEFRAME_D1, bars(221, 86400, old));
  }
  {
    // H1 with a hole of several hours: gaps are warnings here.
    auto rows = bars(221, 3600, last_closed_open(3600) + 3600);
    // Five rows go: 221 - 5 = 216, less the forming bar leaves the 215 expected below.
    rows.erase(rows.begin() + 100, rows.begin() + 105);
    fake->set_rates(kName, terminal::TIMEFRAME_H1, rows);
  }
  {
    // M5 with one row whose high is below its open: no report, retried, dropped.
    auto rows = bars(221, 300, last_closed_open(300) + 300);
    // Row 50 lies well inside the 220 closed bars that are read, so the bad row cannot be missed
    // by the start position.
    rows[50].high = *rows[50].open - 1.0;
    fake->set_rates(kName, terminal::TIMEFRAME_M5, rows);
  }

  const auto market = gateway.strategy_candles(kName);

  EXPECT_FALSE(market.contains("D1"));
  EXPECT_FALSE(market.contains("M5"));
  EXPECT_EQ(market.at("H1").size(), 215u);
  EXPECT_EQ(market.at("M1").size(), 2u);
  EXPECT_EQ(market.at("H4").size(), 220u);
  EXPECT_EQ(market.at("M15").size(), 220u);
  // D1, M5 and M1 each took a second attempt.
  EXPECT_EQ(clock->sleeps(), (std::vector<double>{0.05, 0.05, 0.05}));
  // Six first attempts plus three second ones. H1 with its hole is accepted at once and costs no
  // extra read.
  EXPECT_EQ(fake->calls(FakeOperation::copy_rates_from_pos), 9);
}

TEST_F(MarketDataTest, StrategyKeepsATimeframeWhoseSecondAttemptSucceeds) {
  fake->fail_next(FakeOperation::copy_rates_from_pos, FakeFault::absent);  // D1, first attempt
  const auto market = gateway.strategy_candles(kName);
  EXPECT_EQ(market.at("D1").size(), 220u);
  EXPECT_EQ(clock->sleeps(), (std::vector<double>{0.05}));
}

TEST_F(MarketDataTest, StrategyDropsATimeframeTheTerminalNeverDelivers) {
  // Two failures cover both attempts at D1, the first timeframe read; the five that follow are not
  // affected.
  fake->fail_next(FakeOperation::copy_rates_from_pos, FakeFault::absent, 2);
  const auto market = gateway.strategy_candles(kName);
  EXPECT_FALSE(market.contains("D1"));
  EXPECT_EQ(market.size(), 5u);
}

// The same bad M5 row that only costs the strategy one timeframe stops the whole analysis with an
// exception.
TEST_F(MarketDataTest, AnIncoherentRowMakesTheAnalysisFail) {
  auto rows = bars(221, 300, last_closed_open(300) + 300);
  rows[50].high = *rows[50].open - 1.0;
  fake->set_rates(kName, terminal::TIMEFRAME_M5, rows);
  EXPECT_THROW(gateway.analysis_candles(kName), platform::ValidationError);
}

}  // namespace
}  // namespace kelvoran_trading::gateway::test
