/*
 * Checks how the gateway turns an invalidation price and a risk/reward ratio into entry, stop and
 * target on the instrument's price grid. The fixture scripts one instrument with its quote, tick
 * size, point and minimum stop distance, and the tests call prepare_market_levels with it. A buy
 * enters at the ask and has its stop measured from the bid, and a sell does the reverse. Preparing
 * levels sends no order, and refusals are compared by their messages.
 */
#include <limits>
#include <optional>
#include <string>

#include "gateway_fixture.hpp"
#include "platform/errors.hpp"
#include "support/failure.hpp"

namespace kelvoran_trading::gateway::test {
namespace {

constexpr const char* kUs30 = "US30";

struct Quote {
  double bid;
  double ask;
};

class OrderLevelsTest : public GatewayTest {
 protected:
  // Tick size and point 0.01, two decimals; the stops level in points (absent when negative).
  void instrument(Quote quote, int stops_level = 10, double tick_size = 0.01, double point = 0.01) {
    SymbolInfo info = symbol(kUs30, tick_size);
    info.point = point;
    // An absent level and a level of 0 are different inputs, so a negative argument is turned into
    // no value at all.
    info.trade_stops_level = stops_level >= 0 ? std::optional<int>(stops_level) : std::nullopt;
    fake->set_symbol_info(info);
    terminal::Tick tick;
    tick.bid = quote.bid;
    tick.ask = quote.ask;
    fake->set_tick(kUs30, tick);
  }

  // Returns the message of the error raised by the call, so that a test can compare refusals as
  // plain text.
  std::string failure(const std::string& side, double invalidation, double ratio) {
    return testing::failure([&] { gateway.prepare_market_levels(side, kUs30, invalidation, ratio); });
  }
};

TEST_F(OrderLevelsTest, StopKeepsTheMinimumDistanceFromThePriceItTriggersOn) {
  struct Case {
    const char* label;
    const char* side;
    Quote quote;
    int stops_level;
    double tick_size;
    double invalidation;
    double entry;
    double stop;
    double target;
  };
  // Ten points of 0.01 make a minimum distance of 0.10. In the first row the stop moves from 99.99
  // to 100.00 - 0.10 = 99.90, and with a risk of 0.10 and a ratio of 2 the target is 100.20. With
  // the wide spread the buy stop is still 99.90, but the risk is 100.50 - 99.90 = 0.60, so the
  // target is 101.70. For the off-grid bid, 100.006 - 0.10 = 99.906 goes down to 99.90; the
  // nearest step, 99.91, would be only 0.096 away.
  const Case cases[] = {
      {"too close: pushed out", "BUY", {100.0, 100.0}, 10, 0.01, 99.99, 100.0, 99.90, 100.20},
      {"far enough: kept", "BUY", {100.0, 100.0}, 10, 0.01, 99.50, 100.0, 99.50, 101.00},
      {"wrong side: pushed out", "buy", {100.0, 100.0}, 10, 0.01, 100.50, 100.0, 99.90, 100.20},
      {"sell from the bid", "SELL", {100.0, 100.0}, 10, 0.01, 99.50, 100.0, 100.10, 99.80},
      {"zero tick size: the point", "BUY", {100.0, 100.0}, 10, 0.0, 99.99, 100.0, 99.90, 100.20},
      {"no stops level: two points", "BUY", {100.0, 100.0}, -1, 0.01, 99.999, 100.0, 99.98, 100.04},
      // A wide spread: the distance counts from the bid, risk and target from the ask.
      {"buy, wide spread", "BUY", {100.0, 100.5}, 10, 0.01, 100.2, 100.5, 99.90, 101.70},
      {"sell, wide spread", "SELL", {100.0, 100.5}, 10, 0.01, 100.3, 100.0, 100.60, 98.80},
      // A quote off the grid: the stop rounds away from the price, never into the distance.
      {"buy, off-grid bid", "BUY", {100.006, 100.006}, 10, 0.01, 99.99, 100.01, 99.90, 100.21},
      {"sell, off-grid ask", "SELL", {99.994, 99.994}, 10, 0.01, 100.0, 99.99, 100.10, 99.79},
  };
  for (const Case& c : cases) {
    // Each case replaces the quote and the instrument completely, so no setting carries over from
    // the one before.
    instrument(c.quote, c.stops_level, c.tick_size);
    // The name is written differently from the terminal's US30, and the result must carry the
    // terminal's form.
    const TradePreparation levels = gateway.prepare_market_levels(c.side, "us-30", c.invalidation, 2.0);
    EXPECT_EQ(levels.symbol, kUs30) << c.label;
    EXPECT_EQ(levels.side, std::string(c.side) == "buy" ? "BUY" : c.side) << c.label;
    EXPECT_DOUBLE_EQ(levels.entry, c.entry) << c.label;
    EXPECT_DOUBLE_EQ(levels.stop_loss, c.stop) << c.label;
    EXPECT_DOUBLE_EQ(levels.take_profit, c.target) << c.label;
  }
}

TEST_F(OrderLevelsTest, RefusalsCarryTheirMessages) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  instrument({100.0, 100.0});
  EXPECT_EQ(failure("HOLD", 99.0, 2.0), "Prix ou symbole indisponible pour preparer l'ordre");
  EXPECT_EQ(failure("BUY", 99.0, 0.9), "Ratio risque/rendement invalide");
  // NaN compares false with any number, so a check that only looks for a ratio below a limit would
  // let it through.
  EXPECT_EQ(failure("BUY", 99.0, nan), "Ratio risque/rendement invalide");
  EXPECT_EQ(failure("BUY", 0.0, 2.0), "Niveau d'invalidation absent");
  EXPECT_EQ(failure("SELL", nan, 2.0), "Niveau d'invalidation absent");
  // A SELL target below zero: bid 1.00, stop 1.60, ratio 2.
  instrument({1.0, 1.0});
  // The risk is 0.60, so the target would be 1.00 - 2 * 0.60 = -0.20.
  EXPECT_EQ(failure("SELL", 1.60, 2.0), "SL ou TP invalide apres normalisation broker");
  // A BUY stop pushed below zero.
  instrument({0.05, 0.05});
  // The minimum distance puts the stop at 0.05 - 0.10 = -0.05, although the invalidation itself is
  // positive.
  EXPECT_EQ(failure("BUY", 0.04, 2.0), "SL ou TP invalide apres normalisation broker");
  // No grid at all: nothing can be normalised.
  instrument({100.0, 100.0}, 10, 0.0, 0.0);
  // A zero tick size alone falls back to the point, so both have to be zero to leave no grid.
  EXPECT_EQ(failure("BUY", 99.0, 2.0), "Prix ou symbole indisponible pour preparer l'ordre");
  // No quote.
  instrument({100.0, 100.0});
  fake->set_fault(FakeOperation::symbol_info_tick, FakeFault::absent);
  EXPECT_EQ(failure("BUY", 99.0, 2.0), "Prix ou symbole indisponible pour preparer l'ordre");
  EXPECT_TRUE(fake->sent_requests().empty());
}

}  // namespace
}  // namespace kelvoran_trading::gateway::test
