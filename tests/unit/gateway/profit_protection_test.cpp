// Profit and spike protection on the scriptable terminal with a manual clock: every step a pass can
// take (emergency stop, trailing, rapid lock, break-even, cash lock, and the three closes), and what
// must never happen (a stop on the wrong side of the price, a loosened stop, a position's failure
// spreading to the others, memories wiped by an unread listing).
#include <functional>
#include <limits>

#include "gateway_fixture.hpp"
#include "mt5_gateway_test_peer.hpp"
#include "platform/errors.hpp"
#include "support/temporary_folder.hpp"

namespace kelvoran_trading::gateway::test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::SendEffects;
using ::testing::StartsWith;
using Signals = std::map<std::string, std::string>;

constexpr const char* kBoom = "Boom 500 Index";
constexpr int kBuy = terminal::POSITION_TYPE_BUY;
constexpr int kSell = terminal::POSITION_TYPE_SELL;

// Without cash rules and with no reversal signal: the stop rules alone.
ProfitProtectionOptions stops_only() {
  // The empty map is not the same as leaving reversal_signals at its default. With the default the
  // gateway works out the signals itself from the bars, as the spike-only test relies on; an empty
  // map states that there are none.
  ProfitProtectionOptions options;
  options.cash_profit_enabled = false;
  options.reversal_signals = Signals{};
  return options;
}

class ProtectionTest : public GatewayTest {
 protected:
  // Tick size and point 0.01, no stops level: the minimum distance is ten points, 0.10.
  ProtectionTest() {
    fake->set_symbol_info(symbol(kName));
    set_prices(100.0, 100.02);
    fake->set_last_error({terminal::RES_E_FAIL, "Timeout"});
  }

  // Only the bid and ask are filled in. A BUY is measured against the bid and a SELL against the
  // ask, so a test moves the side its position closes on and keeps a spread of 0.02.
  void set_prices(double bid, double ask, const std::string& name = kName) {
    terminal::Tick tick;
    tick.bid = bid;
    tick.ask = ask;
    fake->set_tick(name, tick);
  }

  // One lot bought at 100 whose first order carried its stop at `initial_stop` (risk 100 - stop).
  Position buy(std::uint64_t ticket, double stop, std::optional<double> profit, std::int64_t magic = kAuto,
               double initial_stop = 99.0) {
    // The current stop and the first stop are separate on purpose: R comes from the first order in
    // the history, so a stop already moved to 101.30 still leaves R at 100 - 99 = 1.00. The
    // position is only returned, and the caller must list it with set_positions. Profit is given
    // by hand and does not follow the quote.
    Position result = position(ticket, kName, magic, kBuy, 1.0, 100.0, stop);
    result.profit = profit;
    terminal::HistoryOrder order;
    order.ticket = ticket;
    order.position_id = ticket;
    order.sl = initial_stop;
    fake->add_history_order(order);
    return result;
  }

  // Changes one listed position in the fake's books.
  void update(std::uint64_t ticket, const std::function<void(Position&)>& change) {
    // The change is made on a copy of the list, so it takes effect only once set_positions writes
    // the list back. A ticket that is not listed changes nothing.
    auto positions = fake->positions();
    for (auto& listed : positions)
      if (listed.ticket == ticket) change(listed);
    fake->set_positions(positions);
  }

  // Runs one pass on the test's shared gateway, so calling it twice in a row also exercises what
  // the first pass remembered.
  std::vector<std::string> protect(const ProfitProtectionOptions& options = stops_only()) {
    return gateway.protect_profitable_positions(options);
  }

  // The list grows over the whole test and holds what was sent, whether or not the position took
  // the stop. Loops therefore compare its size before and after a pass. A request without a stop
  // would appear as 0.0.
  std::vector<double> sent_stops() const {
    std::vector<double> stops;
    for (const auto& request : fake->sent_requests())
      if (request.action == terminal::TRADE_ACTION_SLTP) stops.push_back(request.sl.value_or(0.0));
    return stops;
  }

  // Closing a position goes out as a deal, while moving its stop does not, so this tells whether a
  // close got as far as being sent.
  bool deal_sent() const {
    for (const auto& request : fake->sent_requests())
      if (request.action == terminal::TRADE_ACTION_DEAL) return true;
    return false;
  }

  std::map<std::uint64_t, double> initial_risk() const {
    return MT5GatewayTestPeer::initial_risk(gateway);
  }
};

