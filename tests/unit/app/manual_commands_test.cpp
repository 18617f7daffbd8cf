// execute_signal's guards in their order, the user's own orders, and the enrichment of the bare
// scenario an accepted signal leaves, on the scriptable terminal with a manual clock.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include <nlohmann/json.hpp>

#include "gateway/mt5_gateway/mt5_gateway.hpp"
#include "unit/app/executable_signal.hpp"

namespace kelvoran_trading::app::test {
namespace {

// Drives the commands the way a user would: execute() analyses the signal's symbol, takes the
// token from that answer and sends it back with a direction. Tests that need a wrong token or
// another symbol call run() directly.
class ManualCommandsTest : public ExecutableSignalTest {
 protected:
  // The execution, or its dry run while `dry_run` is set.
  nlohmann::ordered_json run(const std::string& symbol, const std::string& direction,
                             const std::string& token) {
    // Both calls take the same arguments, which lets one table of cases check the real execution
    // and its dry run.
    return dry_run ? api.execute_signal_preview(symbol, direction, token)
                   : api.execute_signal(symbol, direction, token);
  }
  nlohmann::ordered_json execute(const std::string& direction = "BUY") {
    // The token comes from a fresh analysis at each call, so a refusal seen through execute() is
    // not caused by an old token.
    const std::string token = api.analyze(SIGNAL_SYMBOL)["signal_token"];
    return run(SIGNAL_SYMBOL, direction, token);
  }

