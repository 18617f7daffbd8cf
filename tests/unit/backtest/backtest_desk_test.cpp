// The page's backtests: one at a time on the desk's own thread, its status, a cancel that keeps the
// last result, the result the panel reads and the files it downloads.
#include <gtest/gtest.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "backtest/backtest_desk.hpp"
#include "backtest/backtest_report.hpp"
#include "support/temporary_folder.hpp"

namespace kelvoran_trading::backtest {
namespace {

// Drives a BacktestDesk through the JSON calls the page makes and checks the replies. start
// launches a run and returns before it ends, so the tests call wait before they read status,
// result or file. Each test builds its own desk on a temporary folder, which keeps one test's last
// result out of another. Most replies are read with a default opposite to the expected value, so a
// missing field fails the check instead of passing it. The one-day request below is the quick run
// the tests share.
const nlohmann::ordered_json kOneDay = {{"symbols", "Step Index"}, {"days", 1}, {"seed", 4}};

TEST(BacktestDesk, RefusesBadRequestsAndASecondRun) {
  testing::TemporaryFolder folder;
  BacktestDesk desk(folder.path() / "page");
  // Sends a request with empty settings and keeps the message of the reply. It really calls start,
  // so a request that was wrongly accepted here would launch a run.
  const auto message = [&](const nlohmann::ordered_json& request) {
    return desk.start(request, nlohmann::ordered_json::object()).value("message", "");
  };
  EXPECT_EQ(message({{"symbols", "Nowhere"}, {"days", 1}}), "Symbole inconnu: Nowhere");
  EXPECT_EQ(message({{"days", 31}}), "Nombre de jours invalide (1 a 30)");
  EXPECT_EQ(message({{"days", 1}, {"seed", -1}}), "Graine invalide");
  EXPECT_EQ(message({{"days", 1}, {"seed", "12a"}}), "Graine invalide");
  EXPECT_EQ(message({{"days", 1}, {"seed", "18446744073709551616"}}), "Graine invalide");  // past 64 bits
  // The request itself is good: the refusal comes from the settings passed beside it.
  EXPECT_EQ(desk.start(kOneDay, {{"partial_close_percent", 80}}).value("ok", true), false);
  // Refusals leave no trace: the state is still idle, and the start below would be turned away if
  // one of them had held the desk.
  EXPECT_EQ(desk.status().value("state", ""), "idle");
  EXPECT_EQ(desk.result(),
            (nlohmann::ordered_json{{"ok", false}, {"message", "Aucun resultat de backtest"}}));

  EXPECT_EQ(desk.start(kOneDay, nlohmann::ordered_json::object()),
            (nlohmann::ordered_json{{"ok", true}, {"message", "Backtest lance"}}));
  // Sent before wait(), while the first run still occupies the desk.
  EXPECT_EQ(message(kOneDay), "Un backtest est deja en cours");
  desk.wait();

  const nlohmann::ordered_json status = desk.status();
  EXPECT_EQ(status.value("state", ""), "done") << status.dump();
  // Compared exactly: a finished run reports a full 1.0, not a value near it.
  EXPECT_EQ(status.value("progress", 0.0), 1.0);
  const nlohmann::ordered_json result = desk.result();
  ASSERT_TRUE(result.value("ok", false)) << result.dump();
  EXPECT_EQ(result["report"]["symbols"], nlohmann::ordered_json::array({"Step Index"}));
  // One row per minute of the single day: 24 x 60 = 1440.
  EXPECT_EQ(result["equity"].size(), 1440u);
  // The list also holds positions still open when the period ends, which the report counts apart:
  // 7 trades and 1 open at the end make 8 rows.
  EXPECT_EQ(result["trades"].size(),
            result["report"].value("trades", 0) + result["report"].value("open_at_end", 0));
  for (const auto& trade : result["trades"])
    EXPECT_TRUE(result["candles"].contains(trade["symbol"].get<std::string>()));
}

TEST(BacktestDesk, ACancelledRunSaysSoAndKeepsTheLastResultAndItsFiles) {
  testing::TemporaryFolder folder;
  BacktestDesk desk(folder.path() / "page");
  // Five days give the run enough work to still be going when cancel arrives. A failed ASSERT_TRUE
  // leaves this lambda, not the test that calls it.
  const auto cancel_a_long_run = [&] {
    ASSERT_TRUE(desk.start({{"days", 5}, {"symbols", "Step Index"}}, nlohmann::ordered_json::object())
                    .value("ok", false));
    EXPECT_TRUE(desk.cancel().value("ok", false));
    // A cancel is a request to the running thread: the final state is read once that run has
    // ended.
    desk.wait();
    EXPECT_EQ(desk.status().value("state", ""), "cancelled");
    EXPECT_EQ(desk.status().value("message", ""), "Backtest annule");
  };
  cancel_a_long_run();
  // With nothing running there is nothing to cancel, so the reply is a refusal.
  EXPECT_FALSE(desk.cancel().value("ok", true));
  EXPECT_FALSE(desk.status().value("has_result", true));
  EXPECT_FALSE(desk.result().value("ok", true)) << "a cancelled run is no result";
  EXPECT_EQ(desk.file("trades.csv").value("message", ""), "Aucun backtest termine");

  ASSERT_TRUE(desk.start(kOneDay, nlohmann::ordered_json::object()).value("ok", false));
  desk.wait();
  // Copies taken before the next cancel, to be compared whole with what the desk serves after it.
  const nlohmann::ordered_json finished = desk.result();
  const nlohmann::ordered_json files = {desk.file("trades.csv"), desk.file("equity.csv"),
                                        desk.file("report.json")};
  ASSERT_TRUE(finished.value("ok", false));

  // This time a finished run stands behind the cancelled one: the state says cancelled while
  // has_result stays true.
  cancel_a_long_run();
  EXPECT_TRUE(desk.status().value("has_result", false));
  EXPECT_EQ(desk.result(), finished);
  EXPECT_EQ(
      (nlohmann::ordered_json{desk.file("trades.csv"), desk.file("equity.csv"), desk.file("report.json")}),
      files);
}

TEST(BacktestDesk, ServesOnlyItsThreeFilesOfTheLastRun) {
  testing::TemporaryFolder folder;
  BacktestDesk desk(folder.path() / "page");
  // A live simulator's seed takes all 64 bits: the page sends it as text.
  const nlohmann::ordered_json request = {
      {"symbols", "Step Index"}, {"days", 1}, {"seed", "18446744073709551615"}};
  ASSERT_TRUE(desk.start(request, nlohmann::ordered_json::object()).value("ok", false));
  desk.wait();
  // The largest seed, 2^64 - 1, must come back digit for digit. A JavaScript number is exact up to
  // 2^53, hence the text field beside the report's number.
  EXPECT_EQ(desk.result().value("seed_text", ""), "18446744073709551615");
  // What each file must start with. The report is indented JSON, so its first line is a lone
  // brace.
  const struct {
    const char* name;
    const char* first_line;
  } served[] = {{"trades.csv", TRADES_HEADER}, {"equity.csv", EQUITY_HEADER}, {"report.json", "{"}};
  for (const auto& file : served) {
    const nlohmann::ordered_json reply = desk.file(file.name);
    ASSERT_TRUE(reply.value("ok", false)) << file.name << reply.dump();
    EXPECT_EQ(reply.value("name", ""), file.name);
    const std::string content = reply.value("content", "");
    EXPECT_EQ(content.substr(0, content.find('\n')), file.first_line);
  }
  const nlohmann::ordered_json report =
      nlohmann::ordered_json::parse(desk.file("report.json").value("content", ""));
  EXPECT_EQ(report["seed"], 18446744073709551615ULL);
  EXPECT_TRUE(report["day_stops"].is_array());
  const std::string trades = desk.file("trades.csv").value("content", "");
  // Counts line ends: the header plus one per trade, so 3 trades need 4. A last row without its
  // line end would fail here.
  EXPECT_EQ(static_cast<std::size_t>(std::count(trades.begin(), trades.end(), '\n')),
            1 + desk.result()["trades"].size());
  // A name outside the three, a path or the stories kept for the page: refused, nothing read.
  for (const char* name : {"stories.jsonl", "../trades.csv", "/etc/passwd", "", "TRADES.CSV", "report.json/"})
    EXPECT_EQ(desk.file(name).value("ok", true), false) << name;
}

}  // namespace
}  // namespace kelvoran_trading::backtest