TEST_F(ProtectionTest, InvalidSettingsAreRefusedBeforeAnyRead) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double infinity = std::numeric_limits<double>::infinity();
  // Each case spoils one field of otherwise default settings, so the refusal can only come from
  // that field. Not-a-number needs its own case because each ordered comparison with it is false,
  // and a test written as "below the minimum" would let it through.
  const std::pair<const char*, std::function<void(ProfitProtectionOptions&)>> refused[] = {
      {"trailing distance equal to its start", [](auto& o) { o.trailing_distance_r = 1.5; }},
      {"rapid retrace equal to its arm", [](auto& o) { o.rapid_exit_retrace_r = 0.25; }},
      {"break-even at 0", [](auto& o) { o.break_even_r = 0.0; }},
      {"early exit not a number", [nan](auto& o) { o.early_exit_r = nan; }},
      {"cash arm infinite", [infinity](auto& o) { o.cash_profit_arm = infinity; }},
      {"give-back of 0", [](auto& o) { o.cash_profit_min_retrace = 0.0; }},
      {"lock above 100 %", [](auto& o) { o.cash_profit_lock_percent = 100.5; }},
      {"retrace percent of 0", [](auto& o) { o.cash_profit_retrace_percent = 0.0; }},
      // Every stop-less position may be given a stop risking it, managed or not.
      {"manual risk 25 %", [](auto& o) { o.manual_risk_percent = 25.0; }},
      {"manual risk under 0.1 %", [](auto& o) { o.manual_risk_percent = 0.05; }},
  };
  for (const auto& [why, change] : refused) {
    SCOPED_TRACE(why);
    ProfitProtectionOptions options;
    change(options);
    // Caught by hand rather than with a throw assertion, so that the text is checked too. A case
    // that is wrongly accepted is recorded and the loop goes on to the next one.
    try {
      gateway.protect_profitable_positions(options);
      ADD_FAILURE() << "accepted";
    } catch (const platform::ValidationError& error) {
      EXPECT_STREQ(error.what(), "Parametres de protection des gains invalides");
    }
  }
  EXPECT_EQ(fake->calls(FakeOperation::positions_get), 0);

  // The upper limits themselves are allowed: 20 % passes where 25 % was refused, and 100 % where
  // 100.5 % was refused.
  ProfitProtectionOptions accepted = stops_only();
  accepted.manual_risk_percent = 20.0;
  accepted.cash_profit_lock_percent = 100.0;
  EXPECT_NO_THROW(gateway.protect_profitable_positions(accepted));
}

TEST_F(ProtectionTest, DisallowedTradingIsReportedOncePerPeriod) {
  fake->set_terminal(terminal_flags(false));
  EXPECT_THAT(protect(), IsEmpty());  // nothing open, nothing to say
  fake->set_positions({position(1, kName, kAuto, kBuy, 1.0, 100.0, 0.0)});
  EXPECT_THAT(protect(), ElementsAre("Protection en attente: activez Algo Trading dans MT5"));
  EXPECT_THAT(protect(), IsEmpty());
  // A pass that finds trading allowed ends the period, so the next refusal is announced again.
  // Without that pass the last call would stay silent like the second one.
  fake->set_terminal(terminal_flags(true));
  protect();
  fake->set_terminal(terminal_flags(false));
  EXPECT_THAT(protect(), ElementsAre("Protection en attente: activez Algo Trading dans MT5"));
  EXPECT_EQ(sent_stops().size(), 1u);  // only the pass that found trading allowed
}

TEST_F(ProtectionTest, EveryPositionWithoutStopGetsAnEmergencyStop) {
  // Requests are recorded but the listed positions stay without a stop. Only the cool-down can
  // then keep the following passes quiet.
  fake->set_send_effects(SendEffects::none);  // the positions keep no stop
  fake->set_positions({position(1, kName, kManual, kBuy, 1.0, 100.0, 0.0),
                       position(2, kName, 0, kBuy, 1.0, 100.0, 0.0),
                       position(3, kName, kAuto, kBuy, 1.0, 100.0, 0.0),
                       position(4, kName, kManual, kSell, 1.0, 100.0, 0.0)});
  // 1 % of the equity of 10000 at one per tick and lot is 1.00 from the entry, further from the
  // price than the emergency stop 1.25 minimum distances away (99.87 and 100.15).
  EXPECT_THAT(protect(), ElementsAre("SL urgence place a 99.0 sur Volatility 75 Index #1",
                                     "SL urgence place a 99.0 sur Volatility 75 Index #2",
                                     "SL urgence place a 99.0 sur Volatility 75 Index #3",
                                     "SL urgence place a 101.0 sur Volatility 75 Index #4"));
  EXPECT_THAT(sent_stops(), ElementsAre(99.0, 99.0, 99.0, 101.0));
  const terminal::TradeRequest request = fake->sent_requests().front();
  EXPECT_EQ(request.position, 1u);
  EXPECT_EQ(request.symbol, kName);
  // The request that moves a stop carries the take profit as well, so its value is checked along
  // with the stop.
  EXPECT_EQ(request.tp, 0.0);

  // The cool-down after an emergency stop is five seconds per position: 4.9 is too early, and the
  // further 0.1 below reaches it exactly.
  clock->advance(4.9);
  EXPECT_THAT(protect(), IsEmpty());
  // The wall clock jumping forward does not shorten the cool-down.
  clock->set_utc(clock->utc_now() + std::chrono::hours(1));
  EXPECT_THAT(protect(), IsEmpty());
  clock->advance(0.1);
  // All four positions are due again by now, so the single message shows the filter at work: the
  // manual ones and the one with magic 0 are passed over.
  ProfitProtectionOptions automatic_only = stops_only();
  automatic_only.auto_only = true;
  EXPECT_THAT(protect(automatic_only), ElementsAre("SL urgence place a 99.0 sur Volatility 75 Index #3"));
}

