// `RemoteTerminal` against the simulator behind a terminal server: every operation answers what the
// simulator's own handle answers; the refusals of `initialize` say why; a link that goes silent or
// dies mid-order answers absent with "lien MT5 perdu" and sends nothing twice; and the server
// answers hostile input with its error codes and keeps serving.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "support/scripted_link_server.hpp"
#include "support/simulator_link.hpp"
#include "terminal/remote/link_records.hpp"
#include "terminal/remote/link_session.hpp"

namespace kelvoran_trading::terminal::remote {
namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;
using testing::LinkFault;

const std::string SYMBOL = testing::LINKED_SYMBOLS.front();

InitializeRequest attach_request(const std::string& path) {
  InitializeRequest request;
  request.path = path;
  request.timeout_ms = 8000;
  return request;
}

// Both answers as the link writes them: equal JSON is an equal record, absent fields included.
template <typename Answer>
void expect_same(const std::optional<Answer>& remote, const std::optional<Answer>& direct, const char* what) {
  // Presence is compared first, so that `*direct` is read only when both sides have an answer. Two
  // absent answers count as equal. The fatal assertion leaves this helper only: the calling test
  // goes on with its next comparison.
  ASSERT_EQ(remote.has_value(), direct.has_value()) << what;
  if (remote) {
    EXPECT_EQ(Json(*remote), Json(*direct)) << what;
  }
}

TEST(RemoteTerminal, EveryOperationAnswersWhatTheSimulatorAnswers) {
  testing::SimulatorLink link;
  const std::string path = link.serve();
  RemoteTerminal remote(link.options());
  ASSERT_TRUE(remote.initialize(testing::demo_login(path))) << describe(remote.last_error());
  const auto direct = link.terminal();
  // The empty request names no account, so this handle is opened after the remote login. The
  // comparisons below need both handles on the same account.
  ASSERT_TRUE(direct->initialize({}));
  EXPECT_TRUE(remote.supports_history_orders());
  EXPECT_TRUE(remote.supports_order_calc_profit());

  expect_same(remote.account_info(), direct->account_info(), "account_info");
  expect_same(remote.terminal_info(), direct->terminal_info(), "terminal_info");
  expect_same(remote.symbols_get(), direct->symbols_get(), "symbols_get");
  expect_same(remote.symbol_info(SYMBOL), direct->symbol_info(SYMBOL), "symbol_info");
  expect_same(remote.symbol_info_tick(SYMBOL), direct->symbol_info_tick(SYMBOL), "symbol_info_tick");
  // In MetaTrader 5 position 0 is the bar still forming, so starting at 1 asks for completed bars
  // only. The size is checked apart, because two answers of the same wrong length would still
  // compare equal.
  const auto bars = remote.copy_rates_from_pos(SYMBOL, TIMEFRAME_M5, 1, 220);
  ASSERT_TRUE(bars.has_value());
  EXPECT_EQ(bars->size(), 220u);
  expect_same(bars, direct->copy_rates_from_pos(SYMBOL, TIMEFRAME_M5, 1, 220), "copy_rates_from_pos");
  // Written through the link and read through the direct handle, which shows that the change
  // reached the simulator and not just the client.
  EXPECT_TRUE(remote.symbol_select("EURUSD", SymbolVisibility::hidden));
  EXPECT_EQ(direct->symbol_info("EURUSD")->visible, false);

  const TradeRequest buy = testing::buy_with_stop(remote);
  // Both checks run before the send. The single position found afterwards shows that neither of
  // them opened one.
  expect_same(remote.order_check(buy), direct->order_check(buy), "order_check");
  const auto sent = remote.order_send(buy);
  ASSERT_TRUE(sent.has_value());
  EXPECT_EQ(sent->retcode, TRADE_RETCODE_DONE);
  const auto open = remote.positions_get(PositionFilter::all());
  ASSERT_TRUE(open.has_value());
  ASSERT_EQ(open->size(), 1u);
  const std::uint64_t ticket = open->front().ticket;
  EXPECT_EQ(open->front().sl, buy.sl);
  expect_same(open, direct->positions_get(PositionFilter::all()), "positions_get");
  // With one position open, the filters by symbol and by ticket must both give the same list as
  // the unfiltered call. A filter lost on the way in would not show here, but one that is wrongly
  // translated and matches nothing would.
  expect_same(remote.positions_get(PositionFilter::of_symbol(SYMBOL)), open, "positions_get symbol");
  expect_same(remote.positions_get(PositionFilter::of_ticket(ticket)), open, "positions_get ticket");

  // Changes the stop of the open position without trading: `position` says which one, and `sl`
  // goes from the buy's stop to that stop plus 100. A `tp` of 0.0 means no take-profit in
  // MetaTrader 5.
  TradeRequest move;
  move.action = TRADE_ACTION_SLTP;
  move.symbol = SYMBOL;
  move.position = ticket;
  move.sl = *buy.sl + 100.0;
  move.tp = 0.0;
  EXPECT_EQ(remote.order_send(move)->retcode, TRADE_RETCODE_DONE);
  EXPECT_EQ(direct->positions_get(PositionFilter::of_ticket(ticket))->front().sl, *buy.sl + 100.0);

  // A minute of simulated time passes between opening and closing, so the close below reads a new
  // bid and does not reuse the price of the buy.
  link.clock->advance(60.0);
  // A buy is closed by a sell at the bid. `position` ties the sell to the open ticket, and the
  // copied stop is dropped because the closing order leaves nothing to protect.
  TradeRequest close = buy;
  close.type = ORDER_TYPE_SELL;
  close.price = *remote.symbol_info_tick(SYMBOL)->bid;
  close.sl.reset();
  close.position = ticket;
  EXPECT_EQ(remote.order_send(close)->retcode, TRADE_RETCODE_DONE);
  EXPECT_TRUE(remote.positions_get(PositionFilter::all())->empty());
  expect_same(remote.history_deals_get_for_position(ticket), direct->history_deals_get_for_position(ticket),
              "deals");
  // One deal for the entry and one for the exit. The stop change in between adds none.
  EXPECT_EQ(remote.history_deals_get_for_position(ticket)->size(), 2u);
  // Taken once, so both handles are asked for exactly the same hour.
  const auto now = link.clock->utc_now();
  expect_same(remote.history_deals_get(now - 1h, now), direct->history_deals_get(now - 1h, now),
              "deals range");
  expect_same(remote.history_orders_get(ticket), direct->history_orders_get(ticket), "history_orders_get");
  expect_same(remote.order_calc_profit(ORDER_TYPE_BUY, SYMBOL, 1.0, 100.0, 110.0),
              direct->order_calc_profit(ORDER_TYPE_BUY, SYMBOL, 1.0, 100.0, 110.0), "order_calc_profit");

  // An absent answer carries the terminal's own error.
  EXPECT_FALSE(remote.symbol_info("NOPE").has_value());
  EXPECT_FALSE(direct->symbol_info("NOPE").has_value());
  EXPECT_EQ(Json(remote.last_error()), Json(direct->last_error()));

  // A shutdown that was asked for leaves a success code. Only the next call reports `LINK_LOST`,
  // so a caller must look at the error after the call that came back absent.
  remote.shutdown();
  EXPECT_EQ(remote.last_error().code, RES_S_OK);
  EXPECT_FALSE(remote.account_info().has_value());
  EXPECT_EQ(remote.last_error().code, LINK_LOST);
}

TEST(RemoteTerminal, InitializeSaysWhyTheLinkCannotOpen) {
  testing::SimulatorLink link;
  const std::string path = link.serve();
  // Port 0 lets the system pick a free port. The listener is destroyed when the lambda returns, so
  // the address is well formed but nothing listens there any more.
  const std::string closed_port_path = [] {
    const LoopbackListener listener(0);
    return "mt5-link://127.0.0.1:" + std::to_string(listener.port());
  }();
  const auto other_token = link.folder.path() / "other.token";
  write_link_token("un-autre-jeton", other_token);
  const auto open_token = link.folder.path() / "open.token";
  // This file holds the right token, and mode 0644 then lets the group and others read it. The
  // permissions are thus the only possible reason for the refusal.
  write_link_token(link.token, open_token);
  ::chmod(open_token.c_str(), 0644);

  struct Case {
    std::string path;
    std::filesystem::path token_file;
    std::string server;
    std::string expected;
  };
  // Each row spoils one thing and keeps the rest valid: the token file in the first three, the
  // address in the next two (99999 is above the highest port, 65535), the server name in the last.
  // That last row gets through the link and its token, so its message is the terminal's own.
  const Case cases[] = {
      {path, other_token, "Kelvoran-Demo", "lien MT5 refuse: jeton refuse"},
      {path, link.folder.path() / "absent.token", "Kelvoran-Demo",
       "jeton du lien MT5 introuvable: " + (link.folder.path() / "absent.token").string()},
      {path, open_token, "Kelvoran-Demo", "jeton du lien MT5 lisible par d'autres utilisateurs"},
      {closed_port_path, link.token_file, "Kelvoran-Demo",
       "lien MT5 injoignable: connexion impossible a 127.0.0.1:" +
           closed_port_path.substr(closed_port_path.rfind(':') + 1)},
      {"mt5-link://127.0.0.1:99999", link.token_file, "Kelvoran-Demo", "adresse du lien MT5 invalide"},
      {path, link.token_file, "Serveur-Inconnu", "Authorization failed"},
  };
  for (const auto& [case_path, token_file, server, expected] : cases) {
    auto options = link.options();
    options.token_file = token_file;
    RemoteTerminal remote(options);
    EXPECT_FALSE(remote.initialize(testing::demo_login(case_path, server))) << expected;
    const std::string description = remote.last_error().description;
    // `rfind(expected, 0)` can match only at index 0, so this tests a prefix and lets the
    // description go on with further detail.
    EXPECT_EQ(description.rfind(expected, 0), 0u) << description;
    // The description may name files and addresses but must not contain the link's token, since
    // callers print it.
    EXPECT_EQ(description.find(link.token), std::string::npos);
    EXPECT_FALSE(remote.account_info().has_value());
  }
}

// A link whose hello announces constants of its own, and accepts any initialize.
std::string hello_stand_in_reply(const Json& request, const Json& constants) {
  if (request.value("op", "") == "hello") {
    // The reply carries back the request's id. The empty `supports` object is what makes both
    // `supports_` questions answer false after a successful opening.
    return result_line(request["id"],
                       {{"protocol", 1}, {"constants", constants}, {"supports", Json::object()}});
  }
  return result_line(request["id"], true);
}

// A link of one connection whose every request line is answered by `reply`, on a thread of its
// own until the client closes the connection.
class StandInLink {
 public:
  explicit StandInLink(std::function<std::string(const Json& request)> reply)
      : thread_([this, reply = std::move(reply)] {
          std::optional<LineConnection> connection;
          while (!connection) connection = listener_.accept_waiting();
          std::string line;
          while (connection->read_line(line, 5s, MAX_REQUEST_BYTES) == ReadStatus::line) {
            connection->write_line(reply(Json::parse(line)), 5s);
          }
        }) {}
  ~StandInLink() { thread_.join(); }

