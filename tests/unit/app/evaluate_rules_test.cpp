// `kelvoran evaluate --engine rules`: the rule-based engine's report as JSON with its text.
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/evaluate_command.hpp"
#include "market/rules_engine.hpp"
#include "platform/files.hpp"
#include "support/temporary_folder.hpp"
#include "unit/market/rules_test_bars.hpp"

namespace kelvoran_trading::app {
namespace {

using ::testing::ElementsAre;

// The first push turns a missing entry into an array, so a timeframe without bars leaves no key at
// all in the document.
std::string market_text(const market::MarketMap& market) {
  nlohmann::json document = nlohmann::json::object();
  for (const auto& [code, bars] : market)
    for (const market::Candle& bar : bars)
      document[code].push_back({{"time", platform::to_epoch_seconds(bar.utc_time())},
                                {"open", bar.open()},
                                {"high", bar.high()},
                                {"low", bar.low()},
                                {"close", bar.close()},
                                {"volume", bar.volume()}});
  return document.dump();
}

// Each call works in its own temporary folder, which lasts until the printed text has been parsed.
// The ordered document keeps the printed order of the fields for the tests.
nlohmann::ordered_json evaluate_with_rules(const market::MarketMap& market) {
  kelvoran_trading::testing::TemporaryFolder folder;
  const auto file = folder.path() / "market.json";
  platform::write_file_atomically(file, market_text(market));
  std::ostringstream output, error;
  // This check does not stop the function. After a failure with no output, the parse below throws,
  // so the test still ends as failed, with the error text already shown.
  EXPECT_EQ(run_evaluate_command({file.string(), "XAUUSD", "rules"}, output, error), 0) << error.str();
  return nlohmann::ordered_json::parse(output.str());
}

TEST(EvaluateRulesTest, PrintsTheEngineReportFieldsAndItsText) {
  market::MarketMap market;
  // All seven required timeframes receive the same bars, so they cannot disagree on direction and
  // the engine reaches a full plan with a confidence of 100.
  for (const char* code : {"D1", "H4", "H1", "M30", "M15", "M5", "M1"})
    market.emplace(code, market::rules_test::bars(market::rules_test::zigzag(60, 100.0, 2.0, -1.0), 200.0));
  const nlohmann::ordered_json printed = evaluate_with_rules(market);

  std::vector<std::string> keys;
  for (const auto& item : printed.items()) keys.push_back(item.key());
  // These fields differ from the systematic engine's: there is a zone, a ratio and a duration, and
  // the stop is called stop_loss and not invalidation.
  EXPECT_THAT(keys, ElementsAre("symbol", "direction", "confidence", "entry", "zone", "stop_loss", "take_profits",
                                "ratio", "duration", "details", "report"));
  EXPECT_EQ(printed["direction"], "BUY");
  EXPECT_EQ(printed["confidence"], 100);
  EXPECT_EQ(printed["zone"].size(), 2u);
  EXPECT_EQ(printed["take_profits"].size(), 3u);
  // The expected text comes from the engine called directly on the bars in memory. It matches only
  // if writing the market to JSON and reading it back changes nothing that the report shows.
  EXPECT_EQ(printed["report"], market::evaluate_engine("XAUUSD", market).format());
}

TEST(EvaluateRulesTest, MissingTimeframesPrintNullLevels) {
  // An empty map is written as an empty object, which is a valid input: the command must still
  // return 0 and print a waiting report.
  const nlohmann::ordered_json printed = evaluate_with_rules({});
  EXPECT_EQ(printed["direction"], "ATTENDRE");
  EXPECT_TRUE(printed["entry"].is_null());
  EXPECT_TRUE(printed["zone"].is_null());
  EXPECT_TRUE(printed["stop_loss"].is_null());
  // The details are a list even for one message. It names every missing timeframe at once, from
  // the longest to the shortest, and the report repeats it as its last bullet.
  EXPECT_EQ(printed["details"], nlohmann::ordered_json::array(
                                    {"Timeframes obligatoires manquants: D1, H4, H1, M30, M15, M5, M1"}));
  EXPECT_THAT(printed["report"].get<std::string>(),
              ::testing::EndsWith("* Timeframes obligatoires manquants: D1, H4, H1, M30, M15, M5, M1"));
}

}  // namespace
}  // namespace kelvoran_trading::app