// Two candidates compete and the one further from the price wins: the risk stop, counted from the
// entry, and the emergency stop, counted from the price. Rounding to the tick goes away from the
// price, so 100 - 0.125 = 99.875 becomes 99.87 for a BUY and 100.125 becomes 100.13 for a SELL. An
// automatic position first gets back its initial stop, provided the price has not passed it.
TEST_F(ProtectionTest, AStoplessPositionGetsTheFurtherOfTheStopsTheBrokerAccepts) {
  struct Case {
    const char* why;
    int side;
    std::int64_t magic;
    double entry;
    double price;  // the bid of a BUY, the ask of a SELL
    double risk_percent;
    std::optional<double> initial_stop;  // an automatic order's first stop, in the terminal's history
    std::optional<double> sent;          // nothing sent without it
  };
  // Equity 10000 at one per tick and lot: 1 % is 1.00 from the price, 0.1 % is 0.10; the minimum
  // distance is 0.10, so the emergency stop lies 0.125 from the price.
  const Case cases[] = {
      {"the emergency stop is nearer: the risk stop", kBuy, kManual, 100.0, 100.0, 1.0, {}, 99.0},
      {"the emergency stop is nearer: the risk stop", kSell, kManual, 100.0, 100.0, 1.0, {}, 101.0},
      {"the risk stop is nearer: the emergency stop", kBuy, kManual, 100.0, 100.0, 0.1, {}, 99.87},
      {"the risk stop is nearer: the emergency stop", kSell, kManual, 100.0, 100.0, 0.1, {}, 100.13},
      {"losing more than the risk: the risk from the price", kBuy, 0, 100.0, 98.5, 1.0, {}, 97.5},
      {"losing more than the risk: the risk from the price", kSell, 0, 100.0, 101.5, 1.0, {}, 102.5},
      {"under 1.25 minimum distances, risking more than its price: nothing",
       kBuy,
       kManual,
       0.12,
       0.11,
       1.0,
       {},
       std::nullopt},
      {"an automatic stop removed: its initial stop", kBuy, kAuto, 100.0, 100.2, 1.0, 99.5, 99.5},
      {"an automatic stop removed: its initial stop", kSell, kAuto, 100.0, 99.8, 1.0, 100.5, 100.5},
      {"an automatic stop removed, the price beyond it: the risk stop", kBuy, kAuto, 100.0, 99.4, 1.0, 99.5,
       99.0},
  };
  fake->set_send_effects(SendEffects::none);
  std::uint64_t ticket = 80;
  // With an entry at 100 and a bid of 98.5, the loss of 1.50 is already past the risk stop at
  // 99.0, so the risk is counted from the price: 98.5 - 1.00 = 97.5. With a bid of 0.11, both
  // candidates fall below zero (0.11 - 0.125 and 0.12 - 1.00), so there is no price to send.
  for (const auto& test_case : cases) {
    ++ticket;
    SCOPED_TRACE(std::string(test_case.why) + (test_case.side == kBuy ? " (BUY)" : " (SELL)"));
    Position listed = position(ticket, kName, test_case.magic, test_case.side, 1.0, test_case.entry, 0.0);
    // The history gets an order only when the case names a first stop. The manual cases have none
    // to restore and go straight to the two candidates.
    if (test_case.initial_stop) {
      terminal::HistoryOrder order;
      order.ticket = ticket;
      order.position_id = ticket;
      order.sl = test_case.initial_stop;
      fake->add_history_order(order);
    }
    fake->set_positions({listed});
    // The case fixes the side the position closes on, and the spread is put on the other side.
    // Swapping the two would shift the expected stops by 0.02.
    if (test_case.side == kBuy)
      set_prices(test_case.price, test_case.price + 0.02);
    else
      set_prices(test_case.price - 0.02, test_case.price);
    ProfitProtectionOptions options = stops_only();
    options.manual_risk_percent = test_case.risk_percent;
    const std::size_t before = sent_stops().size();
    const auto messages = protect(options);
    if (test_case.sent) {
      // Must hold before the last stop is read: with nothing sent, that line would look at an
      // earlier case's stop, or at an empty list.
      ASSERT_EQ(sent_stops().size(), before + 1);
      EXPECT_DOUBLE_EQ(sent_stops().back(), *test_case.sent);
      EXPECT_THAT(messages, ElementsAre(StartsWith("SL urgence place a ")));
    } else {
      EXPECT_EQ(sent_stops().size(), before);
      EXPECT_THAT(messages, ElementsAre("Protection " + std::to_string(ticket) +
                                        " non envoyee: aucun stop possible a la distance minimale du "
                                        "prix 0.11 sur Volatility 75 Index"));
      // Five seconds clear the cool-down, so the silence that follows comes from the note kept for
      // the ticket.
      clock->advance(5.0);
      EXPECT_THAT(protect(options), IsEmpty());  // noted once per ticket
    }
  }
}

// Without the rapid exit, which would close on these give-backs first.
ProfitProtectionOptions trailing_only() {
  // The same switch turns off the rapid lock as well as the rapid exit; otherwise the lock would
  // also place stops from 0.25R on.
  ProfitProtectionOptions options = stops_only();
  options.rapid_exit_enabled = false;
  return options;
}

