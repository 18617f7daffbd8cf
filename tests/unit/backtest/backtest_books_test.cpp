// What the backtest reads back from the books: the smallest stop distance of each position, and
// the reason a position ended from its last exit deal's comment.
#include <gtest/gtest.h>

#include <optional>

#include "backtest/backtest_books.hpp"

namespace kelvoran_trading::backtest {
namespace {

terminal::Position sample(std::uint64_t ticket, int type, std::optional<double> price, double stop) {
  terminal::Position position;
  position.ticket = ticket;
  position.type = type;
  position.price_current = price;
  position.sl = stop;
  return position;
}

TEST(BacktestBooks, StopDistancesKeepTheSmallestAndZeroOnceWithoutAStop) {
  StopDistances distances;
  distances.sample({sample(1, terminal::POSITION_TYPE_BUY, 105.0, 100.0),
                    sample(2, terminal::POSITION_TYPE_SELL, 95.0, 100.0)});
  distances.sample({sample(1, terminal::POSITION_TYPE_BUY, 103.0, 100.0),
                    sample(2, terminal::POSITION_TYPE_SELL, std::nullopt, 100.0),  // no price: no sample
                    sample(3, terminal::POSITION_TYPE_BUY, 50.0, 0.0)});
  distances.sample({sample(1, terminal::POSITION_TYPE_BUY, 104.0, 100.0),
                    sample(3, terminal::POSITION_TYPE_BUY, 51.0, 49.0)});
  EXPECT_DOUBLE_EQ(distances.of(1), 3.0);
  EXPECT_DOUBLE_EQ(distances.of(2), 5.0);
  EXPECT_DOUBLE_EQ(distances.of(3), 0.0);  // it was once seen without a stop
  EXPECT_DOUBLE_EQ(distances.of(4), 0.0);  // never seen
}

}  // namespace
}  // namespace kelvoran_trading::backtest
