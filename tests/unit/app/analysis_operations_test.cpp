// analyze and scan through the page's operations, on markets written into the terminal's books.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/signal_analysis.hpp"
#include "market/systematic_strategy.hpp"
#include "unit/app/analysis_markets.hpp"
#include "unit/app/connected_api.hpp"
#include "unit/market/market_builder.hpp"

namespace kelvoran_trading::app::test {
namespace {

using namespace std::chrono_literals;

// Builds markets that end at the clock's present time, writes them into the fake terminal's books
// and compares the api's replies with ones worked out from the same market.
class AnalysisOperationsTest : public ConnectedApiTest {
 protected:
  market::MarketMap buy() const { return ending_at(market::testing::buy_market(), clock->utc_now()); }
  market::MarketMap sell() const {
    return ending_at(mirrored(market::testing::buy_market()), clock->utc_now());
  }

  // The reply the page should receive, computed from the market alone.
  nlohmann::ordered_json expected_reply(const std::string& symbol, const market::MarketMap& market,
                                        const nlohmann::ordered_json& actual) const {
    // analysis_at is copied from the reply under test, so the comparison cannot fail on that
    // field; the decision and the rest are worked out afresh from the market.
    return analysis_reply(symbol, market::evaluate(symbol, market), market, actual["analysis_at"]);
  }
};

TEST_F(AnalysisOperationsTest, WithoutAConnectionNothingIsAnalysed) {
  EXPECT_EQ(api.analyze("EURUSD"), nlohmann::ordered_json({{"ok", false}, {"message", "Compte deconnecte"}}));
  EXPECT_EQ(api.scan(""), nlohmann::ordered_json::array());
}

TEST_F(AnalysisOperationsTest, AnalyzeResolvesTheSymbolAndRepliesWithTheStrategysDecision) {
  fake->set_symbol_info(tradable_symbol("Volatility 75 Index"));
  connect();
  struct Case {
    const char* typed;
    const char* resolved;
    market::MarketMap market;
    const char* direction;
  };
  // The typed text need not be the listed name: "eur-usd" matches despite its dash and small
  // letters, and "volatility 75" is just the start of its symbol. Mirroring the market must turn
  // the BUY into a SELL.
  for (const Case& c : {Case{"eur-usd", "EURUSD", buy(), "BUY"},
                        Case{"volatility 75", "Volatility 75 Index", sell(), "SELL"}}) {
    put_market(*fake, c.resolved, c.market);
    const nlohmann::ordered_json reply = api.analyze(c.typed);
    EXPECT_EQ(reply["direction"], c.direction) << reply["details"].dump();
    EXPECT_EQ(reply, expected_reply(c.resolved, c.market, reply));
    EXPECT_EQ(reply["signal_token"].get<std::string>().size(), 24U);
  }
}

TEST_F(AnalysisOperationsTest, ASymbolStillLoadingSaysWhatIsMissing) {
  connect();
  market::MarketMap partial = buy();
  // Keeps the last 12 M15 candles, which gives the 12/30 in the message; the two erased frames
  // give 0/60 and 0/3.
  partial["M15"].erase(partial["M15"].begin(), partial["M15"].end() - 12);
  partial.erase("M5");
  partial.erase("M1");
  put_market(*fake, "EURUSD", partial);

  const nlohmann::ordered_json reply = api.analyze("EURUSD");
  EXPECT_EQ(reply["direction"], "ATTENDRE");
  EXPECT_EQ(reply["data_status"], "CHARGEMENT");
  EXPECT_EQ(reply["blocking_reason"], "Historique en cours de chargement : M15 12/30, M5 0/60, M1 0/3");
  EXPECT_EQ(reply["signal_token"], "");
}

TEST_F(AnalysisOperationsTest, ALoadingFailureEscapesAnalyzeButOnlySkipsItsSymbolInAScan) {
  connect();
  // This fault stays set for both calls: analyze lets the exception out, while scan drops each
  // failing symbol and ends with no rows.
  fake->set_fault(testing::FakeOperation::copy_rates_from_pos, testing::FakeFault::failure);
  EXPECT_THROW(api.analyze("EURUSD"), std::exception);
  EXPECT_EQ(api.scan(""), nlohmann::ordered_json::array());
}

TEST_F(AnalysisOperationsTest, ScanAnalysesTheFirstFifteenMatchesAndRanksThemByConfidence) {
  std::vector<std::string> names;
  for (int i = 1; i <= 17; ++i) {
    // The zero in "Volatility 02" makes alphabetical and numeric order agree, so the first fifteen
    // are names[0] to names[14] either way.
    names.push_back((i < 10 ? "Volatility 0" : "Volatility ") + std::to_string(i) + " Index");
    fake->set_symbol_info(tradable_symbol(names.back()));
  }
  connect();
  // 02 and 05 give the same BUY, 03 a SELL; the others have no history and wait with 0.
  put_market(*fake, names[1], buy());
  put_market(*fake, names[2], sell());
  put_market(*fake, names[4], buy());
  // The clock has not moved since the books were written, so buy() and sell() give the same
  // markets again here.
  const int buy_confidence = market::evaluate(names[1], buy()).confidence;
  const int sell_confidence = market::evaluate(names[2], sell()).confidence;
  // A zero here would tie with the waiting symbols, and the order built below would no longer
  // hold.
  ASSERT_GT(buy_confidence, 0);
  // The first symbol's loading fails: it is left out.
  fake->fail_next(testing::FakeOperation::copy_rates_from_pos, testing::FakeFault::failure);

  const nlohmann::ordered_json rows = api.scan("VOLATILITY");

  // Higher confidence comes first and ties keep listing order. A SELL above the BUY gives 03, 02,
  // 05; equal gives 02, 03, 05; lower gives 02, 05, 03. The eleven waiting symbols follow, 04 and
  // then 06 to 15.
  std::vector<std::string> expected_order;
  if (sell_confidence > buy_confidence) expected_order.push_back(names[2]);
  expected_order.push_back(names[1]);
  if (sell_confidence == buy_confidence) expected_order.push_back(names[2]);
  expected_order.push_back(names[4]);
  if (sell_confidence < buy_confidence) expected_order.push_back(names[2]);
  for (int i : {3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}) expected_order.push_back(names[i]);
  std::vector<std::string> order;
  for (const auto& row : rows) order.push_back(row["symbol"]);
  EXPECT_EQ(order, expected_order);
  EXPECT_EQ(rows[0]["quality"], rows[0]["confidence"].get<int>() >= 85 ? "PREMIUM" : "ATTENDRE");
  EXPECT_EQ(rows.back()["analysis_ready"], false);

  std::set<std::string> loaded;
  for (const auto& query : fake->rates_queries()) loaded.insert(query.symbol);
  // Fifteen symbols are queried for fourteen rows: the failed first one uses up a place, and no
  // sixteenth symbol is taken instead.
  EXPECT_EQ(loaded.size(), 15U);
  EXPECT_FALSE(loaded.contains(names[15]));
  EXPECT_FALSE(loaded.contains("EURUSD"));
}

}  // namespace
}  // namespace kelvoran_trading::app::test