TEST_F(ProtectionTest, TrailingFollowsTheBestPriceAndNeverLoosens) {
  // R is 1.00, so trailing arms at 101.50 and keeps 0.50 behind the best bid. At 101.80 that gives
  // 101.30, equal to the current stop, and the pass only records the best price.
  fake->set_positions({buy(7, 101.30, 1.8)});
  set_prices(101.80, 101.82);
  EXPECT_THAT(protect(trailing_only()), IsEmpty());  // the trailing target 101.30 is the stop already

  set_prices(101.60, 101.62);  // the best bid 101.80 is remembered
  // The target stays 101.30 for all three cases. The one that sends comes last because its request
  // starts the cool-down, which would otherwise silence the others for the wrong reason.
  const std::pair<double, std::vector<double>> cases[] = {
      {101.25, {}},  // an improvement of 0.05, below a tenth of the risk
      {101.60, {}},  // above the target: never moved back
      {101.00, {101.3}},
  };
  for (const auto& [stop, expected] : cases) {
    SCOPED_TRACE(stop);
    update(7, [stop](Position& listed) { listed.sl = stop; });
    const auto messages = protect(trailing_only());
    EXPECT_EQ(sent_stops(), expected);
    if (!expected.empty()) {
      EXPECT_THAT(messages,
                  ElementsAre("Stop suiveur 0.5R apres 1.5R place a 101.3 sur Volatility 75 Index #7"));
    }
  }
  clock->advance(5.0);
  // The new best bid of 102.20 moves the stop to 101.70. When the bid then drops to 101.90, a stop
  // measured from it would be 101.40, and the remembered best price is what prevents that step
  // back.
  set_prices(102.20, 102.22);
  protect(trailing_only());
  clock->advance(5.0);
  set_prices(101.90, 101.92);
  protect(trailing_only());
  EXPECT_THAT(sent_stops(), ElementsAre(101.3, 101.7));
  EXPECT_EQ(fake->positions().at(0).sl, 101.7);
}

TEST_F(ProtectionTest, RapidLockComesBeforeBreakEven) {
  struct Case {
    const char* why;
    double bid;
    std::function<void(ProfitProtectionOptions&)> change;
    std::vector<std::string> messages;
  };
  // R is 1.00 in each case, so the defaults arm the rapid lock at 100.25 and break-even at 101.00.
  // At 101.00 both apply and the lock wins with 100.05 over 100.03; break-even gets its turn only
  // when the rapid rules are switched off.
  const auto none = [](ProfitProtectionOptions&) {};
  const Case cases[] = {
      {"armed at 0.25R",
       100.30,
       none,
       {"Verrou gain rapide 0.25R place a 100.05 sur Volatility 75 Index #1"}},
      {"armed past break-even",
       101.00,
       none,
       {"Verrou gain rapide 0.25R place a 100.05 sur Volatility 75 Index #2"}},
      {"rapid rules off",
       101.00,
       [](auto& o) { o.rapid_exit_enabled = false; },
       {"break-even 1R place a 100.03 sur Volatility 75 Index #3"}},
      {"below every rule", 100.20, none, {}},
      // The lock cannot lie beyond the entry at the minimum distance: nothing, not even break-even.
      {"armed without room",
       100.08,
       [](auto& o) {
         // A bid of 100.08 is 0.08R, past both lowered thresholds, yet the highest stop allowed
         // there is 100.08 - 0.10 = 99.98, below the entry. The retracement is lowered too,
         // because settings where it is not smaller than the arm are refused.
         o.rapid_exit_arm_r = 0.05;
         o.rapid_exit_retrace_r = 0.02;
         o.break_even_r = 0.06;
       },
       {}},
  };
  std::uint64_t ticket = 0;
  for (const auto& test_case : cases) {
    SCOPED_TRACE(test_case.why);
    fake->set_positions({buy(++ticket, 99.0, 1.0)});
    set_prices(test_case.bid, test_case.bid + 0.02);
    ProfitProtectionOptions options = stops_only();
    test_case.change(options);
    EXPECT_EQ(protect(options), test_case.messages);
  }
}

TEST_F(ProtectionTest, RapidExitClosesOnlyAutomaticPositions) {
  ProfitProtectionOptions options = stops_only();
  // Manual positions are managed here. Otherwise number 10 might stay open merely because the pass
  // ignored it, and the test would say nothing about the rapid exit.
  options.protect_manual_positions = true;
  for (const std::int64_t magic : {kAuto, kManual}) {
    SCOPED_TRACE(magic);
    const std::uint64_t ticket = magic == kAuto ? 9 : 10;
    fake->set_positions({buy(ticket, 100.05, 0.40, magic)});
    // This pass records the best bid of 100.40, from which the second pass measures the give-back.
    // It sends nothing, so no cool-down stands in the way of the close.
    set_prices(100.40, 100.42);
    EXPECT_THAT(protect(options), IsEmpty());  // the rapid lock 100.05 is the stop already
    // Best movement 0.40, movement 0.25, spread 0.02: the retracement 0.15 reaches 0.10.
    update(ticket, [](Position& listed) { listed.profit = 0.25; });
    set_prices(100.25, 100.27);
    const auto messages = protect(options);
    if (magic == kAuto) {
      ASSERT_EQ(messages.size(), 1u);
      EXPECT_THAT(messages[0], StartsWith("Retournement rapide: Fermeture #9 confirmee"));
      EXPECT_THAT(fake->positions(), IsEmpty());
      EXPECT_FALSE(initial_risk().contains(ticket));  // forgotten with the position
    } else {
      EXPECT_THAT(messages, IsEmpty());
      EXPECT_EQ(fake->positions().size(), 1u);
    }
  }
}

