// The watch list's ranking and rotation as free functions, over plain listings and scripted
// position counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/watch_list.hpp"
#include "unit/app/scripted_positions.hpp"

namespace kelvoran_trading::app::test {
namespace {

using Names = std::vector<std::string>;

// Compact forms keep lower-case letters and digits only, so BTC-USD finds its listed name and gets
// rank 16, the last of the 17 preferred names. The suffix in EURUSD.m survives as eurusdm, which
// is not listed, so it gets 18, behind them.
TEST(WatchListRanking, CompactFormsAndPriorities) {
  EXPECT_EQ(compact_symbol("Volatility 75 (1s) Index"), "volatility751sindex");
  EXPECT_EQ(compact_symbol("EUR/USD.m"), "eurusdm");
  EXPECT_EQ(auto_priority("volatility 75 index"), 0U);
  EXPECT_EQ(auto_priority("BTC-USD"), 16U);
  EXPECT_EQ(auto_priority("EURUSD.m"), 18U);
}

TEST(WatchListRanking, EligibleSymbolsInRankOrder) {
  struct Case {
    const char* name;
    Names available;
    WatchListRules rules;
    Names expected;
  };
  // An eligible focus leads, then the preferred names by priority, then the others by compact
  // form, which is why AUDUSD comes before EURUSD.m (audusd before eurusdm). EURUSD.x and
  // EUR/USD.x share the form eurusdx and so keep their listed order. Vol-atility 10 is left out
  // because its lower-case name does not contain the word volatility, although its compact form
  // does.
  const Case cases[] = {
      {"the chart's symbol leads, then the priorities",
       {"Volatility 75 Index", "EURUSD"},
       {.focus_symbol = "eurusd"},
       {"EURUSD", "Volatility 75 Index"}},
      {"a suffixed name is eligible but unlisted; unlisted names follow in compact order",
       {"EURUSD.m", "US30", "AUDUSD", "EURUSD"},
       {},
       {"EURUSD", "US30", "AUDUSD", "EURUSD.m"}},
      {"a focus that is not eligible changes nothing",
       {"GBPUSD", "EURUSD"},
       {.focus_symbol = "Apple"},
       {"EURUSD", "GBPUSD"}},
      {"names of neither group are never watched; synthetic words are read in the lower-case name",
       {"Apple Inc", "Germany 40", "GER40", "Jump 10 Index", "STEP INDEX", "Vol-atility 10"},
       {},
       {"STEP INDEX", "GER40", "Jump 10 Index"}},
      {"Boom and Crash keep their priorities 4 to 7 when allowed",
       {"Boom 1000 Index", "Crash 1000 Index", "Boom 500 Index", "Crash 500 Index", "Step Index"},
       {},
       {"Crash 500 Index", "Boom 500 Index", "Crash 1000 Index", "Boom 1000 Index", "Step Index"}},
      {"Boom and Crash are never watched when disabled",
       {"Boom 1000 Index", "EURUSD", "Crash 500 Index", "Step Index", "BOOM300"},
       {.focus_symbol = "", .disable_boom_crash = true},
       {"Step Index", "EURUSD"}},
      {"a repeated name is watched once; equal keys keep the listing's order",
       {"EURUSD.x", "EURUSD", "EUR/USD.x", "EURUSD.x"},
       {},
       {"EURUSD", "EURUSD.x", "EUR/USD.x"}},
      {"nothing listed", {}, {.focus_symbol = "EURUSD"}, {}},
  };
  for (const Case& test_case : cases) {
    EXPECT_EQ(eligible_auto_symbols(test_case.available, test_case.rules), test_case.expected)
        << test_case.name;
  }
}

TEST(WatchListRanking, KeepsTheFirstNamesByRankUpToTheLimit) {
  // The 17 preferred names and 8 others, listed backwards: 25 eligible names.
  Names available(AUTO_PRIORITY.begin(), AUTO_PRIORITY.end());
  for (const char* other : {"USDCAD", "AUDUSD", "ETHUSD", "XAGUSD", "GBPJPY", "EURJPY", "UK100", "USDCHF"})
    available.emplace_back(other);
  // The reversal puts the eight others first and the best ranks last, so a limit applied before
  // ranking would give a different list.
  std::reverse(available.begin(), available.end());

  Names expected(AUTO_PRIORITY.begin(), AUTO_PRIORITY.end());
  // Of the eight others audusd is first in compact order, so it takes the one place a limit of 18
  // leaves after the 17 preferred names.
  expected.emplace_back("AUDUSD");
  EXPECT_EQ(eligible_auto_symbols(available,
                                  {.focus_symbol = "", .disable_boom_crash = false, .max_watchlist = 18}),
            expected);
  EXPECT_EQ(
      eligible_auto_symbols(available, {.focus_symbol = "", .disable_boom_crash = false, .max_watchlist = 2}),
      (Names{"Volatility 75 Index", "Volatility 75 (1s) Index"}));
}

TEST(WatchListRotation, EachCallMovesOneStepAndWraps) {
  AutoWatchList watch_list;
  ScriptedPositions positions;
  Names answers;
  // No counts are scripted, so no symbol reaches the limit of 1. The cursor goes 1, 2, 0, 1: the
  // third call wraps and the fourth answers A again.
  for (int call = 0; call < 4; ++call)
    answers.push_back(next_auto_symbol(watch_list, {"A", "B", "C"}, positions, 1).symbol);
  EXPECT_EQ(answers, (Names{"A", "B", "C", "A"}));
  EXPECT_EQ(watch_list.cursor(), 1U);

  // The same ranking keeps the rotation; another one replaces the list and starts again.
  EXPECT_EQ(next_auto_symbol(watch_list, {"A", "B", "C"}, positions, 1).symbol, "B");
  // The cursor stood at 2, which would answer B in the new list; C shows that the rotation went
  // back to its start.
  EXPECT_EQ(next_auto_symbol(watch_list, {"C", "A", "B"}, positions, 1).symbol, "C");
  EXPECT_EQ(watch_list.candidates(), (Names{"C", "A", "B"}));
  EXPECT_EQ(watch_list.cursor(), 1U);
}

TEST(WatchListRotation, PassesOverSymbolsAtTheirLimitOrUncountable) {
  struct Case {
    const char* name;
    std::map<std::string, std::int64_t> counts;
    std::set<std::string> failing;
    NextAutoSymbol expected;
    Names counted;
  };
  // The limit is 2 in each case: a count of 1 passes, 2 or more does not, and a failed count
  // passes over the symbol too. Counting stops at the first usable symbol. In the last case A and
  // C fail alike, but their note appears once.
  const Case cases[] = {
      {"below the limit", {{"A", 1}}, {}, {"A", ""}, {"A"}},
      {"at the limit", {{"A", 2}}, {}, {"B", ""}, {"A", "B"}},
      {"uncountable", {}, {"A"}, {"B", ""}, {"A", "B"}},
      {"every symbol at its limit",
       {{"A", 2}, {"B", 3}, {"C", 2}},
       {},
       {"", "tous les marches sont temporairement indisponibles (limite par actif atteinte)"},
       {"A", "B", "C"}},
      {"limits and uncountable symbols: distinct notes in alphabetical order",
       {{"B", 2}},
       {"A", "C"},
       {"",
        "tous les marches sont temporairement indisponibles (limite par actif atteinte, "
        "positions indisponibles)"},
       {"A", "B", "C"}},
  };
  for (const Case& test_case : cases) {
    AutoWatchList watch_list;
    ScriptedPositions positions;
    positions.counts = test_case.counts;
    positions.failing = test_case.failing;
    EXPECT_EQ(next_auto_symbol(watch_list, {"A", "B", "C"}, positions, 2), test_case.expected)
        << test_case.name;
    // The cursor moves once per counted symbol: to 1 after A, to 2 after A and B, and back to 0
    // after a full turn of three.
    EXPECT_EQ(positions.counted, test_case.counted) << test_case.name;
    // One full turn leaves the cursor where it was after its last step.
    EXPECT_EQ(watch_list.cursor(), test_case.counted.size() % 3) << test_case.name;
  }
}

TEST(WatchListRotation, WithoutALimitNothingIsCountedAndAnEmptyListHasNoSymbol) {
  AutoWatchList watch_list;
  ScriptedPositions positions;
  positions.failing = {"A"};
  // Counting A would fail, so its being answered shows that positions are not consulted without a
  // limit.
  EXPECT_EQ(next_auto_symbol(watch_list, {"A", "B"}, positions, std::nullopt), (NextAutoSymbol{"A", ""}));
  EXPECT_TRUE(positions.counted.empty());

  // An empty ranking replaces A and B like any other, so the cursor left at 1 returns to 0.
  EXPECT_EQ(next_auto_symbol(watch_list, {}, positions, 1),
            (NextAutoSymbol{"", "aucun marche AUTO eligible"}));
  EXPECT_TRUE(watch_list.candidates().empty());
  EXPECT_EQ(watch_list.cursor(), 0U);
}

}  // namespace
}  // namespace kelvoran_trading::app::test