  std::string path() const { return "mt5-link://127.0.0.1:" + std::to_string(listener_.port()); }

 private:
  // Members are built in the order they are declared. The listener must come before the thread,
  // whose body uses it at once, and it is destroyed only after the thread.
  LoopbackListener listener_{0};
  std::thread thread_;
};

TEST(RemoteTerminal, ConstantsThatDifferFromOursAreRefusedAndMissingOnesAreFine) {
  testing::SimulatorLink link;
  // Our `TIMEFRAME_H1` is 16385. The first case differs by value, the second has the right digits
  // but as a string, and the third announces nothing at all, which is accepted.
  const Json cases[] = {Json{{"TIMEFRAME_H1", 16386}}, Json{{"TIMEFRAME_H1", "16385"}}, Json::object()};
  for (const Json& constants : cases) {
    StandInLink stand_in([&](const Json& request) { return hello_stand_in_reply(request, constants); });
    RemoteTerminal remote(link.options());
    const bool opened = remote.initialize(attach_request(stand_in.path()));
    if (constants.empty()) {
      EXPECT_TRUE(opened) << describe(remote.last_error());
      EXPECT_FALSE(remote.supports_history_orders());
      EXPECT_FALSE(remote.supports_order_calc_profit());
    } else {
      EXPECT_FALSE(opened);
      EXPECT_EQ(remote.last_error().description.rfind(
                    "lien MT5 incompatible: constante TIMEFRAME_H1 du terminal ", 0),
                0u)
          << remote.last_error().description;
    }
    remote.shutdown();
  }
}

TEST(RemoteTerminal, AReplyNestedTooDeepIsUnreadableAndClosesTheLink) {
  testing::SimulatorLink link;
  StandInLink stand_in([](const Json& request) {
    // Only `symbol_info_tick` gets the deep reply; hello and `initialize` are answered normally so
    // that the link opens first. The text is assembled by hand with 150000 opening and 150000
    // closing brackets: it is balanced, and depth is its only defect.
    if (request.value("op", "") != "symbol_info_tick") return hello_stand_in_reply(request, Json::object());
    return R"({"id":)" + request["id"].dump() + R"(,"result":)" + std::string(150000, '[') +
           std::string(150000, ']') + "}";
  });
  RemoteTerminal remote(link.options());
  ASSERT_TRUE(remote.initialize(attach_request(stand_in.path()))) << describe(remote.last_error());
  EXPECT_FALSE(remote.symbol_info_tick(SYMBOL).has_value());
  // The request went out: its reply is what was lost.
  EXPECT_EQ(remote.last_error().code, LINK_REPLY_LOST);
  EXPECT_EQ(remote.last_error().description.rfind("reponse MT5 perdue: reponse illisible", 0), 0u)
      << remote.last_error().description;
  remote.shutdown();
}

TEST(RemoteTerminal, ALinkLostMidOrderAnswersAbsentAndTheOrderIsNeverSentTwice) {
  struct Case {
    LinkFault fault;
    std::string cause;
  };
  // The silent case runs into the 300 ms timeout given to `link.options` below, hence the figure
  // in its cause. In both cases the order reaches the simulator and only the reply is lost, as the
  // position found after reconnecting shows.
  const Case cases[] = {
      {LinkFault::silent, "pas de reponse en 300 ms"},
      {LinkFault::close_after, "connexion fermee par l'autre bout"},
  };
  for (const auto& [fault, cause] : cases) {
    testing::SimulatorLink link;
    int sends = 0;
    testing::ScriptedLinkServer server(link.terminal(), link.token, [&](const Json& request) {
      if (request.value("op", "") == "order_send") ++sends;
      // `sends` stays at 1 after the order, so the operation is tested as well. Without that
      // second test the `positions_get` that follows the reconnection would meet the fault too.
      return sends == 1 && request.value("op", "") == "order_send" ? fault : LinkFault::none;
    });
    RemoteTerminal remote(link.options(300ms));
    ASSERT_TRUE(remote.initialize(testing::demo_login(server.path()))) << describe(remote.last_error());
    const TradeRequest buy = testing::buy_with_stop(remote);

    EXPECT_FALSE(remote.order_send(buy).has_value());
    // Written, so it may have been executed: its own code says so.
    EXPECT_EQ(remote.last_error().code, LINK_REPLY_LOST);
    EXPECT_EQ(remote.last_error().description, "reponse MT5 perdue: " + cause);
    // Every later call answers absent at once, never with an invented empty list.
    EXPECT_FALSE(remote.positions_get(PositionFilter::all()).has_value());
    // The code changes from `LINK_REPLY_LOST` to `LINK_LOST`: this request was not written, so it
    // cannot have had an effect. The description keeps the cause of the first failure.
    EXPECT_EQ(remote.last_error().code, LINK_LOST);
    EXPECT_EQ(remote.last_error().description, "lien MT5 perdu: " + cause + "; reconnexion en cours");

    // Reconnecting sends no credentials, because the session lives on behind the server. The
    // caller then learns the fate of its order by reading the positions, and one position with one
    // counted send shows that the reconnection replayed nothing.
    ASSERT_TRUE(remote.initialize(attach_request(server.path()))) << describe(remote.last_error());
    const auto open = remote.positions_get(PositionFilter::all());
    ASSERT_TRUE(open.has_value());
    ASSERT_EQ(open->size(), 1u);
    EXPECT_EQ(open->front().sl, buy.sl);
    EXPECT_EQ(sends, 1);
  }
}

TEST(TerminalServer, HostileInputGetsItsErrorAndTheServerKeepsServing) {
  testing::SimulatorLink link;
  const std::string path = link.serve();
  const std::uint16_t port = link.server->port();
  // With `greet` the connection has passed its hello and may run operations. Without it, it stays
  // as the server sees a stranger.
  const auto open_connection = [&](bool greet) {
    std::string problem;
    auto connection = LineConnection::connect_to("127.0.0.1", port, 5s, problem);
    EXPECT_TRUE(connection.has_value()) << problem;
    std::string reply;
    if (greet) {
      connection->write_line(Json{{"id", 0}, {"op", "hello"}, {"args", {{"token", link.token}}}}.dump(), 5s);
      connection->read_line(reply, 5s, MAX_REPLY_BYTES);
      EXPECT_TRUE(Json::parse(reply).contains("result")) << reply;
    }
    return std::move(*connection);
  };
  // A failed write or read gives a null JSON value, which contains no `error` and equals no code,
  // so a missing reply fails the check that follows.
  const auto exchange = [](LineConnection& connection, const std::string& line) {
    std::string reply;
    if (!connection.write_line(line, 5s) ||
        connection.read_line(reply, 5s, MAX_REPLY_BYTES) != ReadStatus::line) {
      return Json();
    }
    return Json::parse(reply);
  };

  // `nested(3)` gives `[[[]]]`: valid JSON whose only peculiarity is its depth.
  const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  struct Case {
    std::string line;
    int code;
    Json id;  // the reply's id: null when the request's own cannot be read or is refused
  };
  // The id column shows how far the reading got. Arguments of the wrong type still come back with
  // id 1, while unreadable text, an overlong line or an unusable id come back with null.
  // `nested(31)` lies inside two objects, so its innermost array is at depth 33. 1e400 is beyond
  // the largest double, about 1.8e308. The lengths built with `+ 1` are one byte over their limit.
  const Case cases[] = {
      {"{pas du json", LINK_BAD_JSON, nullptr},
      {"", LINK_BAD_JSON, nullptr},
      {R"(["hello"])", LINK_BAD_REQUEST, nullptr},
      {R"({"id":{"a":1},"op":"account_info"})", LINK_BAD_REQUEST, nullptr},
      {R"({"id":1,"op":"account_info","args":[1]})", LINK_BAD_REQUEST, 1},
      {R"({"id":1,"op":"format_disk"})", LINK_UNKNOWN_OPERATION, 1},
      {R"({"id":1,"op":"symbol_info","args":{"symbol":5}})", LINK_BAD_ARGUMENTS, 1},
      {R"({"id":1,"op":"order_send","args":{}})", LINK_BAD_ARGUMENTS, 1},
      {R"({"id":1,"op":"order_send","args":{"request":{"action":1,"volume":"1"}}})", LINK_BAD_ARGUMENTS, 1},
      {std::string(MAX_REQUEST_BYTES + 1, 'x'), LINK_TOO_LONG, nullptr},
      // Nesting too deep to become a tree, wherever it lies.
      {R"({"id":1,"op":"hello","args":)" + nested(150000) + "}", LINK_BAD_JSON, nullptr},
      {R"({"id":)" + nested(150000) + R"(,"op":"account_info"})", LINK_BAD_JSON, nullptr},
      {R"({"id":1,"op":"symbol_info","args":{"symbol":)" + nested(31) + "}}", LINK_BAD_JSON, nullptr},
      // A key the operation does not know is refused, never ignored: this order would have no stop.
      {R"({"id":1,"op":"order_send","args":{"request":{"action":1,"symbol":"Volatility 75 Index",)"
       R"("volume":0.01,"type":0,"stop_loss":1000}}})",
       LINK_BAD_ARGUMENTS, 1},
      {R"({"id":1,"op":"order_send","args":{"request":{"action":1},"dry_run":true}})", LINK_BAD_ARGUMENTS, 1},
      {R"({"id":1,"op":"symbol_info","args":{"symbol":"EURUSD","digits":2}})", LINK_BAD_ARGUMENTS, 1},
      {R"({"id":1,"op":"positions_get","args":{"tiket":1}})", LINK_BAD_ARGUMENTS, 1},
      {R"({"id":1,"op":"initialize","args":{"path":"C:\\x.exe"}})", LINK_BAD_ARGUMENTS, 1},
      // An id the reply could not carry back, and numbers beyond a double, which stop the reading
      // before the id may be known.
      {R"({"id":1e400,"op":"account_info"})", LINK_BAD_REQUEST, nullptr},
      {R"({"id":1.5,"op":"account_info"})", LINK_BAD_REQUEST, nullptr},
      {R"({"id":true,"op":"account_info"})", LINK_BAD_REQUEST, nullptr},
      {R"({"op":"account_info"})", LINK_BAD_REQUEST, nullptr},
      {R"({"id":")" + std::string(MAX_ID_BYTES + 1, 'i') + R"(","op":"account_info"})", LINK_BAD_REQUEST,
       nullptr},
      {R"({"id":1,"op":"order_send","args":{"request":{"action":1,"symbol":"Volatility 75 Index",)"
       R"("volume":1e400,"type":0,"sl":1000}}})",
       LINK_BAD_ARGUMENTS, nullptr},
      {R"({"id":1,"op":"order_calc_profit","args":{"action":0,"symbol":"EURUSD","volume":1,)"
       R"("price_open":-1e999,"price_close":1}})",
       LINK_BAD_ARGUMENTS, nullptr},
  };
  // All the cases share this one logged-in connection, so each bad line also tests that the ones
  // before it left the connection usable.
  LineConnection connection = open_connection(true);
  ASSERT_EQ(
      exchange(connection,
               R"({"id":1,"op":"initialize","args":{"login":4242,"password":"pw","server":"Kelvoran-Demo"}})")
          ["result"],
      true);
  for (const auto& [line, code, id] : cases) {
    const Json reply = exchange(connection, line);
    // Messages show the first 80 characters only, since some of these lines hold 300000 brackets.
    ASSERT_TRUE(reply.contains("error")) << line.substr(0, 80) << " -> " << reply;
    EXPECT_EQ(reply["error"][0], code) << line.substr(0, 80);
    EXPECT_EQ(reply["id"], id) << line.substr(0, 80);
    // A valid request after each bad one. The rest of an overlong line must have been discarded,
    // or this reply would be an error about the leftovers. The id is a string here, the other kind
    // that is accepted.
    EXPECT_EQ(exchange(connection, R"({"id":"suite","op":"account_info"})")["result"]["login"], 4242);
  }
  // Seen from the simulator's side, none of the refused `order_send` lines opened a position.
  auto broker = link.terminal();
  ASSERT_TRUE(broker->initialize({}));
  EXPECT_TRUE(broker->positions_get(PositionFilter::all()).value().empty());

  LineConnection unknown = open_connection(false);
  // Before any hello, too: what cannot be read is refused and the connection waits for its hello.
  const std::pair<std::string, int> unauthenticated[] = {
      {R"({"id":1,"op":"hello","args":)" + nested(150000) + "}", LINK_BAD_JSON},
      {R"({"id":)" + nested(150000) + R"(,"op":"hello"})", LINK_BAD_JSON},
      {R"({"id":1,"op":"hello","args":{"token":"faux","user":"x"}})", LINK_BAD_ARGUMENTS},
  };
  for (const auto& [line, code] : unauthenticated) {
    EXPECT_EQ(exchange(unknown, line)["error"][0], code) << line.substr(0, 60);
  }
  // Well-formed requests before the hello are refused without closing. A wrong token is different:
  // it gets its error and then the connection is closed, which the read below confirms. The
  // greeted connection is not affected.
  EXPECT_EQ(exchange(unknown, R"({"id":1,"op":"account_info"})")["error"][0], LINK_HELLO_REQUIRED);
  EXPECT_EQ(exchange(unknown, R"({"id":2,"op":"hello","args":{"token":"faux"}})")["error"][0],
            LINK_TOKEN_REFUSED);
  std::string rest;
  EXPECT_EQ(unknown.read_line(rest, 5s, MAX_REPLY_BYTES), ReadStatus::closed);
  EXPECT_EQ(exchange(connection, R"({"id":3,"op":"account_info"})")["result"]["login"], 4242);
}

TEST(TerminalServer, ConnectionsWithoutHelloMakeWayAndGreetedOnesKeepTheirSlots) {
  testing::SimulatorLink link;
  // A second server over the same simulator, limited to two connections so that two clients are
  // enough to fill it.
  TerminalServer server([&link] { return link.terminal(); }, {.token = link.token, .max_connections = 2});
  server.start();
  const std::string path = "mt5-link://127.0.0.1:" + std::to_string(server.port());
  const auto open_connection = [&] {
    std::string problem;
    auto connection = LineConnection::connect_to("127.0.0.1", server.port(), 5s, problem);
    EXPECT_TRUE(connection.has_value()) << problem;
    return std::move(*connection);
  };
  std::string line;
  // The order of these two lines decides which connection is the oldest, and so which one is
  // closed first.
  LineConnection oldest = open_connection();
  LineConnection newer = open_connection();

  // Each honest client takes the slot of the oldest connection that has not said hello.
  RemoteTerminal first(link.options());
  ASSERT_TRUE(first.initialize(testing::demo_login(path))) << describe(first.last_error());
  EXPECT_EQ(oldest.read_line(line, 5s, MAX_REPLY_BYTES), ReadStatus::closed);
  RemoteTerminal second(link.options());
  // The slots now hold `first`, which is greeted, and `newer`, which is not, so `newer` has to go
  // although `first` did not arrive last. No login is needed: `first` has opened the session.
  ASSERT_TRUE(second.initialize(attach_request(path))) << describe(second.last_error());
  EXPECT_EQ(newer.read_line(line, 5s, MAX_REPLY_BYTES), ReadStatus::closed);

  // Once every slot is greeted, a new connection is refused and the greeted ones go on.
  LineConnection refused = open_connection();
  // The refused client is told why in one line, as a pair of code and message, before its
  // connection closes.
  ASSERT_EQ(refused.read_line(line, 5s, MAX_REPLY_BYTES), ReadStatus::line);
  EXPECT_EQ(Json::parse(line)["error"], Json::parse(R"([-32600,"trop de connexions au lien"])"));
  EXPECT_EQ(refused.read_line(line, 5s, MAX_REPLY_BYTES), ReadStatus::closed);
  EXPECT_EQ(first.account_info().value().login, 4242);
  EXPECT_EQ(second.account_info().value().login, 4242);
}

}  // namespace
}  // namespace kelvoran_trading::terminal::remote
