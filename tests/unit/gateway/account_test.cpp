/*
 * Tests what the gateway reports about the account: the position snapshot, performance figures
 * over closed deals, account mode and metadata, and whether trading is permitted. Each test loads
 * account, terminal, positions or deals into the scripted terminal, then calls the gateway and
 * compares the result, often as a whole JSON string so that key order counts too. Times are taken
 * relative to the fixture's clock, so deals fall inside or outside a window of days whatever the
 * date. Many cases leave a value absent on purpose, because the fallback for missing terminal data
 * is part of what is checked.
 */
#include <nlohmann/json.hpp>

#include "gateway_fixture.hpp"
#include "platform/errors.hpp"

namespace kelvoran_trading::gateway::test {
namespace {

class AccountTest : public GatewayTest {
 protected:
  // Adds a closing deal dated one hour before the clock's now, well inside the metrics window. The
  // ticket also serves as the position identifier, so every call with a new ticket is a trade of
  // its own rather than another partial exit of the same position.
  void add_exit(std::uint64_t ticket, double profit, double commission = 0.0, double swap = 0.0,
                double fee = 0.0) {
    auto exit = deal(ticket, ticket, terminal::DEAL_ENTRY_OUT, MT5Gateway::MANUAL_MAGIC,
                     epoch(clock->utc_now()) - 3600, profit);
    exit.commission = commission;
    exit.swap = swap;
    exit.fee = fee;
    fake->add_deal(exit);
  }
};

TEST_F(AccountTest, SnapshotMapsEveryPositionAndTreatsNonBuyAsSell) {
  auto account_info = account(1000.0, 1012.5);
  account_info.margin_free = 800.0;
  fake->set_account(account_info);
  auto buy =
      position(11, "EURUSD", MT5Gateway::AUTO_MAGIC, terminal::POSITION_TYPE_BUY, 0.1, 1.1, 1.09);
  buy.price_current = 1.2;
  buy.tp = 1.3;
  buy.profit = 12.5;
  // Type 7 is neither of MT5's two position types, which shows that the side comes from a test for
  // BUY with everything else reported as SELL.
  auto other = position(12, "XAUUSD", MT5Gateway::MANUAL_MAGIC, 7, 0.2, 2000.0, 0.0);
  // A stop that is absent must come out as 0.0 in the view, unlike absent digits, which stay
  // empty.
  other.sl.reset();
  fake->set_positions({buy, other});
  auto eurusd = symbol("EURUSD", 0.00001);
  eurusd.digits = 5;
  fake->set_symbol_info(eurusd);  // XAUUSD's information stays unanswered

  const LiveSnapshot snapshot = gateway.snapshot();

  EXPECT_EQ(snapshot.balance, 1000.0);
  EXPECT_EQ(snapshot.equity, 1012.5);
  EXPECT_EQ(snapshot.margin_free, 800.0);
  ASSERT_EQ(snapshot.positions.size(), 2u);
  EXPECT_EQ(snapshot.positions[0],
            (PositionView{11, "EURUSD", "BUY", 0.1, 1.1, 1.2, 1.09, 1.3, 12.5, 5}));
  EXPECT_EQ(snapshot.positions[1].side, "SELL");
  EXPECT_EQ(snapshot.positions[1].stop_loss, 0.0);
  EXPECT_EQ(snapshot.positions[1].digits, std::nullopt);

  // An ordered_json keeps insertion order, so the string comparison pins the order of the keys as
  // well as their values.
  nlohmann::ordered_json json = snapshot.positions[0];
  EXPECT_EQ(json.dump(),
            R"({"ticket":11,"symbol":"EURUSD","side":"BUY","volume":0.1,"entry":1.1,"current":1.2,)"
            R"("stop_loss":1.09,"take_profit":1.3,"profit":12.5,"digits":5})");
  // Unknown digits are written as an explicit null; the key is not dropped.
  EXPECT_TRUE(nlohmann::ordered_json(snapshot.positions[1])["digits"].is_null());

  // The digits read once stay known; the unanswered ones are asked again.
  const int asked = fake->calls(FakeOperation::symbol_info);
  EXPECT_EQ(gateway.snapshot().positions[0].digits, 5);
  // Two positions but a single new query: EURUSD is served from what the first snapshot learned,
  // and only XAUUSD is asked for again. Keeping the failed answer as well would leave its digits
  // empty for good.
  EXPECT_EQ(fake->calls(FakeOperation::symbol_info), asked + 1);
}

// A missing account is an error here, not a snapshot of zeros that could pass for an empty
// account.
TEST_F(AccountTest, SnapshotWithoutAccountFails) {
  fake->set_account(std::nullopt);
  try {
    gateway.snapshot();
    // Reached only if no exception was thrown; without it the test would pass silently.
    FAIL();
  } catch (const platform::ValidationError& error) {
    EXPECT_STREQ(error.what(), "Compte MT5 deconnecte");
  }
}

// With no trades the win rate and the profit factor would both divide by zero, so the expected
// text requires plain 0.0 for each figure.
TEST_F(AccountTest, MetricsWithoutClosedTradesAreZero) {
  fake->set_account(account(1000.0, 1000.0));
  const auto metrics = gateway.performance_metrics();
  EXPECT_EQ(
      metrics.dump(),
      R"({"net_profit":0.0,"win_rate":0.0,"profit_factor":0.0,"drawdown":0.0,"roi":0.0,"trades":0.0})");
}

TEST_F(AccountTest, MetricsSummariseClosedTrades) {
  fake->set_account(account(1100.0, 1100.0));
  add_exit(1, 50.0, -1.0, -1.0, -100.0);  // the fee is not part of these results
  add_exit(2, -30.0);
  add_exit(3, 90.0, 0.0, 0.0);
  // The next three deals of 500 must all be left out, each for one reason: an entry, an exit by an
  // opposite position, and an exit 31 days old against a window of 30. Counting any of them would
  // change both the net profit and the trade count.
  auto entry = deal(4, 4, terminal::DEAL_ENTRY_IN, 0, epoch(clock->utc_now()) - 60, 500.0);
  fake->add_deal(entry);
  auto out_by = deal(5, 5, terminal::DEAL_ENTRY_OUT_BY, 0, epoch(clock->utc_now()) - 60, 500.0);
  fake->add_deal(out_by);
  auto old = deal(6, 6, terminal::DEAL_ENTRY_OUT, 0, epoch(clock->utc_now()) - 31 * 86400, 500.0);
  fake->add_deal(old);

  const auto metrics = gateway.performance_metrics(30);

  // Results 48, -30, 90: net 108, peak 48 then 108, drawdown 30, base 1100 - 108 = 992.
  EXPECT_DOUBLE_EQ(metrics["net_profit"].get<double>(), 108.0);
  // Two wins out of three trades. The profit factor below divides the gains, 48 + 90 = 138, by the
  // single loss of 30.
  EXPECT_DOUBLE_EQ(metrics["win_rate"].get<double>(), 200.0 / 3.0);
  EXPECT_DOUBLE_EQ(metrics["profit_factor"].get<double>(), 138.0 / 30.0);
  EXPECT_DOUBLE_EQ(metrics["drawdown"].get<double>(), 30.0 / 992.0 * 100.0);
  EXPECT_DOUBLE_EQ(metrics["roi"].get<double>(), 108.0 / 992.0 * 100.0);
  EXPECT_DOUBLE_EQ(metrics["trades"].get<double>(), 3.0);
}

// With no loss to divide by, the profit factor is the gains themselves, 20 + 5 = 25, so the figure
// stays finite.
TEST_F(AccountTest, ProfitFactorWithoutLossIsTheSumOfGains) {
  fake->set_account(std::nullopt);  // base falls back to 0.01 at worst
  add_exit(1, 20.0);
  add_exit(2, 5.0);
  const auto metrics = gateway.performance_metrics();
  EXPECT_DOUBLE_EQ(metrics["profit_factor"].get<double>(), 25.0);
  EXPECT_DOUBLE_EQ(metrics["win_rate"].get<double>(), 100.0);
  // The floor on the base keeps the division defined: 25 / 0.01 * 100 gives 250000 percent.
  EXPECT_DOUBLE_EQ(metrics["roi"].get<double>(), 25.0 / 0.01 * 100.0);
}

// A trade mode outside the three known values, a missing one and a missing account all read as
// "unknown".
TEST_F(AccountTest, AccountModeFollowsTheTerminalTradeMode) {
  struct Case {
    std::optional<int> trade_mode;
    const char* expected;
  };
  const Case cases[] = {{terminal::ACCOUNT_TRADE_MODE_DEMO, "demo"},
                        {terminal::ACCOUNT_TRADE_MODE_CONTEST, "contest"},
                        {terminal::ACCOUNT_TRADE_MODE_REAL, "real"},
                        {7, "unknown"},
                        {std::nullopt, "unknown"}};
  for (const auto& test_case : cases) {
    auto info = account(1000.0, 1000.0);
    info.trade_mode = test_case.trade_mode;
    fake->set_account(info);
    EXPECT_EQ(gateway.account_mode(), test_case.expected);
    // Only the exact mode "demo" counts as a demo account; contest and unknown accounts do not, so
    // code that relaxes rules for demo accounts cannot be misled by a missing mode.
    EXPECT_EQ(gateway.is_demo_account(), std::string(test_case.expected) == "demo");
  }
  fake->set_account(std::nullopt);
  EXPECT_EQ(gateway.account_mode(), "unknown");
}

TEST_F(AccountTest, AccountMetadata) {
  fake->set_account(std::nullopt);
  // Without an account the result is an empty object, not null and not an error as in the
  // snapshot.
  EXPECT_EQ(gateway.account_metadata(), nlohmann::ordered_json::object());

  auto info = account(1000.0, 1005.0);
  // The absent margin must appear as 0.0 in the text below, with its key still present.
  info.margin.reset();
  info.trade_mode = terminal::ACCOUNT_TRADE_MODE_REAL;
  fake->set_account(info);
  fake->set_terminal(std::nullopt);
  const auto metadata = gateway.account_metadata();
  EXPECT_EQ(
      metadata.dump(),
      R"({"login":123456,"server":"Kelvoran-Demo","company":"Kelvoran","currency":"USD",)"
      R"("trade_allowed":false,"leverage":500,"balance":1000.0,"credit":0.0,"equity":1005.0,)"
      R"("margin":0.0,"margin_free":1005.0,"margin_level":0.0,"account_mode":"real","is_demo":false})");
}

// Rows fail several checks at once, and the expected message belongs to the earliest: trading API,
// terminal button, account permission, then permission for Expert Advisors. Missing values are not
// treated alike. An absent terminal permission refuses, while an absent API flag or absent account
// permissions let the check pass, as the second, third and last rows show.
TEST_F(AccountTest, ExecutionStatusReportsTheFirstFailingCheck) {
  struct Case {
    std::optional<bool> tradeapi_disabled;
    std::optional<bool> terminal_trade_allowed;
    std::optional<bool> account_trade_allowed;
    std::optional<bool> trade_expert;
    Outcome expected;
  };
  const Case cases[] = {
      {true, false, false, false, {false, "L'API de trading est desactivee dans MT5"}},
      {std::nullopt, false, false, false, {false, "Activez le bouton Algo Trading dans MT5"}},
      {false, std::nullopt, true, true, {false, "Activez le bouton Algo Trading dans MT5"}},
      {false, true, false, false, {false, "Le broker interdit le trading sur ce compte"}},
      {false,
       true,
       std::nullopt,
       false,
       {false, "Le compte interdit les ordres des Expert Advisors"}},
      {false, true, std::nullopt, std::nullopt, {true, "Execution MT5 autorisee"}},
  };
  for (const auto& test_case : cases) {
    terminal::TerminalInfo info;
    info.tradeapi_disabled = test_case.tradeapi_disabled;
    info.trade_allowed = test_case.terminal_trade_allowed;
    auto account_info = account(1000.0, 1000.0);
    account_info.trade_allowed = test_case.account_trade_allowed;
    account_info.trade_expert = test_case.trade_expert;
    fake->set_terminal(info);
    fake->set_account(account_info);
    // The message is printed on failure because it is what tells the rows apart.
    EXPECT_EQ(gateway.execution_status(), test_case.expected) << test_case.expected.message;
  }
  // The account from the last row is still set, so the missing terminal alone is enough for this
  // refusal.
  fake->set_terminal(std::nullopt);
  EXPECT_EQ(gateway.execution_status(), (Outcome{false, "Terminal ou compte MT5 indisponible"}));
}

}  // namespace
}  // namespace kelvoran_trading::gateway::test
