// Market orders, partial closes, stop changes and the refusals of the simulated terminal, each with
// the return code a terminal gives.
#include <cmath>

#include "simulator_fixture.hpp"

namespace kelvoran_trading::terminal::simulator {
namespace {

class TradingTest : public SimulatorTest {
 protected:
  void SetUp() override {
    start();
    // A fatal failure in SetUp() makes GoogleTest skip the test body, so no test goes on without a
    // session.
    ASSERT_TRUE(log_in());
  }

  // Places stop and target 0.0050 either side of the ask: an ask of 1.10000 gives 1.09500 and
  // 1.10500. Rounding to five decimals puts the levels back on the price grid after the
  // floating-point arithmetic, which lets tests compare them exactly.
  TradeRequest buy(double volume = 0.3) {
    auto request = market_order(SYMBOL, ORDER_TYPE_BUY, volume);
    request.sl = std::round((*request.price - 0.0050) * 1e5) / 1e5;
    request.tp = std::round((*request.price + 0.0050) * 1e5) / 1e5;
    return request;
  }

  // Closes by an opposite deal that names the position's ticket. The type is always a sell, so
  // this fits buy positions only. Nothing but the ticket is taken from the position, so an older
  // copy of it works too.
  TradeRequest close_request(const Position& position, double volume) {
    auto request = market_order(SYMBOL, ORDER_TYPE_SELL, volume);
    request.position = position.ticket;
    request.comment = "Kelvoran manual close";
    return request;
  }

