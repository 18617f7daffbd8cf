// The page's backtests: one at a time on the desk's own thread, its status, a cancel, and the
// result the panel reads.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "backtest/backtest_desk.hpp"
#include "support/temporary_folder.hpp"

namespace kelvoran_trading::backtest {
namespace {

// One day is 24 x 60 = 1440 minutes, the number of equity points the finished run must return; the
// fixed seed keeps the run repeatable.
const nlohmann::ordered_json kOneDay = {{"symbols", "Step Index"}, {"days", 1}, {"seed", 4}};

TEST(BacktestDesk, RefusesBadRequestsAndASecondRun) {
  testing::TemporaryFolder folder;
  BacktestDesk desk(folder.path() / "page");
  // Each request sent through this helper carries empty settings, so a refusal can only come from
  // the request itself.
  const auto message = [&](const nlohmann::ordered_json& request) {
    return desk.start(request, nlohmann::ordered_json::object()).value("message", "");
  };
  EXPECT_EQ(message({{"symbols", "Nowhere"}, {"days", 1}}), "Symbole inconnu: Nowhere");
  EXPECT_EQ(message({{"days", 31}}), "Nombre de jours invalide (1 a 30)");
  EXPECT_EQ(message({{"days", 1}, {"seed", -1}}), "Graine invalide");
  // Here the request is good and the settings are at fault: 80 lies above the 50 allowed for
  // partial_close_percent. The fallback of true makes a missing "ok" fail too.
  EXPECT_EQ(desk.start(kOneDay, {{"partial_close_percent", 80}}).value("ok", true), false);
  EXPECT_EQ(desk.status().value("state", ""), "idle");
  EXPECT_EQ(desk.result(),
            (nlohmann::ordered_json{{"ok", false}, {"message", "Aucun resultat de backtest"}}));

  EXPECT_EQ(desk.start(kOneDay, nlohmann::ordered_json::object()),
            (nlohmann::ordered_json{{"ok", true}, {"message", "Backtest lance"}}));
  // This has to come before wait(): the second start is refused only while the first run still
  // occupies the desk.
  EXPECT_EQ(message(kOneDay), "Un backtest est deja en cours");
  desk.wait();

  const nlohmann::ordered_json status = desk.status();
  EXPECT_EQ(status.value("state", ""), "done") << status.dump();
  EXPECT_EQ(status.value("progress", 0.0), 1.0);
  const nlohmann::ordered_json result = desk.result();
  ASSERT_TRUE(result.value("ok", false)) << result.dump();
  EXPECT_EQ(result["report"]["symbols"], nlohmann::ordered_json::array({"Step Index"}));
  EXPECT_EQ(result["equity"].size(), 1440u);
  // The list holds closed trades and those still open at the end, so 3 closed and 1 open must give
  // 4 rows.
  EXPECT_EQ(result["trades"].size(),
            result["report"].value("trades", 0) + result["report"].value("open_at_end", 0));
  for (const auto& trade : result["trades"])
    EXPECT_TRUE(result["candles"].contains(trade["symbol"].get<std::string>()));
}

TEST(BacktestDesk, ACancelledRunSaysSo) {
  testing::TemporaryFolder folder;
  BacktestDesk desk(folder.path() / "page");
  ASSERT_TRUE(desk.start({{"days", 5}, {"symbols", "Step Index"}}, nlohmann::ordered_json::object())
                  .value("ok", false));
  EXPECT_TRUE(desk.cancel().value("ok", false));
  desk.wait();
  // The state is read after wait(), once the run has really stopped; a further cancel then finds
  // nothing to stop.
  EXPECT_EQ(desk.status().value("state", ""), "cancelled");
  EXPECT_EQ(desk.status().value("message", ""), "Backtest annule");
  EXPECT_FALSE(desk.cancel().value("ok", true));
}

}  // namespace
}  // namespace kelvoran_trading::backtest
