/*
 * Checks how the gateway lists, resolves and picks a default symbol, using a fake terminal.
 * Fixture tests load a catalogue or a fault into the fake, call the gateway, then compare the
 * result or the number of fetches. The three calls share one cached catalogue, so a test that
 * replaces it has to advance the clock before the new one is seen. The final test needs no
 * fixture, since it calls a static function on plain text.
 */
#include <algorithm>

#include "gateway_fixture.hpp"

namespace kelvoran_trading::gateway::test {
namespace {

// Sets the flag that makes a name eligible as default symbol. Tests that need it false or absent
// write their entries out.
std::vector<SymbolEntry> catalogue(std::initializer_list<const char*> names) {
  std::vector<SymbolEntry> entries;
  for (const char* name : names) entries.push_back({name, true});
  return entries;
}

class SymbolsTest : public GatewayTest {};

TEST_F(SymbolsTest, CatalogueIsFetchedOnceWithinThreeSeconds) {
  fake->set_symbols(catalogue({"EURUSD", "XAUUSD"}));

  gateway.available_symbols();
  // Still inside the three-second window, so the next two calls reuse the first fetch and the
  // count stays at 1.
  clock->advance(2.9);
  gateway.resolve_symbol("xau usd");
  gateway.default_symbol();
  EXPECT_EQ(fake->calls(FakeOperation::symbols_get), 1);

  clock->advance(0.1);  // exactly 3 seconds after the fetch: stale
  gateway.available_symbols();
  EXPECT_EQ(fake->calls(FakeOperation::symbols_get), 2);
}

TEST_F(SymbolsTest, AbsentCatalogueCountsAsEmpty) {
  fake->set_fault(FakeOperation::symbols_get, FakeFault::absent);
  EXPECT_TRUE(gateway.available_symbols().empty());
  EXPECT_EQ(gateway.resolve_symbol("EURUSD"), "EURUSD");
  EXPECT_EQ(gateway.default_symbol(), "");
}

TEST_F(SymbolsTest, ResolutionRules) {
  // The order matters: "EURUSD.m" precedes "EURUSD", so taking the first containing name would
  // give the wrong answer for "eur-usd".
  fake->set_symbols(catalogue({"Volatility 75 (1s) Index", "Volatility 75 Index", "EURUSD.m",
                               "EURUSD", "XAUUSD", "GOLD.spot", "gold"}));
  struct Case {
    const char* query;
    const char* expected;
  };
  const Case cases[] = {
      {"volatility751sindex", "Volatility 75 (1s) Index"},  // case, spaces, punctuation
      {"VOLATILITY 75 INDEX", "Volatility 75 Index"},
      {"eur-usd", "EURUSD"},                     // exact normalised match beats "EURUSD.m"
      {"volatility 75", "Volatility 75 Index"},  // shortest containing name
      {"usd", "EURUSD"},                         // EURUSD and XAUUSD tie: first in terminal order
      {"GOLD", "gold"},                          // exact after folding beats the longer name
      {"btc", "btc"},                            // nothing contains it: the query as typed
      {"", ""},
      {"  ", "  "},
  };
  for (const auto& test_case : cases) {
    EXPECT_EQ(gateway.resolve_symbol(test_case.query), test_case.expected) << test_case.query;
  }
}

TEST_F(SymbolsTest, EmptyQueryMatchesANameOfPunctuationOnly) {
  // "#-#" folds to nothing and so equals the folded empty query. In the table above no name folds
  // to nothing, and the empty query came back unchanged.
  fake->set_symbols(catalogue({"EURUSD", "#-#"}));
  EXPECT_EQ(gateway.resolve_symbol(""), "#-#");
}

TEST_F(SymbolsTest, ListsEightHundredNamesPreferredFamiliesFirst) {
  std::vector<SymbolEntry> entries;
  // The fillers precede the preferred names both in the catalogue and alphabetically, so only the
  // family ranking can move them behind. Eight distinct preferred names leave 800 - 8 = 792
  // places, AAA1000 to AAA1791.
  for (int index = 0; index < 980; ++index) {
    entries.push_back({"AAA" + std::to_string(1000 + index), true});
  }
  const std::vector<std::string> preferred = {
      "Volatility 10 Index", "xauusd", "GOLD", "Boom 500 Index", "Crash 300 Index", "Step Index",
      "volatility 10 index"};
  for (const auto& name : preferred) entries.push_back({name, true});
  entries.push_back({"XAUUSD", true});
  entries.push_back({"GOLD", true});  // a duplicate is listed once
  fake->set_symbols(entries);

  const auto names = gateway.available_symbols();

  ASSERT_EQ(names.size(), 800u);
  // Case is ignored first and capitals then come first: "xauusd" was added before "XAUUSD" but is
  // listed after it.
  const std::vector<std::string> expected_head = {
      "Boom 500 Index",      "Crash 300 Index",     "GOLD",   "Step Index",
      "Volatility 10 Index", "volatility 10 index", "XAUUSD", "xauusd"};
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 8), expected_head);
  EXPECT_EQ(names[8], "AAA1000");
  EXPECT_EQ(names.back(), "AAA1791");
}

TEST_F(SymbolsTest, DefaultSymbolPrefersTheKnownNamesThatCanBeSelected) {
  fake->set_symbols(
      {{"EURUSD", false}, {"GBPUSD", true}, {"XAUUSD", true}, {"Volatility 75 Index", true}});
  EXPECT_EQ(gateway.default_symbol(), "Volatility 75 Index");

  fake->set_symbols({{"EURUSD", false}, {"volatility 75 index", false}, {"GBPUSD", true}});
  // Reaches the cache limit; without it the previous catalogue would still answer.
  clock->advance(3.0);
  EXPECT_EQ(gateway.default_symbol(),
            "GBPUSD");  // names must match exactly; hidden ones are skipped

  fake->set_symbols({{"EURUSD", false}, {"GBPUSD", std::nullopt}});
  clock->advance(3.0);
  EXPECT_EQ(gateway.default_symbol(), "");
}

TEST_F(SymbolsTest, DefaultSymbolSkipsNamesThatCannotBeSelected) {
  fake->set_symbols(catalogue({"XAUUSD", "GOLD"}));
  // Only the first selection fails, so "XAUUSD" is tried and dropped although its flag is true.
  fake->fail_next(FakeOperation::symbol_select, FakeFault::absent);
  EXPECT_EQ(gateway.default_symbol(), "GOLD");
}

TEST(SpikeSyntheticSymbol, RecognisesBoomAndCrashWhateverTheSpelling) {
  EXPECT_TRUE(MT5Gateway::is_spike_synthetic_symbol("Boom 1000 Index"));
  EXPECT_TRUE(MT5Gateway::is_spike_synthetic_symbol("CRASH_500"));
  EXPECT_TRUE(MT5Gateway::is_spike_synthetic_symbol("b-o-o-m"));
  EXPECT_FALSE(MT5Gateway::is_spike_synthetic_symbol("Volatility 75 Index"));
  EXPECT_FALSE(MT5Gateway::is_spike_synthetic_symbol("Step Index"));
}

}  // namespace
}  // namespace kelvoran_trading::gateway::test
