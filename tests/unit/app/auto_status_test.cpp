/*
 * Checks the record that the page shows for the automatic mode and the journal lines written along
 * with it. `_set_auto_status` refreshes the record on every call shown here, but adds a line only
 * when state, message or symbol differs from the last record. The manual clock makes the
 * timestamps exact, and the last two tests cover the number and time formats used by the record.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include <nlohmann/json.hpp>

#include "app/trading_api.hpp"
#include "support/manual_clock.hpp"
#include "unit/app/trading_api_test_peer.hpp"

namespace kelvoran_trading::app {
namespace {

// Members are built in this order, which matters: `api` takes the clock and `peer` refers to
// `api`. No worker is started, so the status changes only when a test changes it.
class AutoStatusTest : public ::testing::Test {
 protected:
  std::shared_ptr<testing::ManualClock> clock = std::make_shared<testing::ManualClock>();
  TradingApi api{WorkerStart::none, DEFAULT_AUTO_INTERVAL, {.clock = clock}};
  TradingApiTestPeer peer{api};
};

// The dumped text is compared, not the parsed object, so the order of the keys is checked too.
TEST_F(AutoStatusTest, StartsOffWithTheActivationMessageInPageOrder) {
  EXPECT_EQ(peer.status().to_json().dump(),
            R"({"enabled":false,"operational":false,"state":"OFF",)"
            R"("message":"AUTO TRADE desactive - activation requise a chaque ouverture",)"
            R"("symbol":"","confidence":0,"last_check_at":"","watchlist_count":0})");
  EXPECT_TRUE(peer.logs().empty());
}

TEST_F(AutoStatusTest, RecordsEveryFieldAndOneLogLinePerChange) {
  peer.auto_trade() = true;
  peer.memory().watch_list.refresh({"EURUSD", "GBPUSD", "XAUUSD"});
  // A quarter of a second gives the timestamp a fraction, written with six digits as ".250000".
  clock->advance(0.25);
  peer._set_auto_status(AutoState::waiting_signal, "pas de signal",
                        {.symbol = "EURUSD", .confidence = 72.9, .operational = true});
  const AutoStatus& record = peer.status();
  EXPECT_TRUE(record.enabled);
  EXPECT_TRUE(record.operational);
  EXPECT_EQ(record.state, AutoState::waiting_signal);
  EXPECT_EQ(record.symbol, "EURUSD");
  EXPECT_EQ(record.confidence, 72);
  EXPECT_EQ(record.to_json()["last_check_at"], "2026-01-05T12:00:00.250000Z");
  EXPECT_EQ(record.watchlist_count, 3);
  EXPECT_EQ(peer.logs().lines(), (std::vector<std::string>{"AUTO EURUSD: pas de signal"}));
}

// Confidence and time are outside the triple: going from 10 to 20 a second later updates the
// record but leaves one line.
TEST_F(AutoStatusTest, SameTripleRefreshesTheRecordWithoutAnotherLine) {
  peer._set_auto_status(AutoState::waiting, "attente", {.confidence = 10});
  clock->advance(1.0);
  peer._set_auto_status(AutoState::waiting, "attente", {.confidence = 20});
  EXPECT_EQ(peer.logs().lines(), (std::vector<std::string>{"AUTO: attente"}));
  EXPECT_EQ(peer.status().confidence, 20);
  EXPECT_EQ(peer.status().to_json()["last_check_at"], "2026-01-05T12:00:01Z");

  // A change of symbol alone is a new triple.
  peer._set_auto_status(AutoState::waiting, "attente", {.symbol = "US30"});
  EXPECT_EQ(peer.logs().size(), 2U);
  EXPECT_EQ(peer.logs().lines().back(), "AUTO US30: attente");
}

TEST_F(AutoStatusTest, SilentRecordNeverAddsALineButStillChangesTheRecord) {
  peer._set_auto_status(AutoState::off, "AUTO TRADE desactive", {.journal = StatusJournal::silent});
  EXPECT_TRUE(peer.logs().empty());
  EXPECT_EQ(peer.status().message, "AUTO TRADE desactive");
  // The silent record is now the remembered one: repeating it with the journal on adds nothing.
  peer._set_auto_status(AutoState::off, "AUTO TRADE desactive");
  EXPECT_TRUE(peer.logs().empty());
}

TEST(WholeConfidence, TakesTheWholePartTowardZero) {
  EXPECT_EQ(whole_confidence(87.99), 87);
  EXPECT_EQ(whole_confidence(-1.5), -1);
  // NaN and infinity have no whole part, and converting them to an integer is undefined in C++, so
  // they must become 0 first.
  EXPECT_EQ(whole_confidence(std::nan("")), 0);
  EXPECT_EQ(whole_confidence(std::numeric_limits<double>::infinity()), 0);
}

TEST(Timestamp, LeavesOutAZeroFraction) {
  auto clock = std::make_shared<testing::ManualClock>();
  TradingApi api(WorkerStart::none, 2.0, {.clock = clock});
  TradingApiTestPeer peer(api);
  EXPECT_EQ(peer._timestamp(), "2026-01-05T12:00:00Z");
  // One microsecond, the smallest step that the six digits can show.
  clock->advance(0.000001);
  EXPECT_EQ(peer._timestamp(), "2026-01-05T12:00:00.000001Z");
}

}  // namespace
}  // namespace kelvoran_trading::app