  bool dry_run = false;
};

// The dry run refuses exactly where and as the execution does.
TEST_F(ManualCommandsTest, ExecuteSignalGuardsRefuseInTheirOrder) {
  // The token is nonsense, yet the message is about the connection: that check comes before any
  // look at the token.
  EXPECT_EQ(api.execute_signal(SIGNAL_SYMBOL, "BUY", "x")["message"], "Compte deconnecte");
  EXPECT_EQ(api.execute_signal_preview(SIGNAL_SYMBOL, "BUY", "x")["message"], "Compte deconnecte");
  // A row holds what to set up and the refusal expected. To reach its own guard it must pass the
  // ones before it, so moving a guard changes the message of some row.
  struct Case {
    const char* label;
    nlohmann::ordered_json extra;  // connection settings
    std::function<void()> arrange;
    std::function<nlohmann::ordered_json()> act;
    std::string message;
  };
  // The first two rows carry a bad token but are refused for their symbol, which shows that check
  // comes earlier. The correlated position would also fill the global limit of 1, yet correlation
  // answers first. The per-symbol row raises the global limit to 5 to get past it. In the last row
  // a position with magic 0 does not count towards those limits but does use up the budget: 100% +
  // 1% is above 20%.
  const std::vector<Case> cases = {
      {"boom and crash off",
       {},
       [] {},
       [&] { return run("Boom 1000 Index", "BUY", "x"); },
       "AUTO Boom/Crash desactive pour le moment: executez uniquement en ordre manuel"},
      {"no history",
       {},
       [] {},
       [&] { return run("Step Index", "BUY", "x"); },
       "Strategie systematique non confirmee: Historique M15 incomplet : 0/30 bougies valides"},
      {"no direction",
       {},
       [] {},
       [&] { return execute(" "); },
       "Signal non authentifie: relancez l'analyse avant execution"},
      {"other direction",
       {},
       [] {},
       [&] { return execute(" sell "); },
       "Direction changee: l'analyse affichait SELL, le marche indique maintenant BUY. Ordre annule"},
      {"old token",
       {},
       [] {},
       [&] { return run(SIGNAL_SYMBOL, "buy", "0123456789abcdef01234567"); },
       "Signal expire: une nouvelle bougie est disponible. Relancez l'analyse"},
      {"correlated",
       {},
       [&] { fake->add_position(open_position(7, "Volatility 75 (1s) Index", 750025, 90.0)); },
       [&] { return execute(); },
       "exposition correlee deja ouverte sur Volatility 75 (1s) Index"},
      {"global limit",
       {},
       [&] { fake->add_position(open_position(7, SIGNAL_SYMBOL, 750025, 90.0)); },
       [&] { return execute(); },
       "Limite de positions configuree atteinte (1)"},
      {"per-symbol limit",
       {{"max_auto_positions", 5}},
       [&] { fake->add_position(open_position(7, SIGNAL_SYMBOL, 750025, 90.0)); },
       [&] { return execute(); },
       "Limite de 1 position(s) sur Volatility 75 Index atteinte"},
      {"daily guard",
       {},
       [&] { fake->set_fault(testing::FakeOperation::history_deals_get, testing::FakeFault::absent); },
       [&] { return execute(); },
       "Historique MT5 indisponible: nouvelles entrees en pause, protection active"},
      {"aggregate budget",
       {},
       [&] { fake->add_position(open_position(8, "Step Index", 0)); },
       [&] { return execute(); },
       "budget de risque global 100.0% + 1.0% depasserait 20%"},
  };
  // The actions read dry_run when they are called, not when the table is built, so the same rows
  // serve both passes.
  for (const bool preview : {false, true}) {
    dry_run = preview;
    for (const Case& c : cases) {
      // Positions and the history fault are put back before each row; otherwise an earlier row's
      // leftovers would trigger the wrong guard.
      fake->set_positions({});
      fake->set_fault(testing::FakeOperation::history_deals_get, testing::FakeFault::none);
      // Connecting again applies the row's own settings.
      connect("demo", c.extra);
      c.arrange();
      const nlohmann::ordered_json reply = c.act();
      // The whole reply is compared, so an extra key in a refusal fails too.
      EXPECT_EQ(reply, nlohmann::ordered_json({{"ok", false}, {"message", c.message}}))
          << c.label << (preview ? " (dry run)" : "");
    }
  }
  // After ten cases run both ways, not one order may have reached the terminal.
  EXPECT_TRUE(fake->sent_requests().empty());
}

TEST_F(ManualCommandsTest, ARealAccountAsksForTheSessionAuthorizationFirst) {
  connect_real();
  const nlohmann::ordered_json reply = execute();
  // This refusal carries a flag beside its text, so a caller can ask for the authorization without
  // reading the message.
  EXPECT_EQ(reply["needs_real_confirmation"], true);
  EXPECT_EQ(reply["message"], "Autorisez d'abord la session AUTO reelle avant d'executer un signal IA");
  // Being refused must not switch automatic trading on.
  EXPECT_FALSE(peer.auto_trade());
}

TEST_F(ManualCommandsTest, AnExecutedSignalIsAnAutomaticOrderWithItsHardStopAndItsFullScenario) {
  connect();
  const nlohmann::ordered_json reply = execute();
  ASSERT_EQ(reply["ok"], true) << reply.dump();
  EXPECT_GT(reply["volume"].get<double>(), 0.0);
  ASSERT_EQ(fake->positions().size(), 1U);
  const terminal::Position position = fake->positions().front();
  EXPECT_EQ(reply["ticket"], position.ticket);
  EXPECT_EQ(position.magic, gateway::MT5Gateway::AUTO_MAGIC);
  // For a BUY the protective stop has to sit below the opening price.
  EXPECT_LT(*position.sl, *position.price_open);

  std::lock_guard guard(peer.lock());
  const auto scenarios = mt5().reconcile_auto_scenarios();
  ASSERT_EQ(scenarios.size(), 1U);
  const management::TradeScenario& scenario = scenarios.begin()->second;
  // The plan's own reasons prove the enrichment took place; a bare scenario holds
  // AUTO_ORDER_CONFIRMED instead.
  EXPECT_EQ(scenario.entry_reasons(), plan.reasons);
  EXPECT_EQ(scenario.initial_confidence(), plan.confidence);
  // The position was listed at once, so nothing is left waiting for a later retry.
  EXPECT_TRUE(peer.memory().pending_auto_scenarios.empty());

  // Its story says where it came from: the signal, its token and the report the user read.
  const auto story = mt5().trade_story(position.ticket);
  ASSERT_TRUE(story.has_value());
  EXPECT_EQ(story->origin, management::StoryOrigin::signal);
  // Analysing again gives the token the order carried, since the clock and the bars have not moved
  // in between.
  EXPECT_EQ(story->entry.signal_token, api.analyze(SIGNAL_SYMBOL)["signal_token"].get<std::string>());
  EXPECT_EQ(story->entry.reasons, plan.reasons);
  EXPECT_EQ(story->entry.confidence, static_cast<double>(plan.confidence));
  ASSERT_TRUE(story->entry.analysis_report.has_value());
  EXPECT_NE(story->entry.analysis_report->find(SIGNAL_SYMBOL), std::string::npos);
}

TEST_F(ManualCommandsTest, AnOrderNotListedYetStaysPendingUntilItAppearsOrFiveMinutesPass) {
  connect();
  // The terminal accepts the order but shows no position for it, so the command succeeds while its
  // scenario has no ticket to attach to.
  fake->set_send_effects(testing::SendEffects::none);
  ASSERT_EQ(execute()["ok"], true);
  std::lock_guard guard(peer.lock());
  EXPECT_EQ(peer.memory().pending_auto_scenarios.size(), 1U);
  const auto lines = peer.logs().lines();
  EXPECT_NE(lines.back().find("Scenario BUY Volatility 75 Index: ticket en attente de reconciliation"),
            std::string::npos);

  // The position shows up with its stop: the retry rebuilds it and enriches it.
  const auto now = std::chrono::floor<std::chrono::seconds>(clock->utc_now()).time_since_epoch().count();
  // Symbol, side, stop and entry are those of the plan, and the opening time is the clock's
  // present second, as if the order had just been filled.
  fake->add_position(open_position(41, SIGNAL_SYMBOL, 750025, *plan.invalidation, *plan.entry, now));
  peer._reconcile_pending_auto_scenarios_locked();
  EXPECT_TRUE(peer.memory().pending_auto_scenarios.empty());
  EXPECT_EQ(mt5().reconcile_auto_scenarios().at(41).entry_reasons(), plan.reasons);

  // Another one that never shows up is given up after 300 seconds.
  peer._enrich_latest_auto_scenario_locked("Step Index", "SELL", plan, nullptr);
  // One second past the limit of 300, enough for the retry to drop the entry instead of keeping
  // it.
  clock->advance(301.0);
  peer._reconcile_pending_auto_scenarios_locked();
  EXPECT_TRUE(peer.memory().pending_auto_scenarios.empty());
  // The entry does not vanish silently: the log says the wait is over and that the hard stop stays
  // in place.
  EXPECT_NE(peer.logs().lines().back().find(
                "Scenario SELL Step Index: delai de reconciliation depasse; hard SL conserve"),
            std::string::npos);
}

TEST_F(ManualCommandsTest, EnrichmentNeverRewritesAScenarioThatCarriesItsThesis) {
  connect("demo", {{"max_auto_positions", 5}, {"max_auto_positions_per_symbol", 2}});
  ASSERT_EQ(execute()["ok"], true);
  std::lock_guard guard(peer.lock());
  const auto first = mt5().reconcile_auto_scenarios();
  ASSERT_EQ(first.size(), 1U);

  // A second order whose position is not listed yet: the enriched first one is left alone.
  clock->advance(30.0);
  // No ticket is given, so the search goes by symbol and side. The one match already has its
  // thesis, and this new request must wait rather than overwrite it.
  peer._enrich_latest_auto_scenario_locked(SIGNAL_SYMBOL, "BUY", plan, nullptr);
  // The whole set of scenarios is compared with the copy taken before, so a change to any field
  // would show.
  EXPECT_EQ(mt5().reconcile_auto_scenarios(), first);
  EXPECT_EQ(peer.memory().pending_auto_scenarios.size(), 1U);
}

TEST_F(ManualCommandsTest, TwoOrdersOnOneSymbolAndSideAreEnrichedEachByItsOwnTicket) {
  connect("demo", {{"max_auto_positions", 5}, {"max_auto_positions_per_symbol", 2}});
  std::lock_guard guard(peer.lock());
  const double price = *plan.entry;
  // Orders go straight to the gateway, past execute_signal, so both scenarios start bare and the
  // test decides when to enrich them.
  const auto order = [&] {
    return mt5().place_market("BUY", SIGNAL_SYMBOL, 0.1, price - 2.0, 0.0, gateway::OrderOrigin::automatic);
  };
  const gateway::OrderResult first = order();
  // Ten seconds between the orders make the second clearly the latest.
  clock->advance(10.0);
  const gateway::OrderResult second = order();
  // Both tickets are tested for presence before they are dereferenced to be compared.
  ASSERT_TRUE(first.ticket && second.ticket && *first.ticket != *second.ticket);

  // The first order's enrichment comes last: by symbol and side alone it would take the second.
  peer._enrich_latest_auto_scenario_locked(SIGNAL_SYMBOL, "BUY", plan, nullptr, first.ticket);
  const auto scenarios = mt5().reconcile_auto_scenarios();
  EXPECT_EQ(scenarios.at(*first.ticket).entry_reasons(), plan.reasons);
  // The second order keeps the bare reason, which shows that the given ticket decided and not the
  // opening time.
  EXPECT_EQ(scenarios.at(*second.ticket).entry_reasons(), std::vector<std::string>{"AUTO_ORDER_CONFIRMED"});
}

TEST_F(ManualCommandsTest, TheUsersOwnOrdersAlwaysCarryAStop) {
  // Comparisons with NaN are false, so a plain test for a stop at or below zero would let it
  // through; it needs its own row.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(api.place_order("BUY", SIGNAL_SYMBOL, 0.1, 90.0)["message"], "Compte deconnecte");
  EXPECT_EQ(api.close_position(1)["message"], "Compte deconnecte");
  EXPECT_EQ(api.modify_position(1, 90.0, 0.0)["message"], "Compte deconnecte");
  connect();
  for (double stop : {0.0, -1.0, nan})
    EXPECT_EQ(api.place_order("buy", SIGNAL_SYMBOL, 0.1, stop)["message"],
              "Un Hard Stop Loss est obligatoire avant l'ordre");
  // The refusal comes before the terminal is even asked to check the order.
  EXPECT_TRUE(fake->checked_requests().empty());

  const double price = *plan.entry;
  // Lower case is accepted for the side. The stop is 2 below the plan's entry and the target 4
  // above it.
  const nlohmann::ordered_json placed = api.place_order("buy", SIGNAL_SYMBOL, 0.1, price - 2.0, price + 4.0);
  ASSERT_EQ(placed["ok"], true) << placed.dump();
  const std::uint64_t ticket = fake->positions().front().ticket;
  EXPECT_EQ(placed["ticket"], ticket);
  // A user's order gets the manual number, unlike an executed signal, which gets the automatic
  // one.
  EXPECT_EQ(fake->positions().front().magic, gateway::MT5Gateway::MANUAL_MAGIC);
  // A stop of 0 would remove the protection from a position already open, so a change is held to
  // the same rule as a new order.
  for (double stop : {0.0, nan})
    EXPECT_EQ(api.modify_position(static_cast<std::int64_t>(ticket), stop, 0.0)["message"],
              "Hard Stop Loss obligatoire: suppression du SL refusee");
  // Moving the stop from 2 to 1 below the entry is allowed. The ticket is cast because the
  // terminal holds it unsigned and the command takes it signed.
  EXPECT_EQ(api.modify_position(static_cast<std::int64_t>(ticket), price - 1.0, 0.0)["ok"], true);
  EXPECT_DOUBLE_EQ(*fake->positions().front().sl, price - 1.0);
  EXPECT_EQ(api.close_position(static_cast<std::int64_t>(ticket))["ok"], true);
  EXPECT_TRUE(fake->positions().empty());
}

}  // namespace
}  // namespace kelvoran_trading::app::test
