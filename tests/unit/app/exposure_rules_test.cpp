// Risk buckets, the correlation check and the directional cooldown as free functions, over
// scripted positions and explicit wall-clock times.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/exposure_rules.hpp"
#include "unit/app/scripted_positions.hpp"

namespace kelvoran_trading::app::test {
namespace {

using Labels = std::set<std::string>;
using Names = std::vector<std::string>;

// Two markets are correlated when their label sets meet, so the sets are compared whole: an extra
// label would block orders and a lost one would let them through. Separators, case and a broker's
// suffix do not matter, as eur/jpy.m shows. XAUUSD gets a metal and a dollar label, while GOLD
// names no currency and gets just the first. A market outside the known groups gets a label made
// of its own name, so it meets no other market in this table.
TEST(RiskBuckets, LabelsOfEachKindOfMarket) {
  struct Case {
    const char* symbol;
    Labels expected;
  };
  const Case cases[] = {
      {"EURUSD", {"CURRENCY:eur", "CURRENCY:usd"}},
      {"eur/jpy.m", {"CURRENCY:eur", "CURRENCY:jpy"}},
      {"Volatility 75 Index", {"SYNTHETIC:VOLATILITY75"}},
      {"Volatility 75 (1s) Index", {"SYNTHETIC:VOLATILITY75"}},
      {"Volatility 25 (1s) Index", {"SYNTHETIC:VOLATILITY25"}},
      {"Boom 1000 Index", {"SYNTHETIC:BOOM_CRASH"}},
      {"Crash 500 Index", {"SYNTHETIC:BOOM_CRASH"}},
      {"XAUUSD", {"ASSET:METALS", "CURRENCY:usd"}},
      {"GOLD", {"ASSET:METALS"}},
      {"Silver.cash", {"ASSET:METALS"}},
      {"US30", {"ASSET:US_INDEX", "CURRENCY:usd"}},
      {"NAS100", {"ASSET:US_INDEX", "CURRENCY:usd"}},
      {"SPX500", {"ASSET:US_INDEX", "CURRENCY:usd"}},
      {"BTCUSD", {"ASSET:CRYPTO_USD", "CURRENCY:usd"}},
      {"Step Index", {"SYMBOL:stepindex"}},
      {"Volatility 100 Index", {"SYMBOL:volatility100index"}},
      {"GER40", {"SYMBOL:ger40"}},
  };
  for (const Case& test_case : cases)
    EXPECT_EQ(risk_buckets(test_case.symbol), test_case.expected) << test_case.symbol;
}

// The symbol checked is EURUSD throughout.
TEST(CorrelatedAutoPosition, WalksTheWatchListThenTheOtherOpenPositions) {
  // Holds the checked symbol itself, an unrelated market, then two that share the dollar with it;
  // their order decides which one is named.
  const Names watched = {"EURUSD", "Volatility 75 Index", "GBPUSD", "XAUUSD"};
  struct Case {
    const char* name;
    Names watch_list;
    std::map<std::string, std::int64_t> counts;
    std::set<std::string> failing;
    // An empty list means no open position, while nullopt means they could not be read, which must
    // block.
    std::optional<Names> open;
    std::string expected;
  };
  // With GBPUSD and XAUUSD both open, the first in watch order is returned. With nothing watched,
  // AUDJPY shares no label with EURUSD and is passed over, then US30 matches by its dollar label.
  // A watched GBPUSD counted as zero stays at zero even if it appears among the open positions,
  // because the second walk skips watched names.
  const Case cases[] = {
      {"nothing open", watched, {}, {}, Names{}, ""},
      {"the symbol itself and uncorrelated markets do not count",
       watched,
       {{"EURUSD", 1}, {"Volatility 75 Index", 2}},
       {},
       Names{"EURUSD", "Volatility 75 Index"},
       ""},
      {"a correlated watched position", watched, {{"GBPUSD", 1}, {"XAUUSD", 1}}, {}, Names{}, "GBPUSD"},
      {"a watched market that cannot be counted blocks", watched, {}, {"XAUUSD"}, Names{}, "XAUUSD"},
      {"an open position outside the watch list",
       watched,
       {},
       {},
       Names{"Volatility 75 Index", "USDCAD"},
       "USDCAD"},
      {"outside the watch list with nothing watched", {}, {}, {}, Names{"AUDJPY", "US30"}, "US30"},
      {"the symbol in another spelling is still itself", watched, {}, {}, Names{"EUR/USD", "eurusd"}, ""},
      {"a watched market is not examined twice", watched, {}, {}, Names{"GBPUSD"}, ""},
      {"open positions that cannot be read block the symbol itself", watched, {}, {}, std::nullopt, "EURUSD"},
  };
  for (const Case& test_case : cases) {
    // Built anew for each case, so nothing scripted or recorded carries over to the next.
    ScriptedPositions positions;
    positions.counts = test_case.counts;
    positions.failing = test_case.failing;
    positions.open = test_case.open;
    EXPECT_EQ(correlated_auto_position("EURUSD", test_case.watch_list, positions), test_case.expected)
        << test_case.name;
  }
}

TEST(CorrelatedAutoPosition, CountsOnlyTheCorrelatedWatchedMarketsInOrder) {
  ScriptedPositions positions;
  EXPECT_EQ(correlated_auto_position(
                "Volatility 75 (1s) Index",
                {"EURUSD", "Volatility 75 Index", "volatility751sindex", "Boom 500 Index"}, positions),
            "");
  // EURUSD and Boom 500 Index share no bucket with the symbol, and volatility751sindex is the
  // symbol itself in another spelling. None of them is counted, which spares the terminal needless
  // requests.
  EXPECT_EQ(positions.counted, (Names{"Volatility 75 Index"}));
}

TEST(DirectionalCooldown, OppositeSideWaitsTheAntiRevengeDelaySameSideTheCooldown) {
  // An arbitrary starting time; the cases give the seconds elapsed since the order, and the loop
  // adds the two.
  constexpr double kOrderAt = 1000.0;
  struct Case {
    const char* name;
    // Nullopt is a symbol without an order. An order whose side is unknown is a separate case,
    // since it still makes the symbol wait.
    std::optional<LastAutoOrder> last;
    OrderSide side;
    double elapsed;
    std::int64_t minutes;
    std::string expected;
  };
  const LastAutoOrder buy{kOrderAt, OrderSide::buy};
  // The remaining delay is rounded up, so 5 - 4.5 = 0.5 s is shown as 1 s and the message never
  // announces 0 s. A negative elapsed time counts as zero: 30 s backwards leaves 5 s to wait, not
  // 35. When the last side is unknown, the longer cooldown applies, here 60 s with 2 s elapsed.
  // Zero minutes turns off both waits, the reversal delay included.
  const Case cases[] = {
      {"no order yet", std::nullopt, OrderSide::sell, 0.0, 5, ""},
      {"reversal after 2 s", buy, OrderSide::sell, 2.0, 5, "delai anti-revenge: reprise SELL dans 3 s"},
      {"reversal after 4.5 s", buy, OrderSide::sell, 4.5, 5, "delai anti-revenge: reprise SELL dans 1 s"},
      {"reversal a moment before the end", buy, OrderSide::sell, 4.9999, 5,
       "delai anti-revenge: reprise SELL dans 1 s"},
      {"reversal after 5 s", buy, OrderSide::sell, 5.0, 5, ""},
      {"reversal after 6 s", buy, OrderSide::sell, 6.0, 5, ""},
      {"a clock set back counts no time", buy, OrderSide::sell, -30.0, 5, "delai anti-revenge: reprise SELL dans 5 s"},
      {"same side within the cooldown", buy, OrderSide::buy, 60.0, 5,
       "cooldown 5 min actif avant une nouvelle position BUY"},
      {"same side just before the end", buy, OrderSide::buy, 299.9, 5,
       "cooldown 5 min actif avant une nouvelle position BUY"},
      {"same side after the cooldown", buy, OrderSide::buy, 300.0, 5, ""},
      {"unknown last side waits the cooldown", LastAutoOrder{kOrderAt, std::nullopt}, OrderSide::sell, 2.0, 1,
       "cooldown 1 min actif avant une nouvelle position SELL"},
      {"no cooldown: reversal", buy, OrderSide::sell, 0.0, 0, ""},
      {"no cooldown: same side", buy, OrderSide::buy, 0.0, 0, ""},
  };
  for (const Case& test_case : cases) {
    EXPECT_EQ(directional_cooldown_reason(test_case.last, test_case.side, kOrderAt + test_case.elapsed,
                                          test_case.minutes),
              test_case.expected)
        << test_case.name;
  }
}

// One entry is kept for each symbol, whatever the side: the SELL at 20 replaces the BUY at 10, so
// later checks measure from the SELL and the earlier BUY no longer counts.
TEST(AutoCooldowns, TheLatestOrderOfASymbolReplacesItsEntry) {
  AutoCooldowns cooldowns;
  EXPECT_TRUE(cooldowns.empty());
  cooldowns.record("EURUSD", OrderSide::buy, 10.0);
  cooldowns.record("EURUSD", OrderSide::sell, 20.0);
  EXPECT_EQ(cooldowns.last_order("EURUSD"), (LastAutoOrder{20.0, OrderSide::sell}));
  // Keyed by the broker's name as given.
  EXPECT_EQ(cooldowns.last_order("eurusd"), std::nullopt);
}

}  // namespace
}  // namespace kelvoran_trading::app::test
