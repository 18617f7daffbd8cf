/*
 * Checks how gateway.ticket_terms turns a typed symbol query into the prices, volume grid and
 * stops distance of an order ticket, or refuses it. The fixture loads a fake terminal with
 * symbols, symbol information and ticks. Each test then queries the gateway and compares either
 * the terms or the refusal text.
 */
#include <optional>
#include <string>

#include "gateway_fixture.hpp"
#include "platform/errors.hpp"

namespace kelvoran_trading::gateway::test {
namespace {

class TicketTermsTest : public GatewayTest {
 protected:
  TicketTermsTest() { fake->set_symbols({{"Volatility 75 Index", true}, {"XAUUSD", true}}); }

  // The default volume_max of 100 is above the 10.0 the gateway offers, so a test must pass a
  // lower one to see the broker's limit.
  void quoted(const std::string& name, double bid, double ask, double volume_max = 100.0,
              std::optional<int> stops_level = 25) {
    SymbolInfo info = symbol(name, 0.01, 1.0, 0.001, volume_max, 0.001);
    info.trade_stops_level = stops_level;
    fake->set_symbol_info(info);
    terminal::Tick tick;
    tick.bid = bid;
    tick.ask = ask;
    fake->set_tick(name, tick);
  }

  // An accepted query gives "no refusal", so an unexpected success fails the text comparison.
  std::string refusal(const std::string& query) {
    try {
      gateway.ticket_terms(query);
    } catch (const platform::ValidationError& error) {
      return error.what();
    }
    return "no refusal";
  }
};

TEST_F(TicketTermsTest, ResolvesTheSymbolAndKeepsTheGridUnderTheVolumeCeilings) {
  quoted("Volatility 75 Index", 4100.5, 4101.25);
  // The stops level of 25 points of 0.01 is a distance of 0.25 in price.
  EXPECT_EQ(gateway.ticket_terms("volatility 75"),
            (TicketTerms{"Volatility 75 Index", 2, 4100.5, 4101.25, 0.001, 10.0, 0.001, 0.25}));
  // A broker maximum below the absolute ceiling is the maximum offered.
  quoted("XAUUSD", 2300.0, 2300.3, 5.0);
  EXPECT_EQ(gateway.ticket_terms("XAUUSD").volume_max, 5.0);
  // A broker that gives no stops level sets no minimum distance.
  quoted("XAUUSD", 2300.0, 2300.3, 5.0, std::nullopt);
  EXPECT_EQ(gateway.ticket_terms("XAUUSD").stops_distance, 0.0);
}

TEST_F(TicketTermsTest, RefusesWithoutSymbolPricesOrGrid) {
  EXPECT_EQ(refusal("XAUUSD"), "Symbole indisponible");
  // Each step supplies what the previous refusal lacked, so the order matters.
  fake->set_symbol_info(symbol("XAUUSD"));
  EXPECT_EQ(refusal("XAUUSD"), "Prix indisponible pour XAUUSD");
  // A zero ask counts as no price, even with a valid bid.
  quoted("XAUUSD", 2300.0, 0.0);
  EXPECT_EQ(refusal("XAUUSD"), "Prix indisponible pour XAUUSD");
  quoted("XAUUSD", 2300.0, 2300.3);
  SymbolInfo no_step = symbol("XAUUSD");
  no_step.volume_step = 0.0;
  fake->set_symbol_info(no_step);
  EXPECT_EQ(refusal("XAUUSD"), "Pas de volume broker indisponible");
}

}  // namespace
}  // namespace kelvoran_trading::gateway::test
