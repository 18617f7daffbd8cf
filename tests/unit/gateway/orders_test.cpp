// Market orders and stop changes of the MT5 gateway on the scriptable terminal.
#include <gmock/gmock.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <set>

#include "gateway_fixture.hpp"
#include "management/scenario_store.hpp"
#include "mt5_gateway_test_peer.hpp"
#include "support/temporary_folder.hpp"

namespace kelvoran_trading::gateway::test {
namespace {

using testing::FakeTerminal;
using ::testing::MatchesRegex;

// Matches the end of an automatic order's message whether its scenario was stored or not.
constexpr const char* kScenarioNote = "( - scenario non persiste \\(.+\\); hard SL actif)?";

terminal::Tick tick(double bid, double ask) {
  terminal::Tick result;
  result.bid = bid;
  result.ask = ask;
  return result;
}

// The symbol at bid 1000 / ask 1001, allowing both fill-or-kill and immediate-or-cancel.
void prepare(FakeTerminal& fake) {
  auto info = symbol(kName);
  info.filling_mode = terminal::SYMBOL_FILLING_FOK | terminal::SYMBOL_FILLING_IOC;
  fake.set_symbol_info(info);
  // A second tradable symbol lets tests show that positions and deals elsewhere are not mixed up
  // with those on the main one.
  fake.set_symbol_info(symbol("EURUSD"));
  fake.set_tick(kName, tick(1000.0, 1001.0));
}

// Adds a tradable symbol and a private scenario folder to the common fixture. The gateway belongs
// to the base class and so exists before the folder variable is set here; this works because the
// folder is looked up when scenarios are first needed, not when the gateway is built. The folder
// is declared before the override that uses its path.
class OrdersTest : public GatewayTest {
 protected:
  OrdersTest() { prepare(*fake); }

