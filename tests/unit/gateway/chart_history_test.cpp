#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gateway_fixture.hpp"

namespace kelvoran_trading::gateway::test {
namespace {

constexpr std::int64_t kBar = 300;  // M5

class ChartHistoryTest : public GatewayTest {
 protected:
  ChartHistoryTest() {
    fake->set_symbols({{kName, true}});
    forming = epoch(clock->utc_now()) / kBar * kBar;
  }

  std::optional<std::vector<ChartBar>> before(std::int64_t limit, int count) {
    return gateway.chart_bars_before(kName, MT5Gateway::chart_timeframe("m5"),
                                     platform::UtcTime{std::chrono::seconds{limit}}, count);
  }
  static std::vector<std::int64_t> times(const std::vector<ChartBar>& bars) {
    std::vector<std::int64_t> answer;
    for (const auto& bar : bars) answer.push_back(static_cast<std::int64_t>(bar.time));
    return answer;
  }
  static std::vector<std::int64_t> expected(std::int64_t last_open, int count) {
    std::vector<std::int64_t> answer;
    for (int index = count - 1; index >= 0; --index) answer.push_back(last_open - index * kBar);
    return answer;
  }

  std::int64_t forming = 0;
};

TEST_F(ChartHistoryTest, ServesTheBarsThatOpenedBeforeTheTimeOldestFirst) {
  // 3000 bars without a gap, the last one still forming.
  fake->set_rates(kName, terminal::TIMEFRAME_M5, bars(3000, kBar, forming));
  const std::int64_t limit = forming - 1000 * kBar + 17;  // inside the bar 1000 places back
  const auto served = before(limit, 50);
  ASSERT_TRUE(served.has_value());
  EXPECT_EQ(times(*served), expected(forming - 1000 * kBar, 50));
  // Found from the clock, not by reading the thousand newer bars: two probes and the read.
  EXPECT_LE(fake->rates_queries().size(), 3U);
  for (const auto& query : fake->rates_queries()) EXPECT_LE(query.count, 50);

  // A time on a bar's open leaves that bar out; now or later serves the newest, forming included.
  EXPECT_EQ(times(*before(forming - 10 * kBar, 2)), expected(forming - 11 * kBar, 2));
  EXPECT_EQ(times(*before(forming + 5, 3)), expected(forming, 3));
  // A history that does not reach that far back has nothing; the oldest bars are served as they are.
  EXPECT_EQ(before(forming - 5000 * kBar, 10)->size(), 0U);
  EXPECT_EQ(times(*before(forming - 2998 * kBar, 10)), expected(forming - 2999 * kBar, 1));
}

TEST_F(ChartHistoryTest, AClosedMarketsGapMovesThePositionsAndIsStillFound) {
  // Two weekends of 48 hours without bars: between the time asked and now, and before it.
  const std::int64_t friday_close = forming - 600 * kBar - 48 * 3600;
  const std::int64_t earlier_close = friday_close - 300 * kBar - 48 * 3600;
  std::vector<RateRow> rows = bars(400, kBar, earlier_close);
  for (const RateRow& row : bars(300, kBar, friday_close)) rows.push_back(row);
  for (const RateRow& row : bars(600, kBar, forming)) rows.push_back(row);
  fake->set_rates(kName, terminal::TIMEFRAME_M5, std::move(rows));
  EXPECT_EQ(times(*before(friday_close - 20 * kBar + 1, 30)), expected(friday_close - 20 * kBar, 30));
  // Across both gaps.
  const std::int64_t older = earlier_close - 50 * kBar;
  EXPECT_EQ(times(*before(older, 5)), expected(older - kBar, 5));
}

TEST_F(ChartHistoryTest, ATerminalThatDoesNotAnswerGivesNoBarsRatherThanNone) {
  fake->set_rates(kName, terminal::TIMEFRAME_M5, bars(100, kBar, forming));
  fake->fail_next(FakeOperation::copy_rates_from_pos, FakeFault::absent);
  EXPECT_EQ(before(forming - 10 * kBar, 5), std::nullopt);
  fake->fail_next(FakeOperation::symbol_select, FakeFault::absent);
  EXPECT_EQ(before(forming - 10 * kBar, 5)->size(), 0U);
}

TEST_F(ChartHistoryTest, ChartTimeframesFallBackToM5) {
  EXPECT_EQ(MT5Gateway::chart_timeframe("h1"), (ChartTimeframe{"H1", terminal::TIMEFRAME_H1, 3600}));
  EXPECT_EQ(MT5Gateway::chart_timeframe("D1").seconds, 86400);
  for (const char* other : {"W1", "MN", "", "M2"})
    EXPECT_EQ(MT5Gateway::chart_timeframe(other).name, "M5") << other;
}

}  // namespace
}  // namespace kelvoran_trading::gateway::test