TEST_F(ProtectionTest, CashRetracementCloses) {
  struct Case {
    double peak;
    double live;
    bool closed;
  };
  // The give-back needed is 20 % of the peak, but at least 2.0. A peak of 12 needs 2.4, and
  // falling to 9 gives back 3. For a peak of 6, 20 % is only 1.2, so the minimum of 2.0 applies
  // and a give-back of 1.5 leaves the position open.
  const Case cases[] = {{12.0, 9.0, true}, {6.0, 4.5, false}};  // give-back needed: 2.4, then 2.0
  ProfitProtectionOptions options;
  options.reversal_signals = Signals{};
  std::uint64_t ticket = 20;
  for (const auto& test_case : cases) {
    SCOPED_TRACE(test_case.peak);
    fake->set_positions({buy(++ticket, 99.0, test_case.peak)});
    // The price stays 0.05R from the entry, below the arm of each rule based on R. Booking 80 % of
    // 12 would need a stop at 109.6, far above the bid, so no cash lock is possible and only the
    // close can act.
    set_prices(100.05, 100.07);
    EXPECT_THAT(protect(options), IsEmpty());
    update(ticket, [&](Position& listed) { listed.profit = test_case.live; });
    const auto messages = protect(options);
    if (test_case.closed) {
      ASSERT_EQ(messages.size(), 1u);
      EXPECT_THAT(messages[0], StartsWith("Repli gain monetaire 12 -> 9: Fermeture #21 confirmee"));
    } else {
      EXPECT_THAT(messages, IsEmpty());
    }
    EXPECT_EQ(fake->positions().empty(), test_case.closed);
  }
}

TEST_F(ProtectionTest, CashLockOutranksTheRiskStopsWithAOneSecondCoolDown) {
  auto info = symbol(kName);
  info.trade_contract_size = 10.0;  // the terminal's profit: 10 per point of price and lot
  fake->set_symbol_info(info);
  ProfitProtectionOptions options;
  options.reversal_signals = Signals{};
  fake->set_positions({buy(30, 99.0, 10.0)});
  set_prices(101.00, 101.02);
  // The rapid lock would be 100.05; 80 % of the peak 10 is booked down to 100.8.
  EXPECT_THAT(protect(options),
              ElementsAre("Verrou gain monetaire 80% du pic 10 place a 100.8 sur Volatility 75 Index #30"));
  // The peak rises to 12 within the second, so the better lock has to wait. After the other half
  // second it goes out: 80 % of 12 is 9.6, at 10 per point a distance of 0.96, hence 100.96. The
  // five seconds seen with emergency stops do not apply to this lock.
  clock->advance(0.5);
  update(30, [](Position& listed) { listed.profit = 12.0; });
  set_prices(101.20, 101.22);
  EXPECT_THAT(protect(options), IsEmpty());
  clock->advance(0.5);
  EXPECT_THAT(protect(options),
              ElementsAre("Verrou gain monetaire 80% du pic 12 place a 100.96 sur Volatility 75 Index #30"));
}

// The stop that books the locked share is searched by bisection over the terminal's profit; a
// profit that is not linear in the price (converted at the closing price) must land on the same
// grid price, and neither asks the terminal at each of the search's 48 steps.
TEST_F(ProtectionTest, TheCashLockFindsItsStopInAFewQuestionsToTheTerminal) {
  using Profit = std::function<std::optional<double>(int, const std::string&, double, double, double)>;
  const struct {
    const char* name;
    Profit profit;
    double stop;
  } cases[] = {
      {"linear", [](int, const std::string&, double volume, double open,
                    double close) -> std::optional<double> { return (close - open) * volume * 10.0; },
       100.8},
      // 8 = (p - 100) x 1010 / p at p = 100.7984..., on the grid below.
      {"converted at the close", [](int, const std::string&, double volume, double open,
                                    double close) -> std::optional<double> {
         return (close - open) * volume * 1010.0 / close;
       },
       100.79},
  };
  std::uint64_t ticket = 40;
  for (const auto& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    fake->set_calc_profit(test_case.profit);
    ProfitProtectionOptions options;
    options.reversal_signals = Signals{};
    fake->set_positions({buy(++ticket, 99.0, 10.0)});
    set_prices(101.00, 101.02);
    const int asked_before = fake->calls(FakeOperation::order_calc_profit);
    protect(options);
    EXPECT_THAT(sent_stops(), Contains(test_case.stop));
    EXPECT_LE(fake->calls(FakeOperation::order_calc_profit) - asked_before, 12);
  }
}

TEST_F(ProtectionTest, MissingProfitIsNoCashAmount) {
  ProfitProtectionOptions options;
  options.reversal_signals = Signals{};
  // At 106 the position is 0.6R in profit, enough for the rapid lock but not for break-even at 1R.
  // With the rapid rules off, a stop can only come from the cash lock.
  options.rapid_exit_enabled = false;
  const std::pair<std::optional<double>, std::vector<double>> cases[] = {
      {6.0, {104.8}},      // armed: 80 % of 6 booked from 104.8
      {std::nullopt, {}},  // the price movement of 6.0 is no amount of money
  };
  std::uint64_t ticket = 40;
  for (const auto& [profit, expected] : cases) {
    SCOPED_TRACE(profit.value_or(-1.0));
    const auto sent_before = sent_stops().size();
    fake->set_positions({buy(++ticket, 90.0, profit, kAuto, 90.0)});  // risk 10: no risk rule yet
    set_prices(106.00, 106.02);
    protect(options);
    const auto stops = sent_stops();
    // Only the stops added by this case are compared, since the list still holds those of the case
    // before.
    EXPECT_EQ(std::vector<double>(stops.begin() + static_cast<long>(sent_before), stops.end()), expected);
  }
}