  // Uses EXPECT because the ASSERT macros need a function returning void. A failed check therefore
  // does not stop the call, and front() relies on at least one position being listed.
  Position only_position() {
    const auto positions = terminal->positions_get(PositionFilter::all());
    EXPECT_EQ(positions->size(), 1u);
    return positions->front();
  }
};

TEST_F(TradingTest, AMarketBuyFillsAtTheAskAndRecordsOrderDealAndPosition) {
  const auto tick = terminal->symbol_info_tick(SYMBOL);
  const auto request = buy();
  const auto result = terminal->order_send(request);
  ASSERT_EQ(result->retcode, TRADE_RETCODE_DONE);
  EXPECT_EQ(result->comment, std::string("Request executed"));
  EXPECT_EQ(result->price, tick->ask);

  const Position position = only_position();
  // One number serves as order, position ticket and identifier, which is why the history lookups
  // below can use the position's ticket.
  EXPECT_EQ(position.ticket, *result->order);
  EXPECT_EQ(position.identifier, position.ticket);
  EXPECT_EQ(position.type, POSITION_TYPE_BUY);
  EXPECT_EQ(position.magic, 750025);
  EXPECT_EQ(position.price_open, tick->ask);
  EXPECT_EQ(position.price_current, tick->bid);
  EXPECT_EQ(position.sl, request.sl);
  EXPECT_EQ(position.tp, request.tp);
  // Position times are whole seconds, so the clock's fraction is cut off before comparing:
  // 12:00:00.900 counts as 12:00:00.
  EXPECT_EQ(position.time, std::chrono::floor<std::chrono::seconds>(clock->utc_now()).time_since_epoch().count());
  // Bought at the ask, valued at the bid: the spread is the first loss.
  EXPECT_LT(*position.profit, 0.0);

  const auto deals = terminal->history_deals_get_for_position(position.ticket);
  ASSERT_EQ(deals->size(), 1u);
  EXPECT_EQ(deals->front().entry, DEAL_ENTRY_IN);
  EXPECT_EQ(deals->front().ticket, *result->deal);
  EXPECT_EQ(deals->front().order, position.ticket);
  const auto orders = terminal->history_orders_get(position.ticket);
  ASSERT_EQ(orders->size(), 1u);
  EXPECT_EQ(orders->front().sl, request.sl);

  const auto account = terminal->account_info();
  // 0.3 lot x 100000 x price / 500.
  EXPECT_NEAR(*account->margin, 0.3 * 100000 * tick->ask.value() / 500, 0.01);
  // Holds with this one position open: equity is the balance plus its floating profit.
  EXPECT_NEAR(*account->equity, *account->balance + *position.profit, 1e-9);
  // The level is a percentage: an equity of 9990 over a margin of 66 gives about 15136.
  EXPECT_NEAR(*account->margin_level, *account->equity / *account->margin * 100.0, 1e-9);
}

TEST_F(TradingTest, APartialCloseKeepsTheTicketAndAFullCloseEndsThePosition) {
  open(buy(0.3));
  clock->advance(90);
  const Position before = only_position();
  const auto partial = terminal->order_send(close_request(before, 0.1));
  ASSERT_EQ(partial->retcode, TRADE_RETCODE_DONE);

  const Position after = only_position();
  EXPECT_EQ(after.ticket, before.ticket);
  // Compared with a tolerance because 0.3 minus 0.1 is not exactly 0.2 in binary floating point.
  EXPECT_NEAR(*after.volume, 0.2, 1e-9);
  EXPECT_EQ(after.sl, before.sl);

  clock->advance(30);
  ASSERT_EQ(terminal->order_send(close_request(after, 0.2))->retcode, TRADE_RETCODE_DONE);
  EXPECT_TRUE(terminal->positions_get(PositionFilter::all())->empty());

  const auto deals = terminal->history_deals_get_for_position(before.ticket);
  // One deal for the opening and one for each of the two closes.
  ASSERT_EQ(deals->size(), 3u);
  double result = 0.0;
  // The opening deal is included in the sum, because its costs move the balance as well as those
  // of the closes.
  for (const auto& deal : *deals) result += *deal.profit + *deal.commission + *deal.swap + *deal.fee;
  EXPECT_EQ(deals->at(1).entry, DEAL_ENTRY_OUT);
  EXPECT_NEAR(*deals->at(1).volume, 0.1, 1e-9);
  EXPECT_EQ(deals->at(2).entry, DEAL_ENTRY_OUT);
  EXPECT_EQ(deals->at(1).comment, std::string("Kelvoran manual close"));
  EXPECT_NEAR(*terminal->account_info()->balance, 10000.0 + result, 1e-6);
  // With nothing left open there is no floating profit, so equity falls back to the balance.
  EXPECT_NEAR(*terminal->account_info()->equity, *terminal->account_info()->balance, 1e-9);
}

TEST_F(TradingTest, StopsAndTargetsCanBeMovedButNotOntoTheWrongSide) {
  const std::uint64_t ticket = open(buy());
  const Position position = only_position();
  TradeRequest change;
  change.action = TRADE_ACTION_SLTP;
  change.symbol = SYMBOL;
  change.position = ticket;
  change.sl = position.sl;
  change.tp = position.tp;
  // Sending both present levels back is answered with its own code, neither as a success nor as
  // invalid stops.
  EXPECT_EQ(terminal->order_send(change)->retcode, TRADE_RETCODE_NO_CHANGES);

  // The new stop is 200 points under the bid, well outside the stops level, and rounded so that
  // the position can return exactly the same number.
  change.sl = std::round((*position.price_current - 0.0020) * 1e5) / 1e5;
  ASSERT_EQ(terminal->order_send(change)->retcode, TRADE_RETCODE_DONE);
  EXPECT_EQ(only_position().sl, change.sl);

  change.sl = *position.price_current + 0.0010;  // above the bid of a buy
  EXPECT_EQ(terminal->order_send(change)->retcode, TRADE_RETCODE_INVALID_STOPS);
  change.sl = *position.price_current - 0.00005;  // inside the stops level of 10 points
  EXPECT_EQ(terminal->order_send(change)->retcode, TRADE_RETCODE_INVALID_STOPS);
}

TEST_F(TradingTest, ChecksAnswerZeroAndTheMarginAfterwardsWithoutTrading) {
  const auto check = terminal->order_check(buy());
  ASSERT_TRUE(check.has_value());
  // A passing check answers 0, unlike order_send, which answers TRADE_RETCODE_DONE.
  EXPECT_EQ(check->retcode, 0);
  EXPECT_EQ(check->comment, std::string("Done"));
  EXPECT_GT(*check->margin, 0.0);
  EXPECT_NEAR(*check->margin_free, *check->equity - *check->margin, 1e-9);
  EXPECT_TRUE(terminal->positions_get(PositionFilter::all())->empty());
}

// Each refusal in the order a terminal checks: the first failing rule gives the code.
TEST_F(TradingTest, RefusalsAnswerTheTerminalsCodes) {
  // The close cases need a real position to refer to; the lambdas capture its ticket by value.
  const std::uint64_t ticket = open(buy());
  const Position position = only_position();
  struct Case {
    const char* label;
    std::function<void(TradeRequest&)> change;
    int retcode;
  };
  // Rows change a valid 0.3 lot buy just enough to break one rule. A missing volume is an invalid
  // request, while a volume of zero is an invalid volume. The free margin case uses 100 lots
  // because that still passes the volume limit: at a price of 1.1 it needs 100 x 100000 x 1.1 /
  // 500 = 22000 USD, more than the 10000 in the account.
  const Case cases[] = {
      {"unknown action", [](TradeRequest& r) { r.action = 99; }, TRADE_RETCODE_INVALID},
      {"unknown symbol", [](TradeRequest& r) { r.symbol = "NOPE"; }, TRADE_RETCODE_INVALID},
      {"pending type", [](TradeRequest& r) { r.type = 2; }, TRADE_RETCODE_INVALID},
      {"no volume", [](TradeRequest& r) { r.volume.reset(); }, TRADE_RETCODE_INVALID},
      {"volume off the grid", [](TradeRequest& r) { r.volume = 0.015; }, TRADE_RETCODE_INVALID_VOLUME},
      {"volume below minimum", [](TradeRequest& r) { r.volume = 0.0; }, TRADE_RETCODE_INVALID_VOLUME},
      {"volume above maximum", [](TradeRequest& r) { r.volume = 101.0; }, TRADE_RETCODE_INVALID_VOLUME},
      {"filling not offered", [](TradeRequest& r) { r.type_filling = ORDER_FILLING_IOC; },
       TRADE_RETCODE_INVALID_FILL},
      {"negative price", [](TradeRequest& r) { r.price = -1.0; }, TRADE_RETCODE_INVALID_PRICE},
      {"stop above the bid", [](TradeRequest& r) { r.sl = *r.price + 0.01; }, TRADE_RETCODE_INVALID_STOPS},
      {"target below the bid", [](TradeRequest& r) { r.tp = *r.price - 0.01; }, TRADE_RETCODE_INVALID_STOPS},
      // The ask is 8 to 14 points above the bid: this stop is 2 to 8 points under the bid.
      {"stop inside the stops level", [](TradeRequest& r) { r.sl = *r.price - 0.00016; },
       TRADE_RETCODE_INVALID_STOPS},
      {"free margin short", [](TradeRequest& r) { r.volume = 100.0; }, TRADE_RETCODE_NO_MONEY},
      {"close of an unknown position", [](TradeRequest& r) { r.position = 999999; r.type = ORDER_TYPE_SELL; },
       TRADE_RETCODE_POSITION_CLOSED},
      {"close larger than the position", [ticket](TradeRequest& r) {
         // The levels from buy() lie on the wrong side for a sell, so they are cleared and the
         // volume, 0.5 against 0.3 open, remains as the reason to refuse.
         r.position = ticket; r.type = ORDER_TYPE_SELL; r.volume = 0.5; r.sl.reset(); r.tp.reset(); },
       TRADE_RETCODE_INVALID_VOLUME},
      {"close on the same side", [ticket](TradeRequest& r) { r.position = ticket; }, TRADE_RETCODE_INVALID},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.label);
    // Built anew for each case so that changes do not pile up from one row to the next.
    TradeRequest request = buy();
    item.change(request);
    // The check and the real order have to agree on the code; a rule applied in only one of them
    // shows up here.
    EXPECT_EQ(terminal->order_check(request)->retcode, item.retcode);
    const auto sent = terminal->order_send(request);
    EXPECT_EQ(sent->retcode, item.retcode);
    EXPECT_EQ(sent->order, 0u);
  }
  EXPECT_EQ(terminal->positions_get(PositionFilter::all())->size(), 1u);
  // The close cases name the open position, so its volume is compared too: a refused close must
  // not have reduced it.
  EXPECT_EQ(only_position().volume, position.volume);
}

TEST_F(TradingTest, SwitchedOffTradingIsRefusedBeforeAnythingElse) {
  TradeRequest malformed = buy();
  // This volume alone would be answered with an invalid volume, so getting the switch's code
  // instead shows that the switches are looked at first.
  malformed.volume = 0.015;
  broker->set_terminal_trade_allowed(false);
  EXPECT_EQ(terminal->order_send(malformed)->retcode, TRADE_RETCODE_CLIENT_DISABLES_AT);
  // Each switch is turned back on before the next goes off, so every answer comes from a single
  // switch. The two terminal switches share one code and the two account switches another.
  broker->set_terminal_trade_allowed(true);
  broker->set_tradeapi_disabled(true);
  EXPECT_EQ(terminal->order_send(buy())->retcode, TRADE_RETCODE_CLIENT_DISABLES_AT);
  broker->set_tradeapi_disabled(false);
  broker->set_account_trade_expert(false);
  EXPECT_EQ(terminal->order_send(malformed)->retcode, TRADE_RETCODE_TRADE_DISABLED);
  broker->set_account_trade_expert(true);
  broker->set_account_trade_allowed(false);
  EXPECT_EQ(terminal->order_check(buy())->retcode, TRADE_RETCODE_TRADE_DISABLED);
}

TEST_F(TradingTest, CurrenciesTradeOnlyOnWeekdays) {
  // Built before the clock is set to the weekend, so the request is complete and carries a weekday
  // price; only the closed market can refuse it.
  const TradeRequest request = buy();
  clock->set_utc(std::chrono::sys_days{std::chrono::January / 10 / 2026} + std::chrono::hours{12});  // Saturday
  EXPECT_EQ(terminal->order_send(request)->retcode, TRADE_RETCODE_MARKET_CLOSED);
  // The synthetic index is checked at the same Saturday noon and passes, so the closing hours
  // depend on the symbol.
  const auto synthetic = market_order("Step Index", ORDER_TYPE_BUY, 0.1);
  EXPECT_EQ(terminal->order_check(synthetic)->retcode, 0);
}

TEST_F(TradingTest, AModificationInsideTheFreezeLevelIsRefused) {
  open(buy());
  const Position position = only_position();
  TradeRequest change;
  change.action = TRADE_ACTION_SLTP;
  change.symbol = SYMBOL;
  change.position = position.ticket;
  // A target 11 points above the bid, just outside the stops level.
  change.sl = position.sl;
  change.tp = std::round((*position.price_current + 0.0011) * 1e5) / 1e5;
  ASSERT_EQ(terminal->order_send(change)->retcode, TRADE_RETCODE_DONE);
  // Wait until the bid is within 5 points of the target, then try to move the stop.
  for (int step = 0; step < 20000; ++step) {
    clock->advance(1);
    const auto open_positions = terminal->positions_get(PositionFilter::all());
    // Once the target fills there is no position left to modify, so the test is skipped, not
    // failed.
    if (open_positions->empty()) GTEST_SKIP() << "target reached before a freeze window was seen";
    const Position current = open_positions->front();
    // Accepts a distance from about 1 point to just under 5. With a target of 1.10110, a bid of
    // 1.10107 is 3 points away and qualifies; the lower limit keeps out a target that is already
    // reached.
    if (std::fabs(*current.tp - *current.price_current) < 0.00005 &&
        *current.tp - *current.price_current >= 0.00001) {
      // The stop lies 300 points under the bid, so the stops level cannot be what refuses it and
      // only the freeze remains.
      change.sl = std::round((*current.price_current - 0.0030) * 1e5) / 1e5;
      EXPECT_EQ(terminal->order_send(change)->retcode, TRADE_RETCODE_FROZEN);
      return;
    }
  }
  GTEST_SKIP() << "no freeze window in the generated prices";
}

TEST_F(TradingTest, ProfitIsComputedInTheAccountCurrency) {
  // One lot is 100000 units: 100000 x 0.0010 = 100 USD. The half-lot sell below loses on the same
  // rise, 50000 x 0.0010 = 50 USD.
  EXPECT_NEAR(*terminal->order_calc_profit(ORDER_TYPE_BUY, "EURUSD", 1.0, 1.1000, 1.1010), 100.0, 1e-6);
  EXPECT_NEAR(*terminal->order_calc_profit(ORDER_TYPE_SELL, "EURUSD", 0.5, 1.1000, 1.1010), -50.0, 1e-6);
  // USDJPY pays yen, converted through its own closing price.
  EXPECT_NEAR(*terminal->order_calc_profit(ORDER_TYPE_BUY, "USDJPY", 1.0, 150.0, 151.0),
              100000.0 / 151.0, 1e-6);
  // An unknown symbol gives no value at all, which callers can tell from a profit of zero.
  EXPECT_FALSE(terminal->order_calc_profit(ORDER_TYPE_BUY, "NOPE", 1.0, 1.0, 2.0).has_value());
  EXPECT_TRUE(terminal->supports_order_calc_profit());
  EXPECT_TRUE(terminal->supports_history_orders());
}

TEST_F(TradingTest, DealsAreFoundByTimeRange) {
  const auto start_time = clock->utc_now();
  open(buy());
  clock->advance(3600);
  open(buy(0.1));
  const auto all = terminal->history_deals_get(start_time, clock->utc_now());
  EXPECT_EQ(all->size(), 2u);
  const auto later = terminal->history_deals_get(start_time + std::chrono::minutes{30}, clock->utc_now());
  EXPECT_EQ(later->size(), 1u);
  const auto earlier = terminal->history_deals_get(start_time, start_time + std::chrono::minutes{30});
  EXPECT_EQ(earlier->size(), 1u);

  // A clock set back makes a deal older than the ones before it: ranges still find every deal.
  clock->set_utc(start_time + std::chrono::minutes{20});
  open(buy(0.2));
  const auto minutes = [&](int count) { return start_time + std::chrono::minutes{count}; };
  EXPECT_EQ(terminal->history_deals_get(minutes(10), minutes(30))->size(), 1u);
  EXPECT_EQ(terminal->history_deals_get(start_time, minutes(120))->size(), 3u);
}

TEST_F(TradingTest, ANewPositionStaysOutOfViewForTheExecutionDelay) {
  // Replaces the broker from SetUp() on the same folder; the account is kept, but the session is
  // not, hence the second login.
  start({{"execution_delay_ms", 1500}});
  ASSERT_TRUE(log_in());
  open(buy());
  EXPECT_TRUE(terminal->positions_get(PositionFilter::all())->empty());
  clock->advance(1.0);
  EXPECT_TRUE(terminal->positions_get(PositionFilter::all())->empty());
  // Brings the total to exactly 1500 ms, at which point the position is already listed.
  clock->advance(0.5);
  EXPECT_EQ(terminal->positions_get(PositionFilter::all())->size(), 1u);
}

// The books change at once (deals, balance, a second close refused); only the list lags.
TEST_F(TradingTest, AClosedOrReducedPositionStaysListedAsItWasForTheExecutionDelay) {
  start({{"execution_delay_ms", 1500}});
  ASSERT_TRUE(log_in());
  const auto ticket = open(buy(0.3));
  clock->advance(1.5);
  const Position opened = only_position();
  // A lambda and not a stored value, because the list has to be asked again after each move of the
  // clock.
  const auto listed_volume = [&] { return only_position().volume; };

  ASSERT_EQ(terminal->order_send(close_request(opened, 0.1))->retcode, TRADE_RETCODE_DONE);
  EXPECT_EQ(terminal->history_deals_get_for_position(ticket)->size(), 2u);
  // Exact equality works here because the list still returns the volume as it was before the
  // close; the reduced volume further down is the result of a subtraction and needs a tolerance.
  EXPECT_EQ(listed_volume(), 0.3);
  clock->advance(1.0);
  EXPECT_EQ(listed_volume(), 0.3);
  clock->advance(0.5);
  EXPECT_NEAR(*listed_volume(), 0.2, 1e-9);

  ASSERT_EQ(terminal->order_send(close_request(opened, 0.2))->retcode, TRADE_RETCODE_DONE);
  // The margin is released at once although the list goes on showing 0.2 lot.
  EXPECT_NEAR(*terminal->account_info()->margin, 0.0, 1e-9);
  EXPECT_NEAR(*listed_volume(), 0.2, 1e-9);
  EXPECT_EQ(terminal->positions_get(PositionFilter::of_ticket(ticket))->size(), 1u);
  // The refusal follows the books and not the list, which still shows the position at this moment.
  EXPECT_EQ(terminal->order_send(close_request(opened, 0.2))->retcode, TRADE_RETCODE_POSITION_CLOSED);
  // The delay counts again from the second close: still listed after 1.4 s, gone at 1.5 s.
  clock->advance(1.4);
  EXPECT_EQ(terminal->positions_get(PositionFilter::all())->size(), 1u);
  clock->advance(0.1);
  EXPECT_TRUE(terminal->positions_get(PositionFilter::all())->empty());
}

TEST_F(TradingTest, CommissionIsChargedPerLotOnEveryDeal) {
  start({{"commission_per_lot", 7.0}, {"starting_balance", 2500.0}});
  // The account from SetUp() is already stored with its 10000, and a starting balance is given on
  // a first login, so a new number is needed to see the 2500.
  ASSERT_TRUE(log_in(DEMO_LOGIN + 1));
  EXPECT_EQ(terminal->account_info()->balance, 2500.0);
  open(buy(0.3));
  const auto deals = terminal->history_deals_get_for_position(only_position().ticket);
  // 0.3 lot x 7.0 = 2.1, negative because it is a cost. It leaves the balance on opening: 2500 -
  // 2.1 = 2497.9.
  EXPECT_NEAR(*deals->front().commission, -2.1, 1e-9);
  EXPECT_NEAR(*terminal->account_info()->balance, 2497.9, 1e-9);
}

}  // namespace
}  // namespace kelvoran_trading::terminal::simulator
