// A SELL on a Boom index under the spike protection, on the built-in simulated terminal: between
// spikes the price only drifts down, so the protection may tighten the stop but never loosen it, and
// the spike that finally crosses the stop gaps through it. The position then ends where the
// simulator's rule puts it: at the first tick at or beyond the standing stop, at that tick's price.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

#include "gateway/mt5_gateway/mt5_gateway.hpp"
#include "gateway/mt5_gateway/protection_options.hpp"
#include "platform/files.hpp"
#include "simulator_gateway.hpp"
#include "terminal/simulator/market/simulated_market.hpp"

namespace kelvoran_trading::gateway {
namespace {

using terminal::simulator::PriceTick;

TEST(SimulatorSpikeProtection, ABoomSellEndsAtTheSpikeThatGapsThroughItsStop) {
  test::SimulatorGateway simulator(17);
  ASSERT_TRUE(simulator.connected);
  const auto& clock = simulator.clock;
  const auto& terminal = simulator.terminal;
  MT5Gateway& gateway = *simulator.gateway;
  const testing::TemporaryFolder& folder = simulator.folder;

  const std::string symbol = "Boom 500 Index";
  const int digits = *terminal->symbol_info(symbol)->digits;
  const double scale = std::pow(10.0, digits);
  const double bid = *terminal->symbol_info_tick(symbol)->bid;
  const double initial_stop = std::ceil(bid * 1.002 * scale) / scale;
  const Outcome placed = gateway.place_market("SELL", symbol, 0.2, initial_stop, 0.0);
  ASSERT_TRUE(placed.accepted) << placed.message;
  const std::uint64_t ticket = terminal->positions_get(terminal::PositionFilter::all())->front().ticket;

  ProfitProtectionOptions options;
  options.spike_only = true;
  double standing_stop = initial_stop;
  platform::UtcTime last_seen = clock->utc_now();
  bool closed = false;
  for (int second = 0; second < 24 * 3600 && !closed; ++second) {
    clock->advance(1.0);
    gateway.protect_profitable_positions(options);
    const auto listed = terminal->positions_get(terminal::PositionFilter::of_ticket(ticket));
    ASSERT_TRUE(listed.has_value());
    if (listed->empty()) {
      closed = true;
      break;
    }
    const double stop = listed->front().sl.value_or(0.0);
    ASSERT_GT(stop, 0.0);
    ASSERT_LE(stop, standing_stop) << "a SELL stop may only come down";
    standing_stop = stop;
    last_seen = clock->utc_now();
  }
  ASSERT_TRUE(closed) << "no spike reached the stop in a simulated day";

  // The spike, from the market's own ticks since the position was last seen open.
  const auto state = nlohmann::json::parse(platform::read_file(folder.path() / "simulator-state.json"));
  terminal::simulator::SimulatedMarket market(
      state.at("seed").get<std::uint64_t>(),
      platform::UtcTime{std::chrono::milliseconds{state.at("origin_msc").get<std::int64_t>()}});
  std::optional<PriceTick> spike;
  market.for_each_tick(symbol, last_seen, clock->utc_now(), [&](const PriceTick& tick) {
    if (tick.ask < standing_stop) return true;
    spike = tick;
    return false;
  });
  ASSERT_TRUE(spike.has_value());

  const auto deals = terminal->history_deals_get_for_position(ticket);
  ASSERT_TRUE(deals.has_value());
  ASSERT_EQ(deals->size(), 2u);
  const terminal::Deal& exit = deals->back();
  EXPECT_EQ(exit.entry, terminal::DEAL_ENTRY_OUT);
  EXPECT_EQ(exit.comment.value_or("").rfind("[sl ", 0), 0u) << exit.comment.value_or("");
  EXPECT_EQ(exit.price, spike->ask);
  EXPECT_GT(*exit.price, standing_stop);  // a gap: filled beyond the stop, not at it
  EXPECT_EQ(exit.time, std::chrono::floor<std::chrono::seconds>(spike->time).time_since_epoch().count());
  gateway.shutdown();
}

}  // namespace
}  // namespace kelvoran_trading::gateway