TEST_F(ProtectionTest, ReversalClosesOnTheOppositeSignalCountingTheSwap) {
  struct Case {
    const char* signal;
    double swap;
    bool closed;
  };
  // The signal must oppose the position: SELL closes the BUY and BUY does not. Profit and swap are
  // added before the sign is judged, so 3 - 4 = -1 keeps the third position open despite the
  // opposite signal.
  const Case cases[] = {
      {"SELL", 0.0, true}, {"BUY", 0.0, false}, {"SELL", -4.0, false},  // profit 3 and swap -4: not in profit
  };
  std::uint64_t ticket = 50;
  for (const auto& test_case : cases) {
    SCOPED_TRACE(::testing::Message() << test_case.signal << " " << test_case.swap);
    Position listed = buy(++ticket, 99.0, 3.0);
    listed.swap = test_case.swap;
    fake->set_positions({listed});
    set_prices(101.00, 101.02);
    ProfitProtectionOptions options = stops_only();
    options.reversal_signals = Signals{{kName, test_case.signal}};
    const auto messages = protect(options);
    // At 101.00 the positions left open are 1R in profit and may have their stop moved, so for
    // them only the absence of a close is checked, not the messages.
    EXPECT_EQ(fake->positions().empty(), test_case.closed);
    if (test_case.closed) {
      EXPECT_THAT(messages, ElementsAre(StartsWith("Fermeture #51 confirmee")));  // the close's own words
    }
  }
}

terminal::RateRow bar(double low, double high, double close) {
  terminal::RateRow row;
  row.open = (low + high) / 2.0;
  row.low = low;
  row.high = high;
  row.close = close;
  return row;
}

// Previous bar low 10 / high 11; the last closed bar closes at `close`; then the bar still forming,
// which must never count.
std::vector<terminal::RateRow> two_closed_bars(double close) {
  // Rows run from oldest to newest. The last closed bar reaches beyond the previous range on both
  // sides, 9.4 to 11.6, so only its close can decide the direction. The forming bar sits at 20,
  // above the high of 11, and would look like an upward break if it were counted.
  return {bar(10.0, 11.0, 10.5), bar(9.4, 11.6, close), bar(20.0, 20.0, 20.0)};
}

TEST_F(ProtectionTest, ReversalSignalsNeedBothTimeframesToBreak) {
  struct Case {
    double m5_close;
    double m1_close;
    const char* expected;  // null: no entry
  };
  // A close under 10 is a break down and one over 11 a break up. 9.5 with 9.7 gives SELL and 11.5
  // with 11.2 gives BUY; 9.5 with 11.2 disagree, and 10.5 is still inside the previous range.
  const Case cases[] = {{9.5, 9.7, "SELL"}, {11.5, 11.2, "BUY"}, {9.5, 11.2, nullptr}, {10.5, 9.7, nullptr}};
  fake->set_positions({position(1, kName, kAuto)});
  for (const auto& test_case : cases) {
    SCOPED_TRACE(::testing::Message() << test_case.m5_close << " " << test_case.m1_close);
    fake->set_rates(kName, terminal::TIMEFRAME_M5, two_closed_bars(test_case.m5_close));
    fake->set_rates(kName, terminal::TIMEFRAME_M1, two_closed_bars(test_case.m1_close));
    const auto signals = gateway.confirmed_reversal_signals();
    if (test_case.expected)
      EXPECT_EQ(signals, (Signals{{kName, test_case.expected}}));
    else
      EXPECT_THAT(signals, IsEmpty());
  }
  fake->set_rates(kName, terminal::TIMEFRAME_M1, {bar(9.4, 11.6, 9.7)});  // one bar only
  EXPECT_THAT(gateway.confirmed_reversal_signals(), IsEmpty());
}

TEST_F(ProtectionTest, SpikeOnlyPassTouchesBoomAndCrashAlone) {
  fake->set_symbol_info(symbol(kBoom));
  set_prices(100.0, 100.02, kBoom);
  fake->set_send_effects(SendEffects::none);
  fake->set_positions(
      {position(1, kName, kAuto, kBuy, 1.0, 100.0, 0.0), position(2, kBoom, kAuto, kBuy, 1.0, 100.0, 0.0)});
  // The reversal signals stay at their default so that the gateway has to read bars itself. With a
  // map supplied there would be no rate queries to check at the end.
  ProfitProtectionOptions options;
  options.spike_only = true;
  EXPECT_THAT(gateway.protect_profitable_positions(options),
              ElementsAre("SL urgence place a 99.0 sur Boom 500 Index #2"));
  // Must come before the loop, which would pass without checking a single symbol if no bars had
  // been read.
  ASSERT_FALSE(fake->rates_queries().empty());
  for (const auto& query : fake->rates_queries()) EXPECT_EQ(query.symbol, kBoom);
}