  // Scenario files, should registration be built, stay in a folder of the test.
  testing::TemporaryFolder data;
  testing::EnvironmentOverride trade_data{"KELVORAN_TRADE_DATA_DIR", data.path().c_str()};
};

// Uses no fixture: each case gets its own clock, terminal and gateway, so a fault or queued answer
// cannot reach the next one. Several cases break more than one rule at once, and the message then
// shows which check comes first.
TEST(Placement, RefusalsComeInOrderAndSendNothing) {
  struct Case {
    const char* why;
    std::function<void(FakeTerminal&)> setup;
    const char* side;
    double volume;
    double stop;
    double target;
    std::string message;
  };
  const auto no_setup = [](FakeTerminal&) {};
  // The case using this also has a zero volume and no stop, so its message shows that the
  // terminal's trading switch is checked before the parameters.
  const auto algo_off = [](FakeTerminal& fake) { fake.set_terminal(terminal_flags(false)); };
  // Three positions on the symbol count whatever their magic number; the fourth, on EURUSD, does
  // not. The selection fault would give another message, so this also shows that the limit is
  // checked before the symbol is selected.
  const auto three_open = [](FakeTerminal& fake) {
    fake.set_positions({position(1, kName, kAuto), position(2, kName, kManual), position(3, kName, 42),
                        position(4, "EURUSD", kAuto)});
    fake.set_fault(FakeOperation::symbol_select, FakeFault::absent);
  };
  const double infinity = std::numeric_limits<double>::infinity();
  // Prices are judged on the side the order would fill: a buy against the ask of 1001, a sell
  // against the bid of 1000. A level equal to that price is refused, as with the buy stop at 1001
  // and the sell target at 1000. The buy target at 1000.5 is above the bid but under the ask, so
  // it is refused too. A target of 0 means none and is allowed, whereas a stop of 0 is not.
  const Case cases[] = {
      {"algo trading off", algo_off, "BUY", 0.0, 0.0, 0.0,
       "Activez le bouton Algo Trading dans MT5 avant tout ordre"},
      {"no stop", no_setup, "BUY", 0.5, 0.0, 0.0, "Parametres d'ordre invalides"},
      {"infinite stop", no_setup, "SELL", 0.5, infinity, 0.0, "Parametres d'ordre invalides"},
      {"side", no_setup, "buy", 0.5, 990.0, 0.0, "Parametres d'ordre invalides"},
      {"volume", no_setup, "BUY", 0.0, 990.0, 0.0, "Parametres d'ordre invalides"},
      {"negative target", no_setup, "BUY", 0.5, 990.0, -1.0, "Parametres d'ordre invalides"},
      {"ceiling after the parameters", no_setup, "BUY", 10.5, 0.0, 0.0, "Parametres d'ordre invalides"},
      {"ceiling", no_setup, "BUY", 10.5, 990.0, 0.0,
       "Volume 10.5 lots refuse: plafond de securite 10 lots. Un volume superieur expose le compte "
       "a un slippage et un appel de marge disproportionnes."},
      {"three positions of any magic", three_open, "BUY", 0.5, 990.0, 0.0,
       "Limite de 3 positions simultanees atteinte sur cet actif"},
      {"positions unreadable",
       [](FakeTerminal& fake) { fake.set_fault(FakeOperation::positions_get, FakeFault::absent); }, "BUY",
       0.5, 990.0, 0.0, "Positions MT5 indisponibles"},
      {"symbol not selectable",
       [](FakeTerminal& fake) { fake.set_fault(FakeOperation::symbol_select, FakeFault::absent); }, "BUY",
       0.5, 990.0, 0.0, "Symbole introuvable dans MT5"},
      {"no tick",
       [](FakeTerminal& fake) { fake.set_fault(FakeOperation::symbol_info_tick, FakeFault::absent); }, "BUY",
       0.5, 990.0, 0.0, "Prix indisponible"},
      {"tick without ask", [](FakeTerminal& fake) { fake.set_tick(kName, tick(1000.0, 0.0)); }, "BUY", 0.5,
       990.0, 0.0, "Prix indisponible"},
      {"buy stop on the ask", no_setup, "BUY", 0.5, 1001.0, 0.0, "SL et TP incoherents avec le prix actuel"},
      {"buy target under the ask", no_setup, "BUY", 0.5, 990.0, 1000.5,
       "SL et TP incoherents avec le prix actuel"},
      {"sell stop under the bid", no_setup, "SELL", 0.5, 999.0, 0.0,
       "SL et TP incoherents avec le prix actuel"},
      {"sell target over the bid", no_setup, "SELL", 0.5, 1010.0, 1000.0,
       "SL et TP incoherents avec le prix actuel"},
      {"pre-check unanswered",
       [](FakeTerminal& fake) {
         // No answer at all is reported with the terminal's last error; an answer with a refusing
         // code is reported with its own code and comment.
         fake.set_fault(FakeOperation::order_check, FakeFault::absent);
         fake.set_last_error({terminal::RES_E_INTERNAL_FAIL_CONNECT, "No IPC connection"});
       },
       "BUY", 0.5, 990.0, 0.0, "Verification MT5 impossible: No IPC connection (code -10004)"},
      {"pre-check refused",
       [](FakeTerminal& fake) {
         terminal::CheckResult check;
         check.retcode = terminal::TRADE_RETCODE_NO_MONEY;
         check.comment = "No money";
         fake.queue_check_result(check);
       },
       "BUY", 0.5, 990.0, 0.0, "Ordre refuse au precontrole: code 10019 - No money"},
      {"pre-check without code", [](FakeTerminal& fake) { fake.queue_check_result(terminal::CheckResult{}); },
       "BUY", 0.5, 990.0, 0.0, "Ordre refuse au precontrole: code -1 - "},
  };
  for (const auto& test_case : cases) {
    SCOPED_TRACE(test_case.why);
    // The terminal and the gateway share one clock, so both agree on the time.
    const auto clock = std::make_shared<testing::ManualClock>();
    const auto fake = std::make_shared<FakeTerminal>(clock);
    prepare(*fake);
    // The case's setup runs after prepare, so it can overwrite the usual quote and symbol.
    test_case.setup(*fake);
    MT5Gateway gateway(fake, clock);
    const OrderResult refused = gateway.place_market(test_case.side, "volatility 75", test_case.volume,
                                                     test_case.stop, test_case.target);
    // The reason is copied from the result into the expected value, which limits this comparison
    // to the flag and the message. The reason has its own check below.
    EXPECT_EQ(refused, (Outcome{false, test_case.message, refused.reason}));
    EXPECT_EQ(refused.state, OrderState::refused);
    EXPECT_NE(refused.reason, RefusalReason::none);  // every refusal says why, in a code
    EXPECT_FALSE(refused.ticket.has_value());
    // Even the cases refused by the pre-check must not have reached the sending step.
    EXPECT_TRUE(fake->sent_requests().empty());
  }
}

// A missing stop is found without reading positions, symbol, price or pre-check. The trading
// switch is looked at earlier, as the order of refusals above shows.
TEST_F(OrdersTest, ParametersAreRefusedBeforeAnyTerminalCallButTheFirstTwo) {
  gateway.place_market("BUY", kName, 0.5, 0.0, 0.0);
  EXPECT_EQ(fake->calls(FakeOperation::positions_get), 0);
  EXPECT_EQ(fake->calls(FakeOperation::symbol_select), 0);
  EXPECT_EQ(fake->calls(FakeOperation::symbol_info_tick), 0);
  EXPECT_EQ(fake->calls(FakeOperation::order_check), 0);
}

TEST_F(OrdersTest, ManualBuyRequestIsCheckedThenSentOnce) {
  // The short name is resolved first; the message and the request both carry the full one.
  const OrderResult outcome = gateway.place_market("BUY", "volatility 75", 0.5, 990.0, 1020.0);
  EXPECT_EQ(outcome, (Outcome{true,
                              "BUY Volatility 75 Index 0.5 lot - ticket 100000 - code MT5 10009: "
                              "Request executed"}));
  // The order's facts, for whoever must find its position again.
  EXPECT_EQ(outcome.state, OrderState::executed);
  EXPECT_EQ(outcome.ticket, 100000u);
  // A buy fills at the ask, 1001, not at the bid of 1000.
  EXPECT_EQ(outcome.price, 1001.0);
  EXPECT_EQ(outcome.volume, 0.5);
  EXPECT_EQ(outcome.stop_loss, 990.0);
  EXPECT_EQ(outcome.take_profit, 1020.0);
  EXPECT_EQ(outcome.retcode, terminal::TRADE_RETCODE_DONE);
  EXPECT_EQ(outcome.comment, "Request executed");
  ASSERT_EQ(fake->sent_requests().size(), 1u);
  ASSERT_EQ(fake->checked_requests().size(), 1u);
  const terminal::TradeRequest request = fake->sent_requests().front();
  EXPECT_EQ(request.action, terminal::TRADE_ACTION_DEAL);
  EXPECT_EQ(request.symbol, kName);
  EXPECT_EQ(request.volume, 0.5);
  EXPECT_EQ(request.type, terminal::ORDER_TYPE_BUY);
  EXPECT_EQ(request.price, 1001.0);
  EXPECT_EQ(request.sl, 990.0);
  EXPECT_EQ(request.tp, 1020.0);
  EXPECT_EQ(request.deviation, 30);
  EXPECT_EQ(request.magic, kManual);
  EXPECT_EQ(request.comment, "Kelvoran manual trade");
  EXPECT_EQ(request.type_time, terminal::ORDER_TIME_GTC);
  // The symbol allows both modes, and immediate-or-cancel is preferred over fill-or-kill.
  EXPECT_EQ(request.type_filling, terminal::ORDER_FILLING_IOC);
  // A request that names a position acts on that position; a new order must leave it empty.
  EXPECT_FALSE(request.position.has_value());
  // The pre-check has to judge the same order that is sent, so price and magic number are compared
  // between the two.
  const terminal::TradeRequest checked = fake->checked_requests().front();
  EXPECT_EQ(checked.price, request.price);
  EXPECT_EQ(checked.magic, request.magic);
  // A manual order registers no scenario and remembers no risk.
  EXPECT_TRUE(MT5GatewayTestPeer::initial_risk(gateway).empty());
}

TEST_F(OrdersTest, AutomaticSellWithoutTargetCarriesTheAutomaticMarks) {
  const OrderResult outcome = gateway.place_market("SELL", kName, 0.25, 1010.0, 0.0, OrderOrigin::automatic);
  EXPECT_TRUE(outcome.accepted);
  EXPECT_EQ(outcome.ticket, 100000u);
  // A target of 0 becomes no value in the result and in the request; it is not passed on as a
  // price of 0.
  EXPECT_FALSE(outcome.take_profit.has_value());
  // The expression has to match the whole message. The note at its end is optional, so the test
  // holds whether or not a scenario could be stored.
  EXPECT_THAT(outcome.message,
              MatchesRegex(std::string("SELL Volatility 75 Index 0.25 lot - ticket 100000 - code "
                                       "MT5 10009: Request executed") +
                           kScenarioNote));
  const terminal::TradeRequest request = fake->sent_requests().at(0);
  EXPECT_EQ(request.type, terminal::ORDER_TYPE_SELL);
  EXPECT_EQ(request.price, 1000.0);
  EXPECT_FALSE(request.tp.has_value());
  EXPECT_EQ(request.magic, kAuto);
  EXPECT_EQ(request.comment, "Kelvoran auto trade");
  // The risk sits under the position's ticket (the order number), not under the deal number.
  EXPECT_EQ(MT5GatewayTestPeer::initial_risk(gateway), (std::map<std::uint64_t, double>{{100000, 10.0}}));
}

// By the time the scenario is stored the order has been executed, so a failure there must not turn
// the outcome into a refusal. It is added to the message, and the position keeps the stop that was
// sent with the order.
TEST_F(OrdersTest, ScenarioFailureLeavesTheOrderStandingWithItsHardStop) {
  // A folder that cannot be created under a plain file: registration cannot store anything.
  const auto blocked = data.path() / "file";
  { std::ofstream(blocked) << "x"; }
  // Replaces the fixture's folder after the gateway was built, and must come before the order,
  // which is when the folder is first needed.
  testing::EnvironmentOverride unusable("KELVORAN_TRADE_DATA_DIR", (blocked / "store").c_str());
  const Outcome outcome = gateway.place_market("BUY", kName, 0.5, 990.0, 0.0, OrderOrigin::automatic);
  EXPECT_TRUE(outcome.accepted);
  EXPECT_THAT(outcome.message, MatchesRegex(".* - scenario non persiste \\(.+\\); hard SL actif"));
  EXPECT_EQ(fake->positions().at(0).sl, 990.0);
}

// Queued position lists are handed out in the order they were queued, so they have to follow the
// gateway's reads: one for the count before the order, one for the search after it. An extra read
// in between would take the wrong answer.
TEST_F(OrdersTest, AutomaticOrderWhosePositionIsNotListedYetWaitsForReconciliation) {
  fake->queue_positions_from_books();              // the count before the order
  fake->queue_positions(std::vector<Position>{});  // the search after it
  const OrderResult outcome = gateway.place_market("BUY", kName, 0.5, 990.0, 0.0, OrderOrigin::automatic);
  EXPECT_EQ(outcome, (Outcome{true,
                              "BUY Volatility 75 Index 0.5 lot - ticket 100000 - code MT5 10009: "
                              "Request executed - scenario en attente de reconciliation"}));
  EXPECT_EQ(outcome.ticket, 100000u);  // not listed, but its entry deal names it
}

TEST_F(OrdersTest, AnAutomaticPositionGoneBeforeAnyListingKeepsItsScenarioFromTheDealHistory) {
  fake->queue_positions_from_books();              // the count before the order
  fake->queue_positions(std::vector<Position>{});  // the search after it: stopped out already
  // The deal names position 100000, which is how the gateway finds the ticket when no listing
  // shows it. It is queued before the order because the gateway looks for it during the call.
  fake->add_deal(deal(7, 100000, terminal::DEAL_ENTRY_IN, kAuto, epoch(clock->utc_now())));
  const OrderResult outcome = gateway.place_market("BUY", kName, 0.5, 990.0, 0.0, OrderOrigin::automatic);
  EXPECT_EQ(outcome.ticket, 100000u);  // named by the history
  EXPECT_EQ(outcome, (Outcome{true,
                              "BUY Volatility 75 Index 0.5 lot - ticket 100000 - code MT5 10009: "
                              "Request executed - scenario en attente de reconciliation"}));
  auto& scenarios = gateway._scenario_repository();
  // The scenario exists at once, although the message still announces a reconciliation.
  ASSERT_TRUE(scenarios.get(100000));

  // Not closed out while the order may still be listed late; closed once it is given up.
  fake->set_positions({});
  // The first reconciliation finds no position, but the order is recent and could still be listed
  // late, so the scenario stays open.
  gateway.reconcile_auto_scenarios();
  EXPECT_EQ(scenarios.get(100000)->status(), "OPEN");
  // One second past the time an unlisted order is remembered. From then on a missing position is
  // taken as gone, and the scenario is closed with that as its reason.
  clock->advance(UnlistedAutoOrders::REMEMBERED_SECONDS + 1.0);
  gateway.reconcile_auto_scenarios();
  EXPECT_EQ(scenarios.get(100000)->status(), "CLOSED");
  EXPECT_EQ(scenarios.get(100000)->exit_reason(), "POSITION_NOT_OPEN");
}

// Walks through the terminal's answers to a sent order. Placed and partly done both count as
// accepted; a requote and an answer without a code are refusals, the latter shown as -1.
TEST_F(OrdersTest, SendOutcomes) {
  struct Case {
    std::optional<int> retcode;
    std::uint64_t order;
    std::uint64_t deal;
    Outcome expected;
  };
  // The ticket reported is the order, else the deal; a refusal carries neither.
  const Case cases[] = {
      {terminal::TRADE_RETCODE_PLACED,
       76,
       77,
       {true, "BUY Volatility 75 Index 0.5 lot - ticket 76 - code MT5 10008: Sent"}},
      {terminal::TRADE_RETCODE_DONE_PARTIAL,
       0,
       77,
       {true, "BUY Volatility 75 Index 0.5 lot - ticket 77 - code MT5 10010: Sent"}},
      {terminal::TRADE_RETCODE_REQUOTE,
       0,
       0,
       {false, "BUY Volatility 75 Index 0.5 lot - code MT5 10004: Sent", RefusalReason::terminal_refused}},
      {std::nullopt,
       0,
       0,
       {false, "BUY Volatility 75 Index 0.5 lot - code MT5 -1: Sent", RefusalReason::terminal_refused}},
  };
  // The terminal then opens no positions for these sends, so the cases cannot add up to the limit
  // of three on the symbol.
  fake->set_send_effects(testing::SendEffects::none);
  for (const auto& test_case : cases) {
    // The check answer must be queued before each order, as one is used up per call.
    terminal::CheckResult check;
    check.retcode = terminal::TRADE_RETCODE_DONE;  // a pre-check answering done passes too
    fake->queue_check_result(check);
    terminal::SendResult result;
    result.retcode = test_case.retcode;
    result.comment = "Sent";
    result.order = test_case.order;
    result.deal = test_case.deal;
    fake->queue_send_result(result);
    EXPECT_EQ(gateway.place_market("BUY", kName, 0.5, 990.0, 0.0), test_case.expected);
  }
}

TEST_F(OrdersTest, FillingModeFollowsTheSymbolsAllowedModes) {
  struct Case {
    std::optional<int> allowed;
    int expected;
  };
  // Immediate-or-cancel wins when it is allowed, then fill-or-kill. Neither flag, or no
  // information on the symbol, leads to the return mode.
  const Case cases[] = {
      {terminal::SYMBOL_FILLING_FOK | terminal::SYMBOL_FILLING_IOC, terminal::ORDER_FILLING_IOC},
      {terminal::SYMBOL_FILLING_IOC, terminal::ORDER_FILLING_IOC},
      {terminal::SYMBOL_FILLING_FOK, terminal::ORDER_FILLING_FOK},
      {0, terminal::ORDER_FILLING_RETURN},
      {std::nullopt, terminal::ORDER_FILLING_RETURN},
  };
  for (const auto& test_case : cases) {
    auto info = symbol(kName);
    info.filling_mode = test_case.allowed;
    fake->set_symbol_info(info);
    EXPECT_EQ(gateway._filling_mode(kName), test_case.expected) << test_case.allowed.value_or(-1);
  }
  // A symbol the terminal does not know must give the same fallback and not an error.
  EXPECT_EQ(gateway._filling_mode("UNKNOWN"), terminal::ORDER_FILLING_RETURN);
}

// Separates a request that never left from one whose answer was lost. The first is a plain
// refusal. The second may have been executed, so the gateway looks for a new position of its own
// and never sends again, which could open a second trade. When none is found it reports the doubt
// and counts the order as pending.
TEST_F(OrdersTest, LostReplyIsSettledByTheNewPositionNeverByASecondSend) {
  // Unanswered before it went out: not sent, and not counted.
  fake->set_last_error({terminal::RES_E_FAIL, "Timeout"});
  // With a general failure as last error nothing went out, so the outcome is a refusal and no
  // pending position is counted.
  fake->fail_next(FakeOperation::order_send, FakeFault::absent);
  const OrderResult unsent = gateway.place_market("BUY", kName, 0.5, 990.0, 0.0, OrderOrigin::automatic);
  EXPECT_EQ(unsent, (Outcome{false, "Ordre non envoye: Timeout (code -1)", RefusalReason::terminal_refused}));
  EXPECT_EQ(unsent.state, OrderState::refused);
  EXPECT_EQ(gateway.auto_position_count(kName, AbsentPositions::fail), 0);

  // Written, then its reply lost.
  fake->set_last_error({terminal::REQUEST_REPLY_LOST, "reponse MT5 perdue: pas de reponse en 5000 ms"});
  fake->add_position(position(5, kName, kAuto));  // there before: never taken for the new one
  Position foreign = position(6, kName, 42);
  // The handler runs during the send, after the gateway has noted which positions exist. Position
  // 6 is therefore new, but its magic number is not the gateway's, so it cannot settle the order.
  fake->set_send_handler([&](const terminal::TradeRequest&) -> std::optional<terminal::SendResult> {
    fake->add_position(foreign);  // opened meanwhile by another program
    return std::nullopt;
  });
  const OrderResult lost = gateway.place_market("BUY", kName, 0.5, 990.0, 0.0, OrderOrigin::automatic);
  EXPECT_EQ(lost,
            (Outcome{false,
                     "Ordre peut-etre execute: reponse MT5 perdue: pas de reponse en 5000 ms (code -32012); "
                     "verifiez les positions",
                     RefusalReason::reply_lost}));
  // It may have been executed: neither refused nor executed, and its facts are the request's.
  EXPECT_EQ(lost.state, OrderState::reply_lost);
  EXPECT_FALSE(lost.ticket.has_value());
  EXPECT_EQ(lost.stop_loss, 990.0);
  // Counted as a pending automatic position on its symbol, beside the one there before.
  EXPECT_EQ(gateway.auto_position_count(kName, AbsentPositions::fail), 2);

  // This one is new and carries the automatic magic number and comment, so it is accepted as the
  // result of the lost order.
  Position ours = position(4242, kName, kAuto);
  ours.comment = "Kelvoran auto trade";
  fake->set_send_handler([&](const terminal::TradeRequest&) -> std::optional<terminal::SendResult> {
    fake->add_position(ours);
    return std::nullopt;
  });
  const Outcome outcome = gateway.place_market("BUY", kName, 0.5, 990.0, 0.0, OrderOrigin::automatic);
  EXPECT_TRUE(outcome.accepted);
  EXPECT_THAT(outcome.message,
              MatchesRegex(std::string("BUY Volatility 75 Index 0.5 lot - ticket 4242 - reponse "
                                       "MT5 perdue, position retrouvee") +
                           kScenarioNote));
  EXPECT_EQ(fake->sent_requests().size(), 3u);  // one per call
  // The risk runs from the ask of 1001 to the stop at 990, which is 11, and is kept under the
  // ticket found.
  EXPECT_EQ(MT5GatewayTestPeer::initial_risk(gateway).at(4242), 11.0);
}

// An order whose reply was lost and whose position no listing shows: the deal history names the
// position, which then gets its scenario; one closed already is closed out at once.
TEST_F(OrdersTest, ALostReplyIsSettledFromTheDealHistory) {
  // Each case scripts the deals that appear after the send, then the scenario state and the
  // pending count to expect. An empty status means that no scenario may exist.
  struct Case {
    const char* why;
    std::vector<terminal::Deal> deals;  // what the history holds after the send
    std::optional<std::string> status;  // of position 77's scenario after a reconciliation
    std::int64_t pending;               // automatic positions still counted on the symbol
  };
  const std::int64_t now = epoch(clock->utc_now());
  // Takes the deal by value and changes that copy, so one base deal can serve several cases.
  const auto on_symbol = [&](terminal::Deal value, const char* name = kName, double volume = 0.5) {
    value.symbol = name;
    value.volume = volume;
    return value;
  };
  // Deal 770 opens position 77 and deal 771 closes it; the scenario is looked up by the position's
  // number, not by a deal's.
  const terminal::Deal opened = on_symbol(deal(770, 77, terminal::DEAL_ENTRY_IN, kAuto, now));
  const terminal::Deal stopped = on_symbol(deal(771, 77, terminal::DEAL_ENTRY_OUT, kAuto, now, -5.5));
  // A position counts as closed when its exits cover the entry: 0.5 out of 0.5 closes it, while
  // 0.2 out of 0.5 leaves it open and still counted. With no deals, or only deals of another magic
  // number or symbol, nothing is proven, so there is no scenario and the order stays pending.
  const Case cases[] = {
      {"opened and stopped out before any listing", {opened, stopped}, "CLOSED", 0},
      {"opened, not listed yet", {opened}, "OPEN", 1},
      {"partly closed, not listed yet", {opened, on_symbol(stopped, kName, 0.2)}, "OPEN", 1},
      {"never executed", {}, std::nullopt, 1},
      {"only other programs' and other symbols' deals",
       {on_symbol(deal(770, 77, terminal::DEAL_ENTRY_IN, 42, now)),
        on_symbol(deal(770, 77, terminal::DEAL_ENTRY_IN, kAuto, now), "EURUSD")},
       std::nullopt,
       1},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.why);
    // A new folder and gateway for each case: all cases use position 77, and a scenario stored by
    // one would otherwise be found by the next. The variable must be set before the order that
    // makes the gateway use it.
    testing::TemporaryFolder folder;
    testing::EnvironmentOverride store_folder{"KELVORAN_TRADE_DATA_DIR", folder.path().c_str()};
    MT5Gateway fresh(fake, clock);
    fake->set_positions({});
    fake->set_deals({});
    fake->set_last_error({terminal::REQUEST_REPLY_LOST, "reponse MT5 perdue: connexion fermee"});
    fake->set_send_handler([&](const terminal::TradeRequest&) -> std::optional<terminal::SendResult> {
      // The deals are added during the send, so the reads made before the order cannot see them.
      for (const terminal::Deal& value : test.deals) fake->add_deal(value);
      return std::nullopt;
    });
    ASSERT_EQ(fresh.place_market("SELL", kName, 0.5, 1012.0, 0.0, OrderOrigin::automatic).state,
              OrderState::reply_lost);
    // The order itself ends as a lost reply; the deal history is then worked through by the
    // reconciliation.
    fresh.reconcile_auto_scenarios();

    // A separate store opened on the same folder shows that the scenario was written to disk and
    // does not just live in the gateway.
    const auto scenario = management::TradeScenarioStore(folder.path(), clock).get(77);
    ASSERT_EQ(scenario.has_value(), test.status.has_value());
    if (scenario) {
      EXPECT_EQ(scenario->status(), *test.status);
      EXPECT_EQ(scenario->direction(), "SELL");
      // The deals are given no stop here, so the value must have been kept from the order whose
      // reply was lost.
      EXPECT_EQ(scenario->initial_stop_loss(), 1012.0);
      EXPECT_EQ(fresh.drain_scenario_messages(),
                std::vector<std::string>{"AUTO SELL Volatility 75 Index: reponse MT5 perdue, position 77 "
                                         "retrouvee dans l'historique"});
    }
    // A closed position no longer counts, while an open or unproven one still takes a place on the
    // symbol.
    EXPECT_EQ(fresh.auto_position_count(kName, AbsentPositions::fail), test.pending);
  }
}

// Calls the step after a send directly, with scripted listings. It has to return the ticket of the
// position that the order opened and store the risk under it, here the distance between 1000 and
// 990.
TEST_F(OrdersTest, InitialRiskIsRememberedUnderTheOrderAndThePositionFound) {
  struct Case {
    const char* why;
    std::vector<Position> listed;  // std::nullopt when the read fails: see below
    bool read_fails;
    std::uint64_t order;
    std::uint64_t deal;
    std::set<std::uint64_t> before;
    std::uint64_t expected_ticket;
    std::map<std::uint64_t, double> expected_risk;
  };
  // Sets the opening time on a copy, which lets a case decide which position is the newest.
  const auto at = [](Position value, std::int64_t time_msc) {
    value.time_msc = time_msc;
    return value;
  };
  // In the second case 600 is newer, but 601 equals the order number and wins. In the third there
  // is no order number, so the newest automatic position, 602, is taken and the manual 603 is
  // passed over. In the fourth 500 was open before the order, so it is not taken and nothing is
  // stored. In the last the listing fails: no ticket can be returned, yet the risk is kept under
  // order 500.
  const Case cases[] = {
      {"the order's position", {position(500, kName, kAuto)}, false, 500, 900, {}, 500, {{500, 10.0}}},
      {"a match wins over a newer fresh one",
       {at(position(600, kName, kAuto), 9), at(position(601, kName, kAuto), 3)},
       false,
       601,
       900,
       {},
       601,
       {{601, 10.0}}},
      {"no order number: the newest fresh position",
       {at(position(600, kName, kAuto), 5), at(position(602, kName, kAuto), 9),
        position(603, kName, kManual)},
       false,
       0,
       900,
       {},
       602,
       {{602, 10.0}}},
      {"positions there before are not new", {position(500, kName, kAuto)}, false, 500, 0, {500}, 0, {}},
      {"unreadable positions keep the order number", {}, true, 500, 900, {}, 0, {{500, 10.0}}},
  };
  for (const auto& test_case : cases) {
    SCOPED_TRACE(test_case.why);
    // A new gateway for each case, since remembered risks would pile up and spoil the comparison
    // of the whole map.
    MT5Gateway fresh_gateway(fake, clock);
    if (test_case.read_fails) {
      // No value means that the read failed, which differs from an empty list, a successful read
      // that found no positions.
      fake->queue_positions(std::nullopt);
    } else {
      fake->queue_positions(test_case.listed);
    }
    terminal::SendResult result;
    result.order = test_case.order;
    result.deal = test_case.deal;
    EXPECT_EQ(fresh_gateway._remember_auto_risk_after_order(kName, 1000.0, 990.0, result, test_case.before),
              test_case.expected_ticket);
    EXPECT_EQ(MT5GatewayTestPeer::initial_risk(fresh_gateway), test_case.expected_risk);
  }
  MT5Gateway flat(fake, clock);
  terminal::SendResult result;
  result.order = 500;
  // Entry and stop are both 1000, so the risk is 0: no ticket is returned and nothing is
  // remembered.
  EXPECT_EQ(flat._remember_auto_risk_after_order(kName, 1000.0, 1000.0, result, {}), 0u);
  EXPECT_TRUE(MT5GatewayTestPeer::initial_risk(flat).empty());
}

// ---- Stop and target changes ------------------------------------------------------------------

class ModifyTest : public OrdersTest {
 protected:
  // Adds a buy, ticket 10, with stop 990 and target 1020, and a sell, ticket 11, with stop 1010
  // and no target set here. The base constructor has already set up the symbol and its quote.
  ModifyTest() {
    Position buy = position(10, kName, kAuto, terminal::POSITION_TYPE_BUY, 1.0, 1000.0, 990.0);
    buy.tp = 1020.0;
    Position sell = position(11, kName, kManual, terminal::POSITION_TYPE_SELL, 1.0, 1000.0, 1010.0);
    fake->set_positions({buy, sell});
  }
};

// A stop may only move toward less risk: up for a buy, down for a sell. A value that is no usable
// price, such as 0, a negative number, NaN or infinity, keeps the present level and does not
// remove it.
TEST_F(ModifyTest, NoCallRemovesOrLoosensAStop) {
  struct Case {
    std::int64_t ticket;
    double stop;
    double target;
    bool sent;
    double sent_stop;
    double sent_target;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double infinity = std::numeric_limits<double>::infinity();
  // For ticket 10, 995 is above the present 990 and is sent, while 980 is below it and refuses the
  // whole change, even with a new target of 1030. For ticket 11 the directions turn round: 1005 is
  // tighter than 1010, and 1020 is looser.
  const Case cases[] = {
      {10, 0.0, 0.0, true, 990.0, 1020.0},  // 0 keeps both levels
      {10, -5.0, 0.0, true, 990.0, 1020.0},
      {10, nan, nan, true, 990.0, 1020.0},
      {10, 995.0, 0.0, true, 995.0, 1020.0},  // tightened, target kept
      {10, 995.0, 1030.0, true, 995.0, 1030.0},
      {10, 980.0, 1030.0, false, 0.0, 0.0},      // a buy's stop moved down: refused
      {10, infinity, 0.0, true, 990.0, 1020.0},  // not a price: kept
      {11, 1005.0, 990.0, true, 1005.0, 990.0},
      {11, 1020.0, 0.0, false, 0.0, 0.0},  // a sell's stop moved up: refused
  };
  for (const auto& test_case : cases) {
    SCOPED_TRACE(::testing::Message() << test_case.ticket << " " << test_case.stop);
    const auto sent_before = fake->sent_requests().size();
    // Without effects the positions keep their first levels, so each case is measured against the
    // same stop and target.
    fake->set_send_effects(testing::SendEffects::none);
    const Outcome outcome = gateway.modify_position(test_case.ticket, test_case.stop, test_case.target);
    if (!test_case.sent) {
      EXPECT_EQ(outcome, (Outcome{false, "SL / TP non modifies - un hard SL ne peut etre que resserre"}));
      // A refused change must not send anything, not even the part with the new target.
      EXPECT_EQ(fake->sent_requests().size(), sent_before);
      continue;
    }
    EXPECT_EQ(outcome, (Outcome{true, "SL / TP modifies - Code MT5: 10009 - Request executed"}));
    ASSERT_EQ(fake->sent_requests().size(), sent_before + 1);
    const terminal::TradeRequest request = fake->sent_requests().back();
    EXPECT_EQ(request.action, terminal::TRADE_ACTION_SLTP);
    EXPECT_EQ(request.position, static_cast<std::uint64_t>(test_case.ticket));
    EXPECT_EQ(request.symbol, kName);
    EXPECT_EQ(request.sl, test_case.sent_stop);
    // The request carries both levels even if only one was asked to change, so the kept one is
    // sent along and not lost.
    EXPECT_EQ(request.tp, test_case.sent_target);
    // Magic number, comment and filling mode belong to orders; a stop change names its position
    // and leaves them empty.
    EXPECT_FALSE(request.magic || request.comment || request.type_filling);
  }
  EXPECT_EQ(fake->calls(FakeOperation::order_check), 0);  // stop changes are not pre-checked
}

TEST_F(ModifyTest, RefusalsAndResults) {
  struct Case {
    const char* why;
    std::function<void()> setup;
    std::int64_t ticket;
    Outcome expected;
  };
  // A placed answer is enough for a new order but not for a stop change, which has to be reported
  // done. A failed position read has its own message, so that an open trade is not reported as
  // closed.
  const Case cases[] = {
      {"algo trading off",
       [&] { fake->set_terminal(terminal_flags(false)); },
       10,
       {false, "Activez le bouton Algo Trading dans MT5 pour modifier le SL / TP"}},
      {"unknown ticket", [] {}, 99, {false, "Position introuvable ou deja fermee"}},
      {"unreadable position is not a closed one",
       [&] {
         // One failed read is enough for the refusal, so the position is not read a second time.
         fake->fail_next(FakeOperation::positions_get, FakeFault::absent);
         fake->set_last_error({terminal::RES_E_FAIL, "Timeout"});
       },
       10,
       {false, "Position MT5 indisponible: Timeout (code -1)"}},
      {"unanswered send",
       [&] {
         // The send fails after the position was found, and the message takes its text and code
         // from the last error.
         fake->fail_next(FakeOperation::order_send, FakeFault::absent);
         fake->set_last_error({terminal::RES_E_FAIL, "Timeout"});
       },
       10,
       {false, "Modification non envoyee: Timeout (code -1)"}},
      {"placed is not done",
       [&] {
         terminal::SendResult placed;
         placed.retcode = terminal::TRADE_RETCODE_PLACED;
         placed.comment = "Order placed";
         fake->queue_send_result(placed);
       },
       10,
       {false, "SL / TP non modifies - Code MT5: 10008 - Order placed"}},
      {"refused",
       [&] {
         terminal::SendResult refused;
         refused.retcode = terminal::TRADE_RETCODE_INVALID_STOPS;
         refused.comment = "Invalid stops";
         fake->queue_send_result(refused);
       },
       10,
       {false, "SL / TP non modifies - Code MT5: 10016 - Invalid stops"}},
  };
  fake->set_send_effects(testing::SendEffects::none);
  for (const auto& test_case : cases) {
    SCOPED_TRACE(test_case.why);
    // The first case switches algo trading off, so it is switched on again before each setup runs.
    fake->set_terminal(terminal_flags(true));
    test_case.setup();
    EXPECT_EQ(gateway.modify_position(test_case.ticket, 995.0, 0.0), test_case.expected);
  }
  // After all the refusals the buy still has the stop it started with.
  EXPECT_EQ(fake->positions().at(0).sl, 990.0);
}

}  // namespace
}  // namespace kelvoran_trading::gateway::test
