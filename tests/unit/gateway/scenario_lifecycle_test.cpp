/*
 * Checks how the gateway keeps a trade scenario from registration to confirmed close, and how it
 * derives the risk and the market readings that managing the position relies on. The scenario
 * tests drive the gateway, then read the result back through a separate reader on the same folder,
 * so they see what was written and not what the gateway holds in memory. Registration has to come
 * before a close is journalled, because it opens the store that the journal rows go to. The risk
 * and candle tests use only the fake terminal and a clock moved by hand, which makes stops, bar
 * times and query counts exact.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>

#include "management/market_reading.hpp"
#include "platform/errors.hpp"
#include "scenario_fixture.hpp"

namespace kelvoran_trading::gateway::test {
namespace {

using management::TradeScenario;
using nlohmann::json;
using ManagedPositions = MT5Gateway::ManagedPositions;

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Turns a refusal into its message, so that one line can check each bad input. An empty string
// means that the registration was accepted; an exception other than ValidationError is not caught
// here and fails the calling test.
std::string registration_error(MT5Gateway& gateway, std::int64_t ticket, const std::string& side,
                               double entry, double stop) {
  try {
    gateway.register_auto_scenario(ticket, "EURUSD", side, entry, stop);
  } catch (const platform::ValidationError& error) {
    return error.what();
  }
  return "";
}

// ---- Store folder ------------------------------------------------------------------------------

TEST(ScenarioFolder, TradeDataFolderFirstThenTheRoamingFolder) {
  // APPDATA points to a temporary folder, so the fallback path is known and does not depend on the
  // machine's own environment.
  testing::TemporaryFolder roaming;
  testing::EnvironmentOverride appdata("APPDATA", roaming.path().c_str());
  // The spaces around the first value are trimmed, and a value of spaces alone counts as no value,
  // so it falls back to the roaming folder just as the null case does. A path that ends in a file
  // name is returned unchanged.
  const struct {
    const char* trade_data;
    std::filesystem::path expected;
  } cases[] = {
      {"  /srv/trades  ", "/srv/trades"},
      {"/srv/trades/book.json", "/srv/trades/book.json"},
      {"   ", roaming.path() / "KELVORAN-AI-TRADING" / "trade-management"},
      {nullptr, roaming.path() / "KELVORAN-AI-TRADING" / "trade-management"},
  };
  for (const auto& item : cases) {
    // Declared inside the loop, so each override ends with its own case and does not reach the
    // next one.
    testing::EnvironmentOverride trade_data("KELVORAN_TRADE_DATA_DIR", item.trade_data);
    EXPECT_EQ(MT5Gateway::_default_scenario_folder(), item.expected)
        << (item.trade_data ? item.trade_data : "unset");
  }
}

// ---- Registration ------------------------------------------------------------------------------

TEST_F(ScenarioTest, RegistrationRefusesBadTicketsSidesAndPrices) {
  // Each call has one bad argument and is otherwise valid: the SELL with ticket -3 has its stop
  // above the entry, as a sell needs. A refusal can therefore only come from the value under test.
  EXPECT_EQ(registration_error(gateway, 0, "BUY", 100.0, 98.0), "Ticket ou direction du scenario invalide");
  EXPECT_EQ(registration_error(gateway, -3, "SELL", 100.0, 102.0),
            "Ticket ou direction du scenario invalide");
  EXPECT_EQ(registration_error(gateway, 7, "HOLD", 100.0, 98.0), "Ticket ou direction du scenario invalide");
  EXPECT_EQ(registration_error(gateway, 7, "BUY", 100.0, kInfinity), "Prix du scenario invalide");
  // NaN compares false with everything, so a check made only of "less than" tests would let it
  // through; it must be refused explicitly, like the infinite stop above.
  EXPECT_EQ(registration_error(gateway, 7, "BUY", std::nan(""), 98.0), "Prix du scenario invalide");
  // A refused registration leaves neither a scenario nor a journal row, so the arguments must be
  // checked before anything is written.
  EXPECT_TRUE(reader().load_all().empty());
  EXPECT_TRUE(events().empty());
}

// With no plan, the scenario holds only what the order proves. The side is passed as "buy" and
// stored as "BUY", the confidence is 0, and a single reason marks the origin.
TEST_F(ScenarioTest, RegistrationWithoutPlanRecordsTheConfirmedOrderAlone) {
  const TradeScenario scenario = gateway.register_auto_scenario(501, "EURUSD", "buy", 100.0, 98.0);
  EXPECT_EQ(scenario.direction(), "BUY");
  EXPECT_FALSE(scenario.take_profit());
  EXPECT_TRUE(scenario.take_profits().empty());
  EXPECT_EQ(scenario.entry_reasons(), std::vector<std::string>{"AUTO_ORDER_CONFIRMED"});
  EXPECT_EQ(scenario.initial_confidence(), 0.0);
  EXPECT_EQ(scenario.structure_timeframe(), "M5");
  EXPECT_EQ(stored(501), scenario);

  // The scenario is saved before its registration is journalled, so a POSITION_REGISTERED row
  // refers to a scenario that is already stored.
  EXPECT_EQ(events(), (std::vector<std::string>{"SCENARIO_SAVED", "POSITION_REGISTERED"}));
  const auto registered = rows("POSITION_REGISTERED").at(0);
  EXPECT_EQ(registered["position_id"], 501);
  EXPECT_EQ(registered["direction"], "BUY");
  // The JSON library finds integer 0 and 0.0 equal, so the next comparison alone would not notice
  // a change of type. The scenario has no take profit, yet the row carries 0.0, while an unknown
  // volume is written as null.
  EXPECT_TRUE(registered["take_profit"].is_number_float());
  EXPECT_EQ(registered["take_profit"], 0.0);
  EXPECT_TRUE(registered["volume"].is_null());
  EXPECT_EQ(registered["reasons"], json::array({"AUTO_ORDER_CONFIRMED"}));

  // The risk is kept under the position's ticket: a later look-up needs no stop and no history.
  fake->set_supports_history_orders(false);
  // The position passed here has a stop of 0.0 and the terminal offers no order history, so 2.0
  // can only be the remembered distance from 100.0 to 98.0.
  EXPECT_DOUBLE_EQ(gateway._initial_risk_for_position(position(501, "EURUSD", MT5Gateway::AUTO_MAGIC,
                                                               terminal::POSITION_TYPE_BUY, 1.0, 100.0, 0.0)),
                   2.0);
}

// The plan disagrees with the order on purpose. Side, entry (100.0, not 99.5) and initial stop
// come from the call; invalidation, targets, confidence and reasons come from the plan. The take
// profit argument is 0.0, so the plan's first target, 104.0, becomes the scenario's take profit.
TEST_F(ScenarioTest, RegistrationWithAPlanKeepsTheSideAndTheFillPrice) {
  management::ScenarioPlan plan;
  plan.signal = "SELL";  // the order's side decides, not the plan's word
  plan.entry = 99.5;
  plan.invalidation = 97.5;
  plan.take_profits = {104.0, 108.0};
  plan.confidence = 91.0;
  plan.reasons = {"BOS M15 BUY confirme"};
  ScenarioRegistration options;
  options.plan = plan;
  options.entry_trend = "BULLISH";
  const TradeScenario scenario =
      gateway.register_auto_scenario(502, "EURUSD", "BUY", 100.0, 98.0, 0.0, 0.5, options);
  EXPECT_EQ(scenario.direction(), "BUY");
  EXPECT_EQ(scenario.entry_price(), 100.0);
  EXPECT_EQ(scenario.initial_stop_loss(), 98.0);
  EXPECT_EQ(scenario.invalidation_level(), 97.5);
  EXPECT_EQ(scenario.take_profits(), (std::vector<double>{104.0, 108.0}));
  EXPECT_EQ(scenario.take_profit(), 104.0);
  EXPECT_EQ(scenario.initial_confidence(), 91.0);
  EXPECT_EQ(scenario.entry_reasons(), plan.reasons);
  EXPECT_EQ(scenario.volume(), 0.5);
}

TEST_F(ScenarioTest, ASecondRegistrationReplacesTheScenarioEntirely) {
  const TradeScenario first = gateway.register_auto_scenario(503, "EURUSD", "BUY", 100.0, 98.0, 104.0, 1.0);
  // Gives the first scenario a past that must not survive: a best gain of 3.0, which is 1.5R on a
  // risk of 2.0, a partial close and a final status. If registration merged with the stored
  // record, some of these values would show up in the second scenario.
  store().save(first.replace([](management::TradeScenarioFields& fields) {
    fields.mfe = 3.0;
    fields.mfe_r = 1.5;
    fields.partial_close_done = true;
    fields.status = "CLOSED";
    fields.exit_reason = "PARTIAL_CLOSE";
  }));
  clock->advance(120.0);
  const TradeScenario second = gateway.register_auto_scenario(503, "EURUSD", "BUY", 100.0, 98.0, 104.0, 1.0);
  EXPECT_EQ(second.entered_at(), clock->utc_now());
  EXPECT_EQ(second.mfe(), 0.0);
  EXPECT_FALSE(second.partial_close_done());
  EXPECT_EQ(second.status(), "OPEN");
  EXPECT_FALSE(second.exit_reason());
  EXPECT_EQ(stored(503), second);
  // Scenarios are keyed by ticket, so registering 503 twice leaves one record and not two.
  EXPECT_EQ(reader().load_all().size(), 1u);
}

// ---- Initial risk ------------------------------------------------------------------------------

terminal::HistoryOrder order_with_stop(std::uint64_t ticket, std::int64_t setup_msc,
                                       std::optional<double> stop) {
  // Builds an order of position 900, the ticket held in the test below. A stop of nullopt stands
  // for an order that carries no stop at all, which is a different input from a stop of 0.0.
  terminal::HistoryOrder order;
  order.ticket = ticket;
  order.position_id = 900;
  order.sl = stop;
  order.time_setup_msc = setup_msc;
  return order;
}

// The risk is the distance from the entry, 100.0, to a stop on the losing side: below it for a
// buy, above it for a sell. In the first case the order set up at 1000 has its stop at 98.5 and
// gives 1.5, although the one at 2000 is listed first. The position's own stop is used only when
// no order serves, and 0.0 means that no risk is known.
TEST_F(GatewayTest, InitialRiskComesFromTheFirstStopOnTheLosingSide) {
  const struct {
    const char* name;
    int type;
    double position_stop;
    std::vector<terminal::HistoryOrder> orders;
    bool history_fails;
    double expected;
  } cases[] = {
      // Orders are read by setup time, not in the terminal's order.
      {"earliest order",
       terminal::POSITION_TYPE_BUY,
       100.5,
       {order_with_stop(2, 2000, 99.0), order_with_stop(1, 1000, 98.5)},
       false,
       1.5},
      {"stops at or past the entry skipped",
       terminal::POSITION_TYPE_BUY,
       100.5,
       {order_with_stop(1, 1000, 100.0), order_with_stop(2, 2000, 0.0), order_with_stop(3, 3000, 99.0)},
       false,
       1.0},
      {"no usable order: own stop",
       terminal::POSITION_TYPE_BUY,
       99.25,
       {order_with_stop(1, 1000, std::nullopt)},
       false,
       0.75},
      {"history fails: own stop",
       terminal::POSITION_TYPE_SELL,
       101.0,
       {order_with_stop(1, 1000, 102.0)},
       true,
       1.0},
      {"sell, first order",
       terminal::POSITION_TYPE_SELL,
       99.0,
       {order_with_stop(1, 1000, 102.0)},
       false,
       2.0},
      {"own stop at break-even", terminal::POSITION_TYPE_BUY, 100.0, {}, false, 0.0},
      {"sell stop below entry", terminal::POSITION_TYPE_SELL, 99.0, {}, false, 0.0},
  };
  for (const auto& item : cases) {
    // Every case uses ticket 900 and a found risk is remembered by ticket, so a shared gateway
    // would answer later cases with the first one's 1.5.
    MT5Gateway fresh(fake, clock);
    fake->set_history_orders(item.orders);
    fake->set_fault(FakeOperation::history_orders_get,
                    item.history_fails ? FakeFault::failure : FakeFault::none);
    terminal::Position held =
        position(900, "EURUSD", MT5Gateway::AUTO_MAGIC, item.type, 1.0, 100.0, item.position_stop);
    EXPECT_DOUBLE_EQ(fresh._initial_risk_for_position(held), item.expected) << item.name;
    // A found risk is remembered for the ticket; none found is not.
    fake->set_history_orders({});
    // With the orders gone and the stop cleared, a second look-up has nothing left to compute
    // from, so a non-zero answer must come from memory.
    held.sl = 0.0;
    EXPECT_DOUBLE_EQ(fresh._initial_risk_for_position(held), item.expected) << item.name << " (again)";
  }
}

// ---- Market data for management ----------------------------------------------------------------

TEST_F(GatewayTest, ManagementCandlesReadClosedBarsOfThreeTimeframes) {
  fake->set_symbol_info(symbol("EURUSD"));
  const std::int64_t now = epoch(clock->utc_now());
  fake->set_rates("EURUSD", terminal::TIMEFRAME_M15, bars(600, 900, now - 900));
  fake->set_rates("EURUSD", terminal::TIMEFRAME_M1, bars(600, 60, now - 60));
  // The requested count is held between 20 and 500: 5 is raised to 20, 1000 is cut to 500, and 120
  // passes unchanged.
  const struct {
    int count;
    int expected;
  } cases[] = {{5, 20}, {120, 120}, {1000, 500}};
  for (const auto& item : cases) {
    auto before = fake->rates_queries().size();
    const market::MarketMap market = gateway.position_management_candles("EURUSD", item.count);
    const auto queries = fake->rates_queries();
    // One probe plus one read for each of three timeframes. The index then steps over the probe,
    // which asks for a single bar and would fail the count check in the loop.
    ASSERT_EQ(queries.size() - before, 4u);
    EXPECT_EQ(queries[before].timeframe, terminal::TIMEFRAME_M1);  // the newest closed M1 bar first
    EXPECT_EQ(queries[before].count, 1);
    ++before;
    for (std::size_t index = before; index < queries.size(); ++index) {
      EXPECT_EQ(queries[index].count, item.expected);
      EXPECT_EQ(queries[index].start, 1);  // the bar still forming is never read
    }
    EXPECT_EQ(queries[before].timeframe, terminal::TIMEFRAME_M15);
    EXPECT_EQ(queries[before + 2].timeframe, terminal::TIMEFRAME_M1);
    // A timeframe without an answer is left out of the map, not stored as an empty list, so
    // callers must look it up before using it.
    EXPECT_EQ(market.size(), 2u);  // M5 answered nothing
    EXPECT_EQ(market.at("M1").size(), static_cast<std::size_t>(item.expected));
    // The newest M1 bar was set at now - 60. Reading from position 1 skips it, so the last candle
    // returned is the one at now - 120.
    EXPECT_EQ(platform::to_epoch_seconds(market.at("M1").back().utc_time()), now - 120);
  }
  // When the symbol cannot be selected the result is an empty map, not an exception.
  fake->set_fault(FakeOperation::symbol_select, FakeFault::absent);
  EXPECT_TRUE(gateway.position_management_candles("EURUSD").empty());
}

TEST_F(GatewayTest, ManagementCandlesAreReadAgainOnlyWhenAnM1BarCloses) {
  fake->set_symbol_info(symbol("EURUSD"));
  std::int64_t now = epoch(clock->utc_now());
  // Aligns the newest bar of each timeframe to its own grid, one full period before the bar now
  // forming. With now = 10000, M15 gives 10000 - 100 - 900 = 9000, M5 gives 9600 and M1 gives
  // 9900. The lambda captures now by reference, so now must be refreshed before each call.
  const auto put_bars = [&] {
    fake->set_rates("EURUSD", terminal::TIMEFRAME_M15, bars(600, 900, now - now % 900 - 900));
    fake->set_rates("EURUSD", terminal::TIMEFRAME_M5, bars(600, 300, now - now % 300 - 300));
    fake->set_rates("EURUSD", terminal::TIMEFRAME_M1, bars(600, 60, now - now % 60 - 60));
  };
  put_bars();
  const auto reads = [&] { return fake->rates_queries().size(); };
  const market::MarketMap first = gateway.position_management_candles("EURUSD");
  ASSERT_EQ(first.size(), 3u);
  std::size_t before = reads();
  // The clock moves but the bars do not, so the probe finds the same M1 bar and the earlier result
  // is returned.
  clock->advance(1.0);
  EXPECT_EQ(gateway.position_management_candles("EURUSD"), first);
  EXPECT_EQ(reads() - before, 1u);  // the probe of the newest closed M1 bar only

  // A new closed M1 bar: every timeframe is read again.
  clock->advance(60.0);
  now = epoch(clock->utc_now());
  put_bars();
  before = reads();
  EXPECT_NE(gateway.position_management_candles("EURUSD"), first);
  EXPECT_EQ(reads() - before, 4u);
}

// Makes one candle per row, each a period after the one before. The close is passed twice, so
// three numbers are enough for the four prices of a bar.
std::vector<market::Candle> candles(platform::UtcTime first, std::chrono::seconds period,
                                    const std::vector<std::array<double, 3>>& rows) {  // high, low, close
  std::vector<market::Candle> result;
  for (std::size_t index = 0; index < rows.size(); ++index)
    result.emplace_back(first + period * static_cast<int>(index), rows[index][2], rows[index][0],
                        rows[index][1], rows[index][2]);
  return result;
}

// Twelve M5 bars: two blocks of five making a higher high and low, then a last bar closing at 12
// (above the five before it: a bullish break) or at 5.8 (below them: a bearish change of character).
std::vector<market::Candle> bullish_m5(platform::UtcTime first, bool breaks_up) {
  std::vector<std::array<double, 3>> rows(7, {10, 5, 7});
  rows.resize(12, {11, 6, 8});
  // Row 2 keeps its low of 5, so bars 2 to 6 still bottom below bars 7 to 11 (5.5) and the trend
  // stays bullish. Row 6 must rise to 6.5: the lowest low of the five bars before the last is then
  // 6, and a close at 5.8 falls below it. With row 6 left at 5 there would be no break.
  if (!breaks_up) rows[1] = rows[3] = rows[4] = rows[5] = rows[6] = {10, 6.5, 7};
  rows.back() = breaks_up ? std::array<double, 3>{12.5, 6, 12} : std::array<double, 3>{11.5, 5.5, 5.8};
  return candles(first, std::chrono::minutes(5), rows);
}

// The bars read the same for both sides; only the scenario's direction decides whether a signal is
// opposite. An upward break opposes a sell, a bearish change of character opposes a buy, and in
// the other two cases both flags are false.
TEST_F(GatewayTest, ManagementMarketReadsStructureAgainstTheScenario) {
  const platform::UtcTime start = clock->utc_now() - std::chrono::hours(2);
  const struct {
    const char* name;
    std::string side;
    bool breaks_up;
    bool opposite_bos;
    bool opposite_choch;
  } cases[] = {
      {"buy, bullish break", "BUY", true, false, false},
      {"sell, bullish break", "SELL", true, true, false},
      {"buy, bearish change of character", "BUY", false, false, true},
      {"sell, bearish change of character", "SELL", false, false, false},
  };
  for (const auto& item : cases) {
    management::TradeScenarioFields fields;
    fields.position_id = std::int64_t{1};
    fields.symbol = "EURUSD";
    fields.direction = item.side;
    fields.entry_price = 8.0;
    fields.initial_stop_loss = item.side == "BUY" ? 4.0 : 12.0;
    fields.entered_at = start + std::chrono::minutes(30);
    const TradeScenario scenario(fields, *clock);
    market::MarketMap market;
    market["M5"] = bullish_m5(start, item.breaks_up);
    market["M15"] =
        candles(start, std::chrono::minutes(15), std::vector<std::array<double, 3>>(11, {10, 5, 7}));
    // The M1 bars open at minutes 28, 29, 30 and 31 after the start and the entry is at minute 30,
    // so two bars remain and the first opens exactly at the entry: the limit is inclusive.
    market["M1"] = candles(start + std::chrono::minutes(28), std::chrono::minutes(1),
                           std::vector<std::array<double, 3>>(4, {9, 7, 8}));

    const management::TypedMarket enriched = MT5Gateway::_management_market(scenario, market);
    EXPECT_EQ(enriched.trend("M5"), "BULLISH") << item.name;
    EXPECT_EQ(enriched.trend("M15"), "") << item.name;  // 11 M15 bars: no reading
    // Both flags must be present even when false. The fatal assertion also stops the test before
    // the next line would read through a null pointer.
    ASSERT_NE(enriched.value({"opposite_bos_confirmed"}), nullptr);
    EXPECT_EQ(enriched.value({"opposite_bos_confirmed"})->flag, item.opposite_bos) << item.name;
    ASSERT_NE(enriched.value({"opposite_choch_confirmed"}), nullptr);
    EXPECT_EQ(enriched.value({"opposite_choch_confirmed"})->flag, item.opposite_choch) << item.name;
    // The entry timeframe keeps the bars from the entry on; the others are whole.
    EXPECT_EQ(enriched.candles("M1").size(), 2u) << item.name;
    EXPECT_EQ(enriched.candles("M5").size(), 12u) << item.name;
    EXPECT_EQ(enriched.candles("M1").front().utc_time(), scenario.entered_at());
  }
}

// ---- Journal of confirmed closes ---------------------------------------------------------------

TEST_F(ScenarioTest, ConfirmedClosesAreJournalledOnTheOpenStoreOnly) {
  // The figures follow from one position: bought at 100.0 with a stop at 98.0, the risk is 2.0, so
  // a price of 103.0 is 1.5R. The first call comes before any registration and must leave the
  // folder empty.
  terminal::Position held =
      position(700, "EURUSD", MT5Gateway::AUTO_MAGIC, terminal::POSITION_TYPE_BUY, 1.0, 100.0, 98.0);
  held.price_current = 103.0;
  held.profit = 30.0;
  gateway._journal_confirmed_position_change(held, "manual", std::nullopt);  // store never opened
  EXPECT_TRUE(std::filesystem::is_empty(folder.path()));

  gateway.register_auto_scenario(700, "EURUSD", "BUY", 100.0, 98.0, 0.0, 1.0);
  clock->advance(90.0);
  // Partial: 1.0 lot down to 0.4.
  gateway._journal_confirmed_position_change(held, "PARTIAL_CLOSE", 0.4);
  const auto partial = rows("PARTIAL_CLOSE_CONFIRMED").at(0);
  // Going from 1.0 lot to 0.4 closes 0.6 of the position, and the result is that share of the
  // floating profit: 30.0 * 0.6 = 18.0. The scenario stays open with the remaining volume.
  EXPECT_DOUBLE_EQ(partial["closed_fraction"].get<double>(), 0.6);
  EXPECT_DOUBLE_EQ(partial["result_financial"].get<double>(), 18.0);
  EXPECT_EQ(partial["remaining_volume"], 0.4);
  EXPECT_EQ(partial["result_r"], 1.5);
  EXPECT_EQ(partial["duration_seconds"], 90.0);
  EXPECT_TRUE(stored(700)->partial_close_done());
  EXPECT_EQ(stored(700)->volume(), 0.4);
  EXPECT_EQ(stored(700)->status(), "OPEN");

  // Full: the booked exit deals replace the floating profit.
  fake->add_deal(deal(1, 700, terminal::DEAL_ENTRY_OUT, MT5Gateway::AUTO_MAGIC, 0, 17.5));
  fake->add_deal(deal(2, 700, terminal::DEAL_ENTRY_OUT, MT5Gateway::AUTO_MAGIC, 0, 11.0));
  held.volume = 0.4;
  gateway._journal_confirmed_position_change(held, "profit-protection", std::nullopt);
  const auto closed = rows("POSITION_CLOSED").at(0);
  EXPECT_EQ(closed["reason"], "STRUCTURAL_TRAILING");
  // The sum of the two exit deals, 17.5 + 11.0. The held position still shows a floating profit of
  // 30.0, so this value proves that the deals take precedence.
  EXPECT_EQ(closed["result_financial"], 28.5);
  EXPECT_EQ(closed["initial_stop_avoided"], true);
  EXPECT_EQ(stored(700)->status(), "CLOSED");
  EXPECT_EQ(stored(700)->exit_reason(), "STRUCTURAL_TRAILING");
  EXPECT_EQ(stored(700)->exited_at(), clock->utc_now());
}

// The exit deal books -4.0 while the floating profit is 12.0, so the financial result tells which
// source was used. The stop flag follows the price instead: 103.0 is 1.5R and counts as avoided,
// 97.0 is -1.5R and does not, even when the close was manual.
TEST_F(ScenarioTest, ConfirmedCloseReasonsAndResults) {
  const struct {
    const char* reason;
    double price_current;
    bool history_fails;
    const char* expected_reason;
    double expected_financial;
    bool stop_avoided;
  } cases[] = {
      {"manual", 103.0, false, "MANUAL_CLOSE", -4.0, true},
      {"structure-broken", 0.0, false, "STRUCTURE_BROKEN", -4.0, true},  // no price: the entry, 0R
      {"HARD_STOP_LOSS", 97.0, false, "HARD_STOP_LOSS", -4.0, false},
      {"manual", 97.0, false, "MANUAL_CLOSE", -4.0, false},  // -1.5R
      {"manual", 103.0, true, "MANUAL_CLOSE", 12.0, true},   // history unreadable: the floating profit
  };
  std::int64_t ticket = 800;
  for (const auto& item : cases) {
    // A new ticket for each case keeps the exit deals apart, since they are looked up by position
    // and would otherwise add up.
    ++ticket;
    gateway.register_auto_scenario(ticket, "EURUSD", "BUY", 100.0, 98.0);
    fake->add_deal(deal(static_cast<std::uint64_t>(ticket), static_cast<std::uint64_t>(ticket),
                        terminal::DEAL_ENTRY_OUT, MT5Gateway::AUTO_MAGIC, 0, -4.0));
    fake->set_fault(FakeOperation::history_deals_get_for_position,
                    item.history_fails ? FakeFault::failure : FakeFault::none);
    terminal::Position held = position(static_cast<std::uint64_t>(ticket), "EURUSD", MT5Gateway::AUTO_MAGIC);
    held.price_current = item.price_current;
    held.profit = 12.0;
    gateway._journal_confirmed_position_change(held, item.reason, std::nullopt);
    // The journal grows with each case, so the last row is the current one; the ticket check that
    // follows confirms it.
    const auto closed = rows("POSITION_CLOSED").back();
    EXPECT_EQ(closed["position_id"], ticket) << item.reason;
    EXPECT_EQ(closed["reason"], item.expected_reason) << item.reason;
    EXPECT_EQ(closed["result_financial"], item.expected_financial) << item.reason;
    EXPECT_EQ(closed["initial_stop_avoided"], item.stop_avoided) << item.reason;
  }
}

}  // namespace
}  // namespace kelvoran_trading::gateway::test