TEST_F(ProtectionTest, ManagedManualStopNeverLandsBeyondThePrice) {
  struct Case {
    const char* why;
    double bid;
    bool account;
    double stop;
    const char* shown;
    std::optional<double> risk;
  };
  // Equity 10000, 1 %: 100 at one per tick and lot is a distance of 1.00, a risk stop at 99.00.
  const Case cases[] = {
      {"losing more than the risk: the same risk from the price", 98.00, true, 97.0, "97.0", 3.0},
      {"in profit: the farther risk stop", 102.00, true, 99.0, "99.0", 1.0},
      {"no account: the emergency stop, on the profit side, measures no risk", 102.00, false, 101.87,
       "101.87", std::nullopt},
  };
  ProfitProtectionOptions options = stops_only();
  options.protect_manual_positions = true;
  std::uint64_t ticket = 60;
  for (const auto& test_case : cases) {
    SCOPED_TRACE(test_case.why);
    fake->set_account(test_case.account ? std::optional(testing::demo_account()) : std::nullopt);
    fake->set_positions({position(++ticket, kName, kManual, kBuy, 1.0, 100.0, 0.0)});
    set_prices(test_case.bid, test_case.bid + 0.02);
    EXPECT_THAT(protect(options),
                ElementsAre(std::string("Hard SL manuel risque 1% place a ") + test_case.shown +
                            " sur Volatility 75 Index #" + std::to_string(ticket)));
    EXPECT_EQ(sent_stops().back(), test_case.stop);
    // One copy of the remembered risks: an iterator is only good within the map it came from.
    const auto risks = initial_risk();
    const auto risk = risks.find(ticket);
    if (test_case.risk) {
      ASSERT_NE(risk, risks.end());
      EXPECT_NEAR(risk->second, *test_case.risk, 1e-9);
    } else {
      EXPECT_EQ(risk, risks.end());
    }
  }
}

TEST_F(ProtectionTest, StopTooCloseToThePriceIsNotedOnceAndNotSent) {
  ProfitProtectionOptions options = stops_only();
  options.rapid_exit_enabled = false;
  // A movement of 0.06 is 1.2R here, past break-even at 1R but short of trailing at 1.5R, so
  // break-even is the one rule that asks for a stop.
  fake->set_positions({buy(12, 99.95, 0.06, kAuto, 99.95)});  // risk 0.05
  set_prices(100.06, 100.08);  // break-even 100.03 lies 0.03 under the bid, the minimum is 0.10
  EXPECT_THAT(protect(options),
              ElementsAre("Protection 12 non envoyee: stop 100.03 trop proche ou du mauvais "
                          "cote du prix 100.06 sur Volatility 75 Index"));
  // The wait rules out a cool-down as the cause of the silence: the same stop is still refused,
  // but the note has already been given for this ticket.
  clock->advance(5.0);
  EXPECT_THAT(protect(options), IsEmpty());
  EXPECT_THAT(sent_stops(), IsEmpty());
}

TEST_F(ProtectionTest, FailedCloseStillTightensTheStopThenWaitsASecond) {
  fake->set_positions({buy(14, 99.0, 1.6)});
  set_prices(101.60, 101.62);
  terminal::CheckResult refused;
  refused.retcode = terminal::TRADE_RETCODE_REJECT;
  refused.comment = "Rejected";
  // One refusal for each of the three attempts the close makes. The check comes before sending, so
  // a refused check means that no deal goes out.
  for (int attempt = 0; attempt < 3; ++attempt) fake->queue_check_result(refused);
  ProfitProtectionOptions options = stops_only();
  options.reversal_signals = Signals{{kName, "SELL"}};
  const auto messages = protect(options);
  ASSERT_EQ(messages.size(), 2u);
  // The first message is the failed close and the second the stop work that still follows it:
  // 101.60 - 0.50 = 101.10.
  EXPECT_EQ(messages[1], "Stop suiveur 0.5R apres 1.5R place a 101.1 sur Volatility 75 Index #14");
  EXPECT_FALSE(deal_sent());

  const int checks = fake->calls(FakeOperation::order_check);
  clock->advance(0.5);  // with the close's own pauses, still within the second
  // Puts the trailing stop back to being due, so a silent pass with an unchanged number of order
  // checks shows that the pause covers the stop work as well as the close.
  update(14, [](Position& listed) { listed.sl = 99.0; });  // as if the stop had not moved
  EXPECT_THAT(protect(options), IsEmpty());  // no close again within the second, no stop work either
  EXPECT_EQ(fake->calls(FakeOperation::order_check), checks);
  clock->advance(0.5);
  // Tried again; the close operation now holds its own suspension after three failed attempts.
  EXPECT_THAT(protect(options), ElementsAre(StartsWith("Fermeture automatique #14 suspendue")));
}

TEST_F(ProtectionTest, UnreadListingKeepsEveryMemory) {
  fake->set_positions({buy(15, 101.30, 1.8)});
  set_prices(101.80, 101.82);
  protect(trailing_only());
  // An absent listing differs from an empty one. An empty list means the positions are gone and
  // their memories go with them; an absent one says nothing about them, so everything is kept.
  fake->fail_next(FakeOperation::positions_get, FakeFault::absent);
  EXPECT_THAT(protect(trailing_only()), ElementsAre("Protection en attente: positions MT5 indisponibles"));
  EXPECT_TRUE(initial_risk().contains(15));
  update(15, [](Position& listed) { listed.sl = 101.0; });
  // The stop sent tells which best price was used: 101.80 - 0.50 = 101.30, whereas starting again
  // from the present bid of 101.60 would give 101.10.
  set_prices(101.60, 101.62);
  protect(trailing_only());
  EXPECT_THAT(sent_stops(), ElementsAre(101.3));  // trailing behind the remembered 101.80
}

