// The simulator in memory only, as the backtest runs it: no file anywhere, only the listed symbols,
// the same answers from two brokers built alike, nothing shared between two brokers, and stops that
// trigger on the price stream as in the file mode.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "platform/format.hpp"
#include "simulator_fixture.hpp"

namespace kelvoran_trading::terminal::simulator {
namespace {

using namespace std::chrono_literals;

constexpr std::uint64_t SEED = 77001;
const std::vector<std::string> LISTED = {"Volatility 75 Index", "EURJPY", "Boom 500 Index"};

// Three days before the manual clock's start (Monday 2026-01-05 12:00 UTC).
platform::UtcTime backtest_origin() {
  return platform::UtcTime{std::chrono::sys_days{std::chrono::year{2026} / 1 / 2}};
}

MemoryOnlySetup setup_of(std::uint64_t seed = SEED) {
  MemoryOnlySetup setup;
  setup.settings.seed = seed;
  setup.settings.starting_balance = 2000.0;
  setup.settings.commission_per_lot = 3.0;
  setup.origin = backtest_origin();
  setup.symbols = LISTED;
  return setup;
}

// One memory-only broker, its own clock and a terminal logged in to a demo account.
struct MemorySimulator {
  explicit MemorySimulator(MemoryOnlySetup setup = setup_of())
      : broker(std::make_shared<SimulatedBroker>(std::move(setup), clock)), terminal(broker) {
    InitializeRequest request;
    request.login = DEMO_LOGIN;
    request.password = DEMO_PASSWORD;
    request.server = DEMO_SERVER;
    EXPECT_TRUE(terminal.initialize(request)) << terminal.last_error().description;
  }

  // A market buy whose stop lies `stop_fraction` of the price under the bid.
  TradeRequest buy(const std::string& symbol, double volume, double stop_fraction) {
    const auto tick = terminal.symbol_info_tick(symbol);
    const double scale = std::pow(10.0, *terminal.symbol_info(symbol)->digits);
    TradeRequest request;
    request.action = TRADE_ACTION_DEAL;
    request.symbol = symbol;
    request.volume = volume;
    request.type = ORDER_TYPE_BUY;
    request.price = *tick->ask;
    request.sl = std::round(*tick->bid * (1.0 - stop_fraction) * scale) / scale;
    request.deviation = 30;
    request.magic = 750025;
    request.type_time = ORDER_TIME_GTC;
    request.type_filling = ORDER_FILLING_FOK;
    return request;
  }

