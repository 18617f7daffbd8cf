/*
 * Runs the evaluate command in process on market files written to a temporary folder, and checks
 * its exit status, its JSON output and its error text. The fixture's run writes the given text and
 * hands over to run_file, which calls the command with its own streams and returns what they
 * received. Plans, waiting plans included, exit with 0 and print JSON; bad input exits with 2 and
 * leaves a message on the error stream. The last test calls the command directly because it varies
 * the symbol, which the fixture fixes to XAUUSD.
 */
#include "app/evaluate_command.hpp"

#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/files.hpp"
#include "support/temporary_folder.hpp"
#include "unit/market/market_builder.hpp"

namespace kelvoran_trading::app {
namespace {

using ::testing::HasSubstr;

// Writes the market in the form the command reads: one key for each timeframe code, holding an
// array of bars with the time in epoch seconds.
nlohmann::json market_document(const market::MarketMap& market) {
  nlohmann::json document = nlohmann::json::object();
  for (const auto& [code, bars] : market) {
    nlohmann::json rows = nlohmann::json::array();
    for (const market::Candle& bar : bars)
      rows.push_back({{"time", platform::to_epoch_seconds(bar.utc_time())},
                      {"open", bar.open()},
                      {"high", bar.high()},
                      {"low", bar.low()},
                      {"close", bar.close()},
                      {"volume", bar.volume()}});
    document[code] = rows;
  }
  return document;
}

struct CommandRun {
  int status;
  std::string output;
  std::string error;
};

class EvaluateCommand : public ::testing::Test {
 protected:
  // The content is written as it is, so a test can pass text that is not valid JSON.
  CommandRun run(const std::string& content, const std::string& engine = "systematic") {
    const auto file = folder_.path() / "market.json";
    platform::write_file_atomically(file, content);
    return run_file(file.string(), engine);
  }
  // Does not create the file, which lets a test name one that is absent.
  CommandRun run_file(const std::string& file, const std::string& engine = "systematic") {
    std::ostringstream output, error;
    const int status = run_evaluate_command({file, "XAUUSD", engine}, output, error);
    return {status, output.str(), error.str()};
  }

  kelvoran_trading::testing::TemporaryFolder folder_;
};

TEST_F(EvaluateCommand, PrintsThePlanAndItsReport) {
  const CommandRun result = run(market_document(market::testing::buy_market()).dump());
  ASSERT_EQ(result.status, 0) << result.error;
  EXPECT_TRUE(result.error.empty());
  // The ordered variant keeps the keys as printed; plain nlohmann::json would sort them and the
  // order check below would say nothing about the output.
  const auto printed = nlohmann::ordered_json::parse(result.output);
  std::vector<std::string> keys;
  for (const auto& item : printed.items()) keys.push_back(item.key());
  EXPECT_THAT(keys, ::testing::ElementsAre("signal", "confidence", "entry", "invalidation", "take_profits",
                                           "reasons", "report"));
  EXPECT_EQ(printed["signal"], "BUY");
  EXPECT_EQ(printed["confidence"], 100);
  EXPECT_EQ(printed["take_profits"].size(), 2u);
  const std::string report = printed["report"];
  EXPECT_THAT(report, ::testing::StartsWith("Actif : XAUUSD\n\nDirection : BUY\n\nConfiance : 100 %\n"));
  EXPECT_THAT(report, ::testing::EndsWith("\n* Configuration BUY/SELL alignee et confirmee"));
}

TEST_F(EvaluateCommand, WaitingPlanHasNullLevels) {
  // An empty object is a valid market without history, so the command succeeds and the plan says
  // what it is waiting for: 0 of 30, 60 and 3 bars.
  const CommandRun result = run("{}");
  ASSERT_EQ(result.status, 0);
  const auto printed = nlohmann::json::parse(result.output);
  EXPECT_EQ(printed["signal"], "AUCUN TRADE");
  EXPECT_TRUE(printed["entry"].is_null());
  EXPECT_TRUE(printed["invalidation"].is_null());
  EXPECT_THAT(printed["report"].get<std::string>(),
              HasSubstr("* ATTENDRE: Historique en cours de chargement : M15 0/30, M5 0/60, M1 0/3"));
}

TEST_F(EvaluateCommand, BadInputExitsWithTwoAndAMessage) {
  struct Case {
    std::string content;
    const char* message;
  };
  // One case for each stage that can refuse the file: the parsing, the shape of the document, then
  // the values of a bar, whose high of 0.5 lies below its open of 1.
  const Case cases[] = {
      {"{not json", "JSON invalide"},
      {"[1, 2]", "marche invalide"},
      {R"({"M1": [{"time": 0, "open": 1, "high": 0.5, "low": 0.4, "close": 1}]})", "OHLC incoherent"},
  };
  for (const Case& c : cases) {
    const CommandRun result = run(c.content);
    EXPECT_EQ(result.status, 2) << c.content;
    // Nothing may reach the output on a failure, so a caller never reads a partial plan.
    EXPECT_TRUE(result.output.empty());
    EXPECT_THAT(result.error, HasSubstr(c.message));
  }
  const CommandRun missing = run_file((folder_.path() / "absent.json").string());
  EXPECT_EQ(missing.status, 2);
  EXPECT_THAT(missing.error, HasSubstr("Erreur: Fichier de marche illisible"));
  // The market is the empty object accepted above, so the engine's name is what causes the
  // refusal.
  const CommandRun unknown = run("{}", "oracle");
  EXPECT_EQ(unknown.status, 2);
  EXPECT_THAT(unknown.error, HasSubstr("Moteur inconnu pour --engine: oracle (systematic ou rules)"));
}

TEST_F(EvaluateCommand, ACatalogueNameTakesItsSpellingAndAnyOtherIsAnalysedAsTypedWithANote) {
  const auto file = folder_.path() / "market.json";
  platform::write_file_atomically(file, market_document(market::testing::buy_market()).dump());
  const auto report_of = [](const std::ostringstream& output) {
    return nlohmann::json::parse(output.str())["report"].get<std::string>();
  };
  std::ostringstream found_output, found_error;
  // The surrounding spaces and the lower case are dropped, and a name found this way leaves the
  // error stream empty.
  ASSERT_EQ(run_evaluate_command({file.string(), " xauusd ", "systematic"}, found_output, found_error), 0)
      << found_error.str();
  EXPECT_THAT(report_of(found_output), ::testing::StartsWith("Actif : XAUUSD\n"));
  EXPECT_EQ(found_error.str(), "");

  // A broker's own name, or a slip: analysed under that name, with the closest catalogue names.
  std::ostringstream output, error;
  // An unknown name is not an error: the status stays 0 and the note goes to the error stream, so
  // the output still parses as JSON.
  ASSERT_EQ(run_evaluate_command({file.string(), "Volatilty 75 Index", "systematic"}, output, error), 0);
  EXPECT_THAT(report_of(output), ::testing::StartsWith("Actif : Volatilty 75 Index\n"));
  EXPECT_EQ(error.str(),
            "Note: Symbole inconnu: Volatilty 75 Index (les plus proches: Volatility 75 Index, Volatility 75 "
            "(1s) Index, Volatility 25 Index) dans le simulateur integre; analyse sous ce nom\n");
}

}  // namespace
}  // namespace kelvoran_trading::app
