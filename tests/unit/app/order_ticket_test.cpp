/*
 * Checks the order form's quote, the trade history and the older chart bars on a terminal whose
 * prices and contract are set by hand, so that cash amounts can be worked out on paper. A quote
 * starts from the entry price of the chosen side, puts the volume on the broker's grid and then
 * prices the distance to the stop. The history pairs deals into trades and the bars are cut off at
 * a given time. Problems come back as messages in the reply: some refuse the whole request, others
 * leave just the volume or the risk empty.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "gateway/mt4_gateway.hpp"
#include "platform/time_text.hpp"
#include "unit/app/connected_api.hpp"

namespace kelvoran_trading::app::test {
namespace {

using nlohmann::ordered_json;

// Prices and contract are in place before any test connects. Other symbols get no tick here, which
// one test relies on for its missing price.
class OrderTicketTest : public ConnectedApiTest {
 protected:
  OrderTicketTest() {
    // EURUSD: 100000 units a lot, so 0.0020 of distance costs 200 a lot.
    terminal::SymbolInfo eurusd = tradable_symbol("EURUSD");
    eurusd.trade_contract_size = 100000.0;
    // 10 points of 0.00001 make the 0.0001 that the quote must show as its stops distance.
    eurusd.trade_stops_level = 10;  // points of 0.00001
    fake->set_symbol_info(eurusd);
    terminal::Tick tick;
    tick.bid = 1.1000;
    tick.ask = 1.1002;
    fake->set_tick("EURUSD", tick);
  }
};

TEST_F(OrderTicketTest, QuotesTheGridTheVolumeOnItAndTheCashLostAtTheStop) {
  connect("demo");
  // The symbol's case and the space before the side are there to be cleaned up. The stop lies
  // 0.0020 below the ask, and 0.057 lots fall between two steps of the grid.
  const ordered_json quote = api.order_ticket_quote("eurusd", " buy", 0.057, 1.0982);
  std::vector<std::string> keys;
  for (const auto& item : quote.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"ok", "symbol", "side", "bid", "ask", "spread", "entry", "digits",
                                            "stops_distance", "volume_min", "volume_max", "volume_step",
                                            "sizing_percent", "volume", "volume_message", "risk_cash",
                                            "risk_percent", "risk_message", "risk_limit_percent", "currency"}));
  EXPECT_EQ(quote["ok"], true);
  EXPECT_EQ(quote["symbol"], "EURUSD");
  EXPECT_EQ(quote["side"], "BUY");
  EXPECT_EQ(quote["entry"], 1.1002);  // a BUY fills at the ask
  EXPECT_NEAR(quote["spread"].get<double>(), 0.0002, 1e-12);
  EXPECT_TRUE(quote["sizing_percent"].is_null());  // the volume typed
  EXPECT_EQ(quote["digits"], 5);
  EXPECT_NEAR(quote["stops_distance"].get<double>(), 0.0001, 1e-12);  // how near the price a stop may come
  EXPECT_EQ(quote["volume_min"], 0.01);
  EXPECT_EQ(quote["volume_max"], 10.0);
  EXPECT_EQ(quote["volume_step"], 0.01);
  // Floored, not rounded: 0.057 gives 0.05, where rounding to the nearest step would give 0.06 and
  // risk more than was typed.
  EXPECT_EQ(quote["volume"], 0.05);
  // Priced on the floored volume: 0.05 lots x 200 = 10, which is 0.1% of the 10000 of equity. The
  // typed 0.057 would have given 11.4.
  EXPECT_NEAR(quote["risk_cash"].get<double>(), 10.0, 1e-9);
  EXPECT_NEAR(quote["risk_percent"].get<double>(), 0.1, 1e-9);
  EXPECT_EQ(quote["risk_message"], "");
  EXPECT_EQ(quote["risk_limit_percent"], 1.0);  // the risk per position the header shows
  EXPECT_EQ(quote["currency"], "USD");
  // On a Boom or Crash index the limit is the header's share for spike-prone symbols.
  terminal::Tick boom;
  boom.bid = 1000.0;
  boom.ask = 1000.5;
  fake->set_tick("Boom 1000 Index", boom);
  // The limit is shown even though the stop is 0 and no risk can be computed.
  EXPECT_EQ(api.order_ticket_quote("Boom 1000 Index", "BUY", 0.05, 0.0)["risk_limit_percent"], 0.5);
  // A SELL fills at the bid, its stop above.
  const ordered_json sell = api.order_ticket_quote("EURUSD", "SELL", 0.05, 1.1020);
  EXPECT_EQ(sell["entry"], 1.1);
  // From the bid of 1.1000 to 1.1020 is again 0.0020, hence the same 10 as for the BUY.
  EXPECT_NEAR(sell["risk_cash"].get<double>(), 10.0, 1e-9);
}

// Lots from risk: the program's own sizing of the risk at the stop, floored to the grid, whatever
// volume was typed. 10000 of equity; 0.0020 to the stop costs 200 a lot.
TEST_F(OrderTicketTest, SizedFromRiskTheVolumeIsTheProgramsOwnOnTheGrid) {
  connect("demo");
  struct Case {
    const char* label;
    double risk_percent;
    double stop;
    // At 1% the risk is 100 and 100 / 200 = 0.5 lots; at 0.25% it is 25 and 0.125 lots, which the
    // grid brings down to 0.12. Empty means no volume can be sized.
    std::optional<double> lots;  // the risk's lots before the grid
    const char* volume_message;
  };
  const Case cases[] = {
      {"one percent", 1.0, 1.0982, 0.5, ""},
      {"floored to the step, never above the risk", 0.25, 1.0982, 0.125, ""},
      {"no stop to size from", 1.0, 0.0, std::nullopt, "Un Hard Stop Loss est obligatoire avant l'ordre"},
      {"stop on the wrong side", 1.0, 1.1010, std::nullopt,
       "Le stop d'un achat doit etre sous le prix d'entree"},
  };
  for (const Case& c : cases) {
    // The 3.0 lots typed must have no effect once a risk percentage is given.
    const ordered_json quote = api.order_ticket_quote("EURUSD", "BUY", 3.0, c.stop, c.risk_percent);
    SCOPED_TRACE(std::string(c.label) + ": " + quote.dump());
    EXPECT_EQ(quote["sizing_percent"], c.risk_percent);
    EXPECT_EQ(quote["volume_message"], c.volume_message);
    // Without a usable stop there is no volume, so the checks on size and cash below do not apply.
    if (!c.lots) {
      EXPECT_TRUE(quote["volume"].is_null());
      continue;
    }
    const double volume = quote["volume"];
    // The volume may not exceed the risk's lots and may fall short by less than one step of 0.01.
    // The 1e-9 absorbs floating-point error at both ends.
    EXPECT_LE(volume, *c.lots + 1e-9);
    EXPECT_GT(volume, *c.lots - 0.01 - 1e-9);
    {
      // The gateway is used directly here, so the peer's lock is needed. The cast to a reference
      // throws if the gateway is not the MT5 one.
      std::lock_guard guard(peer.lock());
      auto& mt5 = dynamic_cast<gateway::MT5Gateway&>(*peer.gateway());
      // Compared exactly, since the quote must come from the same two steps as the gateway: size
      // from the risk at the ask, then put on the grid.
      EXPECT_EQ(quote["volume"],
                mt5.normalize_volume("EURUSD", mt5.risk_volume("EURUSD", 1.1002, c.stop, c.risk_percent)));
    }
    // Cash follows the floored volume: 0.12 lots cost 24, or 0.24%, which stays under the 0.25%
    // asked for.
    EXPECT_NEAR(quote["risk_cash"].get<double>(), volume * 200.0, 1e-6);
    EXPECT_LE(quote["risk_percent"].get<double>(), c.risk_percent + 1e-9);
  }
  // A risk too small for the broker's minimum says so, as the sizing words it.
  const ordered_json tiny = api.order_ticket_quote("EURUSD", "BUY", 0.0, 1.0982, 0.01);
  EXPECT_TRUE(tiny["volume"].is_null());
  EXPECT_NE(tiny["volume_message"], "");
}

TEST_F(OrderTicketTest, AQuoteWithoutAVolumeOrARiskSaysWhy) {
  connect("demo");
  struct Case {
    const char* side;
    double volume;
    double stop;
    const char* volume_message;
    const char* risk_message;
  };
  // In the first four rows the volume is good and the stop is not; in the last two it is the other
  // way round, and the risk message stays empty so the fault is told once. A stop at 1.1002 equals
  // the ask and already counts as the wrong side.
  const Case cases[] = {
      {"BUY", 0.05, 0.0, "", "Un Hard Stop Loss est obligatoire avant l'ordre"},
      {"BUY", 0.05, -1.0, "", "Un Hard Stop Loss est obligatoire avant l'ordre"},
      {"BUY", 0.05, 1.1002, "", "Le stop d'un achat doit etre sous le prix d'entree"},
      {"SELL", 0.05, 1.0990, "", "Le stop d'une vente doit etre au-dessus du prix d'entree"},
      {"BUY", 0.001, 1.0982, "Le plafond de volume est inferieur au volume minimum du broker", ""},
      {"BUY", 0.0, 1.0982, "Volume ou symbole invalide", ""},
  };
  for (const Case& wanted : cases) {
    const ordered_json quote = api.order_ticket_quote("EURUSD", wanted.side, wanted.volume, wanted.stop);
    SCOPED_TRACE(quote.dump());
    // A missing volume or risk is no refusal: the prices and limits in the quote can still be
    // used.
    EXPECT_EQ(quote["ok"], true);
    // The volume is null exactly when there is a message to explain it.
    EXPECT_EQ(quote["volume"].is_null(), std::string(wanted.volume_message) != "");
    EXPECT_EQ(quote["volume_message"], wanted.volume_message);
    EXPECT_TRUE(quote["risk_cash"].is_null());
    EXPECT_TRUE(quote["risk_percent"].is_null());
    EXPECT_EQ(quote["risk_message"], wanted.risk_message);
  }
}

TEST_F(OrderTicketTest, RefusesWithoutAccountSideOrPricesAndOnTheMt4Bridge) {
  // Also checks that the reply is a refusal. A reply without a message gives "", which then fails
  // the comparison.
  const auto message = [](const ordered_json& reply) {
    EXPECT_EQ(reply["ok"], false);
    return reply.value("message", "");
  };
  EXPECT_EQ(message(api.order_ticket_quote("EURUSD", "BUY", 0.1, 1.09)), "Compte deconnecte");
  EXPECT_EQ(message(api.trade_history()), "Compte deconnecte");
  connect("demo");
  EXPECT_EQ(message(api.order_ticket_quote("EURUSD", "HOLD", 0.1, 1.09)),
            "Sens de l'ordre invalide: BUY ou SELL");
  // The stop and side are fine here; the symbol simply has no tick.
  EXPECT_EQ(message(api.order_ticket_quote("Boom 1000 Index", "BUY", 0.1, 1.09)),
            "Prix indisponible pour Boom 1000 Index");
  {
    // Swapped under the lock like any use of the gateway, and left for last because the calls that
    // follow all meet the MT4 one.
    std::lock_guard guard(peer.lock());
    peer.gateway() = std::make_unique<gateway::MT4Gateway>(clock);
  }
  EXPECT_EQ(message(api.order_ticket_quote("EURUSD", "BUY", 0.1, 1.09)),
            "Ticket d'ordre disponible sur MT5 uniquement");
  EXPECT_EQ(message(api.trade_history()), "Historique des trades disponible sur MT5 uniquement");
  EXPECT_EQ(message(api.chart_bars("EURUSD", "M5", nullptr, 100)),
            "Historique des barres disponible sur MT5 uniquement");
}

TEST_F(OrderTicketTest, TradeHistorySplitsClosedFromOpenAndSumsTheClosedResults) {
  connect("demo");
  // Times are counted in seconds from local midnight, so the first deals belong to the clock's
  // current day.
  const std::int64_t today =
      std::chrono::floor<std::chrono::seconds>(clock->local_midnight()).time_since_epoch().count();
  // The commission of -0.5 goes on every deal, so a trade opened and closed costs 1 in all.
  const auto add = [this](std::uint64_t ticket, std::uint64_t position, int entry, int type,
                          std::int64_t time, double price, double profit) {
    terminal::Deal deal;
    deal.ticket = ticket;
    deal.position_id = position;
    deal.symbol = "EURUSD";
    deal.entry = entry;
    deal.type = type;
    deal.magic = 750024;
    deal.volume = 0.1;
    deal.price = price;
    deal.profit = profit;
    deal.commission = -0.5;
    deal.time = time;
    fake->add_deal(deal);
  };
  add(11, 1, terminal::DEAL_ENTRY_IN, terminal::DEAL_TYPE_BUY, today + 60, 1.1, 0.0);
  add(12, 1, terminal::DEAL_ENTRY_OUT, terminal::DEAL_TYPE_SELL, today + 120, 1.101, 10.0);
  // Position 2 has an entry deal and no exit, and the terminal still holds it below, so it must be
  // listed as open.
  add(21, 2, terminal::DEAL_ENTRY_IN, terminal::DEAL_TYPE_SELL, today + 180, 1.2, 0.0);
  terminal::Position held;
  held.ticket = 2;
  held.identifier = 2;
  held.symbol = "EURUSD";
  fake->set_positions({held});

  const ordered_json history = api.trade_history();
  EXPECT_EQ(history["ok"], true);
  ASSERT_EQ(history["trades"].size(), 1U);
  // The result is 10 - 0.5 - 0.5 = 9, with the entry's commission counted in. The side is that of
  // the entry deal; the deal that closes a BUY is a SELL.
  EXPECT_EQ(history["trades"][0], (ordered_json{{"position", 1},
                                                {"position_id", 1},
                                                {"symbol", "EURUSD"},
                                                {"side", "BUY"},
                                                {"automatic", false},
                                                {"volume", 0.1},
                                                {"entry_price", 1.1},
                                                {"entry_time", today + 60},
                                                {"exit_price", 1.101},
                                                {"exit_time", today + 120},
                                                {"result", 9.0},
                                                // no reason on the deal: the sign of the result
                                                {"exit_reason", "TAKE_PROFIT"},
                                                {"exit_reason_text", "Objectif atteint"}}));
  ASSERT_EQ(history["open"].size(), 1U);
  EXPECT_EQ(history["open"][0]["position"], 2);
  EXPECT_TRUE(history["open"][0]["exit_time"].is_null());
  // Closed trades alone are summed: the 0.5 already paid to open position 2 is not taken off.
  EXPECT_EQ(history["net_result"], 9.0);
  EXPECT_EQ(history["currency"], "USD");

  // A trade closed three days ago is in the 7 and 30 days' history only; a range of another name
  // is refused.
  add(31, 3, terminal::DEAL_ENTRY_IN, terminal::DEAL_TYPE_BUY, today - 3 * 86400, 1.1, 0.0);
  add(32, 3, terminal::DEAL_ENTRY_OUT, terminal::DEAL_TYPE_SELL, today - 3 * 86400 + 60, 1.09, -10.0);
  // The reply is kept in a variable because the loop walks a part of it; looping straight over the
  // call's result could leave it reading a destroyed object.
  const auto closed = [this](const std::string& range) {
    std::vector<std::int64_t> positions;
    const ordered_json reply = api.trade_history(range);
    for (const auto& trade : reply["trades"]) positions.push_back(trade["position"]);
    return positions;
  };
  EXPECT_EQ(closed("today"), (std::vector<std::int64_t>{1}));
  // The most recent trade comes first, so position 1 precedes the one closed three days ago.
  EXPECT_EQ(closed("7d"), (std::vector<std::int64_t>{1, 3}));
  EXPECT_EQ(closed("30d"), (std::vector<std::int64_t>{1, 3}));
  EXPECT_EQ(api.trade_history("7d")["range"], "7d");
  // Index 1 is position 3, whose result is -10 - 1 = -11. With no reason on its deal, the negative
  // sign makes it a stop loss.
  EXPECT_EQ(api.trade_history("7d")["trades"][1]["exit_reason_text"], "Stop loss touche");
  EXPECT_EQ(api.trade_history("1y"), (ordered_json{{"ok", false}, {"message", "Periode inconnue: 1y"}}));

  // A failed read must be told apart from an empty history, or the user would believe there were
  // no trades.
  fake->fail_next(testing::FakeOperation::history_deals_get, testing::FakeFault::absent);
  EXPECT_EQ(api.trade_history(),
            (ordered_json{{"ok", false}, {"message", "Historique des trades MT5 indisponible"}}));
}

TEST_F(OrderTicketTest, ChartBarsServeTheBarsBeforeATimeGivenAsTextOrSeconds) {
  // Integer division drops the minutes: 12:34:56, for example, becomes 12:00:00, the opening of
  // the hour in progress.
  const std::int64_t hour_open =
      std::chrono::floor<std::chrono::seconds>(clock->utc_now()).time_since_epoch().count() / 3600 * 3600;
  std::vector<terminal::RateRow> rows;
  for (int index = 0; index < 300; ++index) {
    terminal::RateRow row;
    // Oldest first: index 0 opened 299 hours before the current hour and index 299 is the bar
    // still forming.
    row.time = hour_open - (299 - index) * 3600;
    row.open = row.low = 1.1;
    row.high = row.close = 1.2;
    row.tick_volume = 5;
    rows.push_back(row);
  }
  fake->set_rates("EURUSD", terminal::TIMEFRAME_H1, rows);
  connect("demo");
  // This is the opening time of the bar at index 199. The limit is exclusive, so the last of the
  // three bars served is index 198, an hour earlier.
  const std::int64_t limit = hour_open - 100 * 3600;
  const ordered_json by_seconds = api.chart_bars("eurusd", "h1", limit, 3);
  EXPECT_EQ(by_seconds["ok"], true);
  EXPECT_EQ(by_seconds["symbol"], "EURUSD");
  EXPECT_EQ(by_seconds["timeframe"], "H1");
  ASSERT_EQ(by_seconds["candles"].size(), 3U);
  EXPECT_EQ(by_seconds["candles"][2], (ordered_json{{"time", static_cast<double>(limit - 3600)},
                                                    {"open", 1.1},
                                                    {"high", 1.2},
                                                    {"low", 1.1},
                                                    {"close", 1.2},
                                                    {"volume", 5.0}}));
  const std::string iso = platform::format_iso_z(platform::UtcTime{std::chrono::seconds{limit}});
  // ISO text and a number written as text must give the very same reply as the plain number of
  // seconds.
  EXPECT_EQ(api.chart_bars("EURUSD", "H1", iso, 3), by_seconds);
  EXPECT_EQ(api.chart_bars("EURUSD", "H1", std::to_string(limit), 3), by_seconds);
  // Nothing, "" or 0 is now: the newest bars, the forming one last.
  for (const ordered_json& now : {ordered_json(), ordered_json(""), ordered_json(0)})
    EXPECT_EQ(api.chart_bars("EURUSD", "H1", now, 2)["candles"][1]["time"], static_cast<double>(hour_open))
        << now;

  // A reply without a message gives "", so a request that wrongly succeeds fails the checks below.
  const auto message = [this](const ordered_json& before, std::int64_t count) {
    return api.chart_bars("EURUSD", "H1", before, count).value("message", "");
  };
  // 0 and 1001 lie just outside the accepted range of 1 to 1000.
  EXPECT_EQ(message(limit, 0), "Nombre de barres invalide: de 1 a 1000");
  EXPECT_EQ(message(limit, 1001), "Nombre de barres invalide: de 1 a 1000");
  EXPECT_EQ(message("hier", 10), "Date invalide: hier");
  // A negative time is refused rather than taken as now, which is what 0 stands for.
  EXPECT_EQ(message(-5, 10), "Date invalide: -5");
  // The request is valid this time; the failing read alone causes the message, which names the
  // symbol.
  fake->fail_next(testing::FakeOperation::copy_rates_from_pos, testing::FakeFault::absent);
  EXPECT_EQ(message(limit, 10), "Barres MT5 indisponibles pour EURUSD");
}

}  // namespace
}  // namespace kelvoran_trading::app::test
