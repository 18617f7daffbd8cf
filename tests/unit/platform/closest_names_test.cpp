// The names offered beside a refusal: the closest first, only close ones, compared as instrument keys.
#include "platform/closest_names.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace kelvoran_trading::platform {
namespace {

using ::testing::ElementsAreArray;

const std::vector<std::string> kCatalogueSample = {"Volatility 10 Index",
                                                   "Volatility 75 Index",
                                                   "Volatility 75 (1s) Index",
                                                   "Boom 300 Index",
                                                   "Boom 500 Index",
                                                   "Boom 1000 Index",
                                                   "Crash 500 Index",
                                                   "XAUUSD",
                                                   "XAGUSD",
                                                   "EURUSD",
                                                   "EURJPY"};

TEST(ClosestNames, RanksTyposAndBeginningsAndOffersNothingFar) {
  struct Case {
    const char* typed;
    std::vector<std::string> closest;
  };
  const Case cases[] = {
      // One letter wrong, case and spacing ignored.
      {"xausd", {"XAUUSD", "XAGUSD"}},
      {"eurusdm", {"EURUSD"}},
      // A changed number is further than a misspelt word.
      {"VOLATILITY75INDEX", {"Volatility 75 Index", "Volatility 75 (1s) Index", "Volatility 10 Index"}},
      {"Volatilty 75 Index", {"Volatility 75 Index", "Volatility 75 (1s) Index"}},
      {"Boom 600 Index", {"Boom 300 Index", "Boom 500 Index"}},
      // A beginning ranks the names it starts before the others; ties keep the list's order.
      {"boom", {"Boom 300 Index", "Boom 500 Index", "Boom 1000 Index"}},
      {"Volatilty 75", {"Volatility 75 Index", "Volatility 75 (1s) Index"}},
      {"crash 5", {"Crash 500 Index"}},
      // Nothing close, or nothing typed that could compare.
      {"Nowhere Index", {}},
      {"GBPCHF", {}},
      {" - ", {}},
      {"b", {}},
  };
  for (const Case& test_case : cases)
    EXPECT_THAT(closest_names(test_case.typed, kCatalogueSample), ElementsAreArray(test_case.closest))
        << test_case.typed;
  EXPECT_THAT(closest_names("boom", kCatalogueSample, 1), ElementsAreArray({"Boom 300 Index"}));
}

TEST(ClosestNames, TheHintIsTheTailOfARefusal) {
  EXPECT_EQ(closest_names_hint("xausd", kCatalogueSample), " (les plus proches: XAUUSD, XAGUSD)");
  EXPECT_EQ(closest_names_hint("--dayz", {"--help", "--days", "--seed"}), " (les plus proches: --days)");
  EXPECT_EQ(closest_names_hint("Nowhere", kCatalogueSample), "");
}

}  // namespace
}  // namespace kelvoran_trading::platform