  std::shared_ptr<testing::ManualClock> clock = std::make_shared<testing::ManualClock>();
  std::shared_ptr<SimulatedBroker> broker;
  SimulatedTerminal terminal;
};

// Everything a view shows that must agree between two brokers, as one list of numbers.
std::vector<double> fingerprint(SimulatedTerminal& terminal) {
  std::vector<double> values;
  for (const auto& symbol : LISTED) {
    const auto tick = terminal.symbol_info_tick(symbol);
    values.insert(values.end(), {static_cast<double>(*tick->time_msc), *tick->bid, *tick->ask});
    const auto bars = terminal.copy_rates_from_pos(symbol, TIMEFRAME_M1, 0, 30);
    for (const auto& bar : *bars) {
      values.insert(values.end(), {static_cast<double>(*bar.time), *bar.open, *bar.high, *bar.low, *bar.close,
                                   static_cast<double>(*bar.tick_volume)});
    }
  }
  const auto deals = terminal.history_deals_get(backtest_origin(), platform::UtcTime::max());
  for (const auto& deal : *deals) {
    values.insert(values.end(), {static_cast<double>(deal.ticket), static_cast<double>(*deal.time_msc),
                                 *deal.price, *deal.profit, *deal.commission});
  }
  values.push_back(*terminal.account_info()->equity);
  return values;
}

std::vector<std::filesystem::path> files_under(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    found.push_back(entry.path());
  return found;
}

// Every place a fallback could write to (the working folder, the configuration and data folders)
// is a fresh folder that must stay empty through a whole trading session.
TEST(MemoryOnlySimulatorTest, ATradingSessionWritesNoFile) {
  testing::TemporaryFolder sandbox;
  testing::EnvironmentOverride home("HOME", sandbox.path().c_str());
  testing::EnvironmentOverride appdata("APPDATA", sandbox.path().c_str());
  testing::EnvironmentOverride local_appdata("LOCALAPPDATA", sandbox.path().c_str());
  const auto previous_folder = std::filesystem::current_path();
  std::filesystem::current_path(sandbox.path());
  {
    MemorySimulator simulator;
    const auto request = simulator.buy("Volatility 75 Index", 0.01, 0.05);
    const auto sent = simulator.terminal.order_send(request);
    ASSERT_EQ(sent->retcode, TRADE_RETCODE_DONE);
    simulator.clock->advance(600.0);
    ASSERT_TRUE(simulator.terminal.positions_get({}).has_value());
    EXPECT_TRUE(simulator.terminal.set_switch(SimulatorSwitch::account_trade_expert, false));
    const auto closed = simulator.terminal.close_as_user(*sent->order, std::nullopt);
    EXPECT_EQ(closed->retcode, TRADE_RETCODE_DONE);
  }
  std::filesystem::current_path(previous_folder);
  EXPECT_EQ(files_under(sandbox.path()), std::vector<std::filesystem::path>{});
}

TEST(MemoryOnlySimulatorTest, OnlyTheListedSymbolsExist) {
  MemorySimulator simulator;
  auto& terminal = simulator.terminal;
  std::vector<std::string> listed;
  const auto entries = terminal.symbols_get();
  for (const auto& entry : *entries) listed.push_back(entry.name);
  // In the terminal's order, whatever the filter's.
  EXPECT_EQ(listed, (std::vector<std::string>{"Volatility 75 Index", "Boom 500 Index", "EURJPY"}));

  for (const std::string name : {"EURUSD", "USDJPY", "Volatility 10 Index", "Unknown"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(terminal.symbol_info(name).has_value());
    EXPECT_FALSE(terminal.symbol_info_tick(name).has_value());
    EXPECT_FALSE(terminal.copy_rates_from_pos(name, TIMEFRAME_M1, 0, 10).has_value());
    EXPECT_FALSE(terminal.symbol_select(name, SymbolVisibility::shown));
    auto request = simulator.buy("EURJPY", 0.1, 0.005);
    request.symbol = name;
    EXPECT_EQ(terminal.order_send(request)->retcode, TRADE_RETCODE_INVALID);
  }
  // A yen profit still converts through USDJPY, which is not listed.
  const auto eurjpy = terminal.symbol_info("EURJPY");
  ASSERT_TRUE(eurjpy->trade_tick_value.has_value());
  EXPECT_GT(*eurjpy->trade_tick_value, 0.0);
  const auto profit = terminal.order_calc_profit(ORDER_TYPE_BUY, "EURJPY", 1.0, 160.0, 161.0);
  SimulatedMarket whole_catalogue(SEED, backtest_origin());
  const auto usdjpy = whole_catalogue.last_tick("USDJPY", simulator.clock->utc_now());
  ASSERT_TRUE(profit.has_value());
  EXPECT_DOUBLE_EQ(*profit, 100000.0 / usdjpy->bid);

  auto with_unknown = setup_of();
  with_unknown.symbols->push_back("Volatility 75");
  EXPECT_THROW(SimulatedBroker(std::move(with_unknown), simulator.clock), std::invalid_argument);

  const auto names = SimulatedBroker::catalogue_names();
  EXPECT_EQ(names.size(), 35u);
  for (const auto& name : LISTED) EXPECT_NE(std::find(names.begin(), names.end(), name), names.end());
}

TEST(MemoryOnlySimulatorTest, TwoBrokersBuiltAlikeAnswerAlikeAndShareNothing) {
  MemorySimulator first;
  MemorySimulator second;
  auto different_seed = setup_of(SEED + 1);
  different_seed.symbols.reset();
  MemorySimulator other(std::move(different_seed));

  const auto order = first.buy("Boom 500 Index", 0.2, 0.005);
  EXPECT_EQ(first.terminal.order_send(order)->retcode, TRADE_RETCODE_DONE);
  EXPECT_EQ(second.terminal.order_send(order)->retcode, TRADE_RETCODE_DONE);
  // Asked at different moments and in a different order, they still agree.
  for (int step = 0; step < 40; ++step) {
    first.clock->advance(97.0);
    if (step % 3 == 0) fingerprint(second.terminal);
    second.clock->advance(97.0);
    ASSERT_EQ(fingerprint(first.terminal), fingerprint(second.terminal)) << "step " << step;
  }
  EXPECT_EQ(first.terminal.history_deals_get(backtest_origin(), platform::UtcTime::max())->size(),
            second.terminal.history_deals_get(backtest_origin(), platform::UtcTime::max())->size());

  // The third broker has its own market, books and sessions.
  other.clock->set_utc(first.clock->utc_now());
  EXPECT_NE(other.terminal.symbol_info_tick("Boom 500 Index")->bid,
            first.terminal.symbol_info_tick("Boom 500 Index")->bid);
  EXPECT_EQ(other.terminal.symbols_get()->size(), SimulatedBroker::catalogue_names().size());
  EXPECT_TRUE(other.terminal.positions_get({})->empty());
  EXPECT_EQ(other.terminal.account_info()->balance, 2000.0);
  // Another password opens the same login afresh: the first broker's account is not there.
  InitializeRequest request;
  request.login = 9990001;
  request.password = "autre";
  request.server = DEMO_SERVER;
  EXPECT_TRUE(other.terminal.initialize(request));
  request.password = "encore-autre";
  EXPECT_TRUE(first.terminal.initialize(request));
}

TEST(MemoryOnlySimulatorTest, AStopTriggersOnThePriceStream) {
  MemorySimulator simulator;
  auto& terminal = simulator.terminal;
  const std::string symbol = "Volatility 75 Index";
  const auto request = simulator.buy(symbol, 0.01, 0.002);
  const double stop = *request.sl;
  const auto sent = terminal.order_send(request);
  ASSERT_EQ(sent->retcode, TRADE_RETCODE_DONE) << sent->comment.value_or("");

  SimulatedMarket market(SEED, backtest_origin(), LISTED);
  std::optional<PriceTick> hit;
  market.for_each_tick(symbol, simulator.clock->utc_now(), simulator.clock->utc_now() + 48h,
                       [&](const PriceTick& tick) {
                         if (tick.bid <= stop) hit = tick;
                         return !hit;
                       });
  ASSERT_TRUE(hit.has_value()) << "the price never fell 0.2 % in two days";

  // Stepped by fractions of a second, as a replay steps: the stop fills exactly on its tick.
  simulator.clock->set_utc(hit->time - 500ms);
  EXPECT_EQ(terminal.positions_get({})->size(), 1u);
  simulator.clock->advance(0.25);
  EXPECT_EQ(terminal.positions_get({})->size(), 1u);
  simulator.clock->advance(0.25);
  EXPECT_TRUE(terminal.positions_get({})->empty());
  simulator.clock->advance(3600.0);
  const auto deals = terminal.history_deals_get_for_position(*sent->order);
  ASSERT_EQ(deals->size(), 2u);
  const Deal& exit = deals->back();
  EXPECT_EQ(exit.entry, DEAL_ENTRY_OUT);
  EXPECT_EQ(*exit.time_msc,
            std::chrono::floor<std::chrono::milliseconds>(hit->time).time_since_epoch().count());
  EXPECT_EQ(exit.price, hit->bid);
  EXPECT_EQ(exit.comment, "[sl " + platform::format_fixed(stop, *terminal.symbol_info(symbol)->digits) + "]");
  EXPECT_EQ(exit.commission, -0.03);
}

}  // namespace
}  // namespace kelvoran_trading::terminal::simulator