TEST_F(ProtectionTest, UnusableRecordsStayWithTheirPosition) {
  struct Case {
    const char* why;
    std::function<void(terminal::SymbolInfo&, terminal::Tick&)> spoil;
    const char* message;
  };
  const Case cases[] = {
      {"no tick size, no point",
       [](auto& info, auto&) {
         info.trade_tick_size = 0.0;
         info.point = 0.0;
       },
       "Protection 21 suspendue: fiche symbole inutilisable sur EURUSD"},
      {"no digits", [](auto& info, auto&) { info.digits.reset(); },
       "Protection 21 suspendue: fiche symbole inutilisable sur EURUSD"},
      {"no bid", [](auto&, auto& tick) { tick.bid = 0.0; },
       "Protection 21 suspendue: prix invalide sur EURUSD"},
  };
  fake->set_send_effects(SendEffects::none);
  // The unusable symbol is listed first, so its failure comes up before number 20 is handled and
  // would stop it if the pass gave up there.
  fake->set_positions({position(21, "EURUSD", kAuto, kBuy, 1.0, 100.0, 0.0),
                       position(20, kName, kManual, kBuy, 1.0, 100.0, 0.0)});
  for (const auto& test_case : cases) {
    SCOPED_TRACE(test_case.why);
    // The symbol record and the quote are rebuilt for each case, so a field spoiled earlier cannot
    // cause a later message.
    auto info = symbol("EURUSD");
    terminal::Tick tick;
    tick.bid = 100.0;
    tick.ask = 100.02;
    test_case.spoil(info, tick);
    fake->set_symbol_info(info);
    fake->set_tick("EURUSD", tick);
    // A new gateway has no memory of the note already given for ticket 21, which would otherwise
    // silence the later cases. It shares the fake and the clock, and the second pass shows that
    // the note is given once while number 20 is still served.
    MT5Gateway fresh(fake, clock);
    EXPECT_THAT(fresh.protect_profitable_positions(stops_only()),
                ElementsAre(test_case.message, "SL urgence place a 99.0 sur Volatility 75 Index #20"));
    clock->advance(5.0);
    EXPECT_THAT(fresh.protect_profitable_positions(stops_only()),
                ElementsAre("SL urgence place a 99.0 sur Volatility 75 Index #20"));
  }
  fake->fail_next(FakeOperation::symbol_info, FakeFault::failure);
  MT5Gateway fresh(fake, clock);
  const auto messages = fresh.protect_profitable_positions(stops_only());
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_THAT(messages[0], StartsWith("Protection 21 suspendue: "));
}

TEST_F(ProtectionTest, FreshAutomaticOrderKeepsItsInitialRiskUntilListed) {
  testing::TemporaryFolder data;
  // Locals are destroyed in reverse order, so the override goes before the folder whose path it
  // holds.
  testing::EnvironmentOverride trade_data{"KELVORAN_TRADE_DATA_DIR", data.path().c_str()};
  fake->set_send_effects(SendEffects::none);  // accepted, not listed yet
  terminal::SendResult accepted;
  accepted.retcode = terminal::TRADE_RETCODE_DONE;
  accepted.order = 777;
  fake->queue_send_result(accepted);
  // The risk is stored under the order number from the answer, 777, before any listing shows that
  // position.
  ASSERT_TRUE(gateway.place_market("BUY", kName, 0.5, 99.0, 0.0, OrderOrigin::automatic).accepted);
  ASSERT_TRUE(initial_risk().contains(777));

  fake->set_positions({buy(31, 99.0, 0.0)});
  protect();
  ASSERT_TRUE(initial_risk().contains(31));
  // Position 31 was listed and has now gone, so its risk is dropped. Order 777 has not appeared in
  // a listing yet, so its absence does not mean it was closed; dropping its risk here would leave
  // the position without its R once it shows up.
  fake->set_positions({});
  protect();
  EXPECT_TRUE(initial_risk().contains(777));
  EXPECT_FALSE(initial_risk().contains(31));
}

// The page reads these facts instead of the text: a placed stop carries its ticket, label and
// price; a stop out of reach is a refusal of its ticket; a notice of the pass names no position.
TEST_F(ProtectionTest, EachLineCarriesItsPositionEventAndLabel) {
  ProfitProtectionOptions options = stops_only();
  options.rapid_exit_enabled = false;
  fake->set_positions({buy(7, 101.30, 1.8)});
  set_prices(101.80, 101.82);
  EXPECT_THAT(gateway.protection_log(trailing_only()), IsEmpty());
  set_prices(101.60, 101.62);
  update(7, [](Position& listed) { listed.sl = 101.0; });
  const auto lines = gateway.protection_log(trailing_only());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].kind, LogKind::protection);
  EXPECT_EQ(lines[0].ticket, 7u);
  EXPECT_EQ(lines[0].event, PositionEvent::stop_placed);
  EXPECT_EQ(lines[0].label, "Stop suiveur 0.5R apres 1.5R");
  EXPECT_EQ(lines[0].stop, 101.3);

  fake->set_positions({buy(12, 99.95, 0.06, kAuto, 99.95)});
  set_prices(100.06, 100.08);
  const auto refused = gateway.protection_log(options);
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].ticket, 12u);
  EXPECT_EQ(refused[0].event, PositionEvent::stop_refused);
  EXPECT_EQ(refused[0].label, "Protection non envoyee");

  fake->fail_next(FakeOperation::positions_get, FakeFault::absent);
  const auto notice = gateway.protection_log(options);
  ASSERT_EQ(notice.size(), 1u);
  EXPECT_EQ(notice[0].ticket, std::nullopt);
  EXPECT_EQ(notice[0].event, PositionEvent::warning);
  EXPECT_EQ(notice[0].text, "Protection en attente: positions MT5 indisponibles");
}

}  // namespace
}  // namespace kelvoran_trading::gateway::test
