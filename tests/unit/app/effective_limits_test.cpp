/*
 * Checks which limits really apply once the stored configuration, the account mode and the
 * real-account grant are combined. The fixture's helpers each take the lock for one question, and
 * the tests change the inputs through a connection, a grant or a replaced configuration. The same
 * results are then read back as single figures, as the summary line and as fields of the status
 * object, which have to agree.
 */
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "unit/app/connected_api.hpp"

namespace kelvoran_trading::app::test {
namespace {

using nlohmann::ordered_json;

class EffectiveLimitsTest : public ConnectedApiTest {
 protected:
  std::string summary() {
    std::lock_guard guard(peer.lock());
    return peer._effective_risk_summary_locked();
  }
  // With no symbol given, the general risk is asked for. A Boom or Crash name brings in the spike
  // multiplier.
  double risk(std::string_view symbol = {}) {
    std::lock_guard guard(peer.lock());
    return peer._effective_auto_risk_percent_locked(symbol);
  }
  bool live_protection() {
    std::lock_guard guard(peer.lock());
    return peer._legacy_profit_protection_live_locked();
  }
  bool early_exit_simulation() {
    std::lock_guard guard(peer.lock());
    return peer._early_exit_simulation_locked();
  }
};

TEST_F(EffectiveLimitsTest, WithoutConfigurationTheFallbacksApply) {
  EXPECT_EQ(summary(), "RISQUE -- \u00b7 BUDGET -- \u00b7 STOP -- \u00b7 MAX --");
  // The same text as above with the dot written as its UTF-8 bytes. Both lines hold only if string
  // literals are compiled as UTF-8, which the expected texts of the other tests rely on.
  EXPECT_EQ(summary(), "RISQUE -- \xc2\xb7 BUDGET -- \xc2\xb7 STOP -- \xc2\xb7 MAX --");
  EXPECT_TRUE(early_exit_simulation());
  EXPECT_FALSE(live_protection());
  // Taken only now, because the helpers used above lock for themselves.
  std::lock_guard guard(peer.lock());
  EXPECT_EQ(peer._effective_auto_risk_percent_locked("Boom 1000 Index"), 0.25);
  // With no configuration the budget and the daily stop fall back to a figure too large to bind,
  // while the risk stays at 0.25 and the position count at 1.
  EXPECT_EQ(peer._effective_aggregate_risk_percent_locked(), 1000000.0);
  EXPECT_EQ(peer._effective_daily_loss_percent_locked(), 1000000.0);
  EXPECT_EQ(peer._effective_max_positions_locked(), 1);
  EXPECT_EQ(peer._configured_real_risk_percent_locked(), 0.25);
}

TEST_F(EffectiveLimitsTest, TheSummaryShowsTheEffectiveFiguresInGeneralForm) {
  connect("demo", {{"max_risk_percent", 1.5},
                   {"max_aggregate_open_risk_percent", 1000000},
                   {"daily_loss_percent", 3},
                   {"max_auto_positions", 4}});
  // General form keeps six significant digits and drops trailing zeros, so 3 prints as "3" and the
  // seven-digit 1000000 turns into "1e+06".
  EXPECT_EQ(summary(), "RISQUE 1.5% \u00b7 BUDGET 1e+06% \u00b7 STOP 3% \u00b7 MAX 4");
}

TEST_F(EffectiveLimitsTest, OnAnUnauthorisedRealAccountTheRiskStaysAtTheDefaultGrant) {
  // The configured 2% is held at 0.25% because no grant was given. The other three figures are the
  // same defaults that a demo connection shows.
  connect_real({{"max_risk_percent", 2}});
  EXPECT_EQ(summary(), "RISQUE 0.25% \u00b7 BUDGET 20% \u00b7 STOP 3% \u00b7 MAX 1");
}

TEST_F(EffectiveLimitsTest, BoomAndCrashTakeTheirShareOfTheRisk) {
  const struct {
    double multiplier;
    const char* symbol;
    double risk;
  } cases[] = {
      {0.5, "Boom 1000 Index", 0.5},
      {0.5, "Crash 500 Index", 0.5},
      {0.5, "EURUSD", 1.0},
      {0.05, "Boom 1000 Index", 0.1},  // stored below the floor: acts as 0.1
      {3.0, "Boom 1000 Index", 1.0},   // above the ceiling: the full risk
  };
  // With a general risk of 1%, each expected risk equals the multiplier after its limits: 0.05 is
  // raised to 0.1, 3.0 is cut to 1.0, and EURUSD ignores it altogether.
  connect("demo", {{"max_risk_percent", 1}});
  for (const auto& entry : cases) {
    // Stored files are taken as they are, so the record may hold values the panel would refuse.
    config::BrokerConfig stored = *peer.config();
    stored.spike_synthetic_risk_multiplier = entry.multiplier;
    // The active configuration is shared as a constant object, so a changed copy replaces it. Each
    // round overwrites the same field, so nothing carries over from the previous case.
    peer.config() = std::make_shared<const ActiveConfig>(stored);
    EXPECT_DOUBLE_EQ(risk(entry.symbol), entry.risk) << entry.multiplier << " " << entry.symbol;
  }
}

// Live protection needs either a demo account that the terminal confirms or a real one with a
// grant. The stored simulation switch is followed in the first four cases, but the grant turns
// simulation off even where it is stored as on.
TEST_F(EffectiveLimitsTest, ProtectionFlagsFollowTheAccountModeAndTheAuthorization) {
  const struct {
    const char* name;
    const char* declared;
    int reported;
    bool stored_simulation;
    bool grant;
    bool live;
    bool simulation;
  } cases[] = {
      {"confirmed demo, simulation off", "demo", terminal::ACCOUNT_TRADE_MODE_DEMO, false, false, true,
       false},
      {"confirmed demo, simulation on", "demo", terminal::ACCOUNT_TRADE_MODE_DEMO, true, false, true,
       true},
      {"unconfirmed demo", "demo", terminal::ACCOUNT_TRADE_MODE_REAL, true, false, false, true},
      {"real, not authorised", "real", terminal::ACCOUNT_TRADE_MODE_REAL, true, false, false, true},
      {"real, authorised", "real", terminal::ACCOUNT_TRADE_MODE_REAL, true, true, true, false},
  };
  for (const auto& entry : cases) {
    // Set before connecting, so that the terminal's reported mode can contradict the declared one,
    // as in the unconfirmed demo case.
    fake->set_account(terminal_account(entry.reported));
    connect(entry.declared, {{"early_exit_simulation", entry.stored_simulation}});
    // The only case with a grant is the last one, so no other case runs after an authorisation.
    if (entry.grant) {
      ASSERT_TRUE(authorize().accepted) << entry.name;
    }
    EXPECT_EQ(live_protection(), entry.live) << entry.name;
    EXPECT_EQ(early_exit_simulation(), entry.simulation) << entry.name;
    // The status object must carry the same two flags as the direct questions above.
    const ordered_json status = peer._auto_status();
    EXPECT_EQ(status["profit_protection_live"], entry.live) << entry.name;
    EXPECT_EQ(status["structural_exit_simulation"], entry.simulation) << entry.name;
  }
}

TEST_F(EffectiveLimitsTest, TheStatusObjectShowsTheCurrentSwitchAndTheRecord) {
  connect("demo");
  peer._set_auto_status(AutoState::waiting_signal, "analyse en cours",
                        {.symbol = "EURUSD", .confidence = 72.9});
  peer.auto_trade() = true;  // the record still says disabled
  const ordered_json status = peer._auto_status();
  std::vector<std::string> keys;
  for (const auto& item : status.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "enabled", "operational", "state", "message", "symbol", "confidence",
                      "last_check_at", "watchlist_count", "profit_protection_live",
                      "structural_exit_simulation", "account_mode", "real_auto_authorized",
                      "authorization_scope", "requires_real_confirmation",
                      "manual_position_protection", "risk_summary"}));
  // True comes from the current switch and not from the record, which was written while automatic
  // trading was still off.
  EXPECT_EQ(status["enabled"], true);
  EXPECT_EQ(status["state"], "WAITING_SIGNAL");
  EXPECT_EQ(status["symbol"], "EURUSD");
  // The recorded 72.9 is truncated; rounding would give 73.
  EXPECT_EQ(status["confidence"], 72);
  EXPECT_EQ(status["account_mode"], "demo");
  EXPECT_EQ(status["authorization_scope"], "session");
  EXPECT_EQ(status["requires_real_confirmation"], false);
  EXPECT_EQ(status["risk_summary"], "RISQUE 1% \u00b7 BUDGET 20% \u00b7 STOP 3% \u00b7 MAX 1");
}

}  // namespace
}  // namespace kelvoran_trading::app::test
