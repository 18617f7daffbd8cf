/*
 * Pins the two outputs of an EngineReport, the French text from format() and the JSON object,
 * character by character. Each test fills a report directly and compares the complete result, so a
 * change in spacing, field order or number format shows up at once. The main difference between
 * the two lies in absent values: the text prints a placeholder where the JSON holds null.
 */
#include "market/engine_report.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace kelvoran_trading::market {
namespace {

TEST(EngineReportFormat, EmptyReportShowsPlaceholdersAndABareBullet) {
  // Only the three texts are set, so the remaining lines show what the default values print. The
  // empty detail list still produces its bullet, and no newline follows it.
  EngineReport report;
  report.symbol = "XAUUSD";
  report.direction = "ATTENDRE";
  report.duration = "Scalping";
  EXPECT_EQ(report.format(),
            "Actif : XAUUSD\n"
            "\n"
            "Direction : ATTENDRE\n"
            "\n"
            "Confiance : 0 %\n"
            "\n"
            "Entree ideale : --\n"
            "\n"
            "Zone d'entree : --\n"
            "\n"
            "Stop Loss : --\n"
            "\n"
            "Take Profit 1 : --\n"
            "Take Profit 2 : --\n"
            "Take Profit 3 : --\n"
            "\n"
            "Ratio Risque/Rendement : 1:0.0\n"
            "\n"
            "Duree estimee : Scalping\n"
            "\n"
            "Analyse detaillee :\n"
            "* ");
}

TEST(EngineReportFormat, PricesWithFiveDecimalsAndAtMostThreeTargets) {
  // The values are positional and follow the order of the struct's fields. The fourth target, 1.6,
  // is there to be left out of the text, which has room for three.
  EngineReport report{"EURUSD", "BUY", 100, 1.2, std::pair{1.19, 1.21}, 1.1, {1.3, 1.4, 1.5, 1.6}, 2.25,
                      "Intraday", {"un", "deux"}};
  EXPECT_EQ(report.format(),
            "Actif : EURUSD\n\nDirection : BUY\n\nConfiance : 100 %\n\n"
            "Entree ideale : 1.20000\n\n"
            "Zone d'entree : 1.19000 - 1.21000\n\n"
            "Stop Loss : 1.10000\n\n"
            "Take Profit 1 : 1.30000\nTake Profit 2 : 1.40000\nTake Profit 3 : 1.50000\n\n"
            "Ratio Risque/Rendement : 1:2.2\n\n"  // 2.25 rounds half to even
            "Duree estimee : Intraday\n\n"
            "Analyse detaillee :\n* un\n* deux");

  report.take_profits = {1.3};
  const std::string one_target = report.format();
  // With one target, the second and third lines remain and show the placeholder, so the layout
  // keeps its height.
  EXPECT_NE(one_target.find("Take Profit 1 : 1.30000\nTake Profit 2 : --\nTake Profit 3 : --\n"),
            std::string::npos);
}

TEST(EngineReportJson, FieldsInOrderWithNulls) {
  // Absent entry, zone and stop become null, but having no targets gives an empty array. The ratio
  // stays a floating-point number and prints as 0.0.
  EngineReport report{"XAUUSD", "ATTENDRE", 34, std::nullopt, std::nullopt, std::nullopt, {}, 0.0,
                      "Scalping", {"a"}};
  EXPECT_EQ(nlohmann::ordered_json(report).dump(),
            R"({"symbol":"XAUUSD","direction":"ATTENDRE","confidence":34,"entry":null,"zone":null,)"
            R"("stop_loss":null,"take_profits":[],"ratio":0.0,"duration":"Scalping","details":["a"]})");
  report.entry = 2.5;
  report.zone = std::pair{2.0, 3.0};
  EXPECT_EQ(nlohmann::ordered_json(report)["zone"].dump(), "[2.0,3.0]");
}

}  // namespace
}  // namespace kelvoran_trading::market
