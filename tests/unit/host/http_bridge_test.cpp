/*
 * Sends real HTTP requests over loopback to a bridge that turns POST /api/ calls into operations
 * and serves the page's files. The fixture writes a small web folder, adds test operations to the
 * real ones, starts the bridge on a free port and points a client at it. The tests check how
 * arguments, replies and failures cross, and which tokens, hosts, origins and paths are refused.
 * The last tests cover stopping, a port in use and the token comparison without the fixture.
 */
#include "host/http_bridge.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <memory>
#include <stdexcept>

#include "app/trading_api.hpp"
#include "host/page_operations.hpp"
#include "platform/errors.hpp"
#include "platform/files.hpp"
#include "support/manual_clock.hpp"
#include "support/temporary_folder.hpp"
#include "unit/app/trading_api_test_peer.hpp"

namespace kelvoran_trading::host {
namespace {

// A bridge on a free port with the real page operations plus a few that show how replies cross.
class BridgeTest : public ::testing::Test {
 protected:
  BridgeTest() {
    platform::write_file_atomically(web.path() / "web" / "index.html", "<!doctype html>page");
    platform::write_file_atomically(web.path() / "web" / "vendor" / "chart.js", "chart();");
    // Lies beside the served folder, not in it, so a path that climbs out of "web" would return
    // this text.
    platform::write_file_atomically(web.path() / "secret.txt", "hors du dossier");
    OperationTable operations = page_operations(api);
    operations["echo"] = [](const PositionalArguments& arguments) {
      return nlohmann::ordered_json{{"text", arguments.text(0, "defaut")}, {"count", arguments.whole(1, 7)}};
    };
    // The return type is written out because a lambda that only throws would otherwise be deduced
    // to return void.
    operations["refuse"] = [](const PositionalArguments&) -> nlohmann::ordered_json {
      throw platform::ValidationError("Volume invalide");
    };
    bridge = std::make_unique<HttpBridge>(std::move(operations), web.path() / "web");
    // Port 0 lets the system choose a free port. The bind must come before the client is made,
    // since the client needs the port that was chosen.
    bridge->bind(0);
    bridge->start();
    client = std::make_unique<httplib::Client>("127.0.0.1", bridge->port());
  }
  ~BridgeTest() override { bridge->stop(); }

  // Adds the valid token to the given headers, so a refusal in a test that uses it comes from
  // something other than the token.
  httplib::Headers with_token(httplib::Headers headers = {}) const {
    headers.emplace(TOKEN_HEADER, bridge->token());
    return headers;
  }
  httplib::Result call(const std::string& operation, const std::string& body,
                       const httplib::Headers& headers) {
    return client->Post(("/api/" + operation).c_str(), headers, body, "application/json");
  }

  // Members are destroyed in reverse order, so the client and the bridge go before the api and the
  // folder they work on.
  testing::TemporaryFolder web;
  app::TradingApi api{app::WorkerStart::none, 2.0, {.clock = std::make_shared<testing::ManualClock>()}};
  app::TradingApiTestPeer peer{api};
  std::unique_ptr<HttpBridge> bridge;
  std::unique_ptr<httplib::Client> client;
};

TEST_F(BridgeTest, CallsAnOperationWithPositionalArgumentsAndDefaults) {
  auto reply = call("echo", R"(["EURUSD", 3])", with_token());
  // A Result is false when no HTTP reply came at all; it must be checked before the reply is read.
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
  // The exact text can be compared because ordered_json keeps the keys in the order of insertion,
  // text before count.
  EXPECT_EQ(reply->body, R"({"text":"EURUSD","count":3})");
  EXPECT_EQ(reply->get_header_value("Cache-Control"), "no-store");

  // An empty body counts as no arguments, so both defaults apply.
  reply = call("echo", "", with_token());
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->body, R"({"text":"defaut","count":7})");

  reply = call("integrations", "[]", with_token());
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(reply->body, R"({"cloud":false})");
}

TEST_F(BridgeTest, TheTradeStoryOperationsTakeTheirArgumentsInOrder) {
  // Each reply comes from an argument in its place: the count is the fourth of chart_bars, the
  // range the first of trade_history; without an account the valid calls say so.
  const std::pair<const char*, const char*> cases[] = {
      {R"(["EURUSD", "M5", "2026-01-05T10:00:00Z", 0])", "Nombre de barres invalide: de 1 a 1000"},
      {R"(["EURUSD", "M5", 1767607200, 1000])", "Compte deconnecte"},
      {R"(["EURUSD"])", "Compte deconnecte"},
  };
  // A count of 0 is refused while 1000 gets as far as the missing account, so the count is checked
  // before the account.
  for (const auto& [body, message] : cases) {
    const auto reply = call("chart_bars", body, with_token());
    ASSERT_TRUE(reply);
    EXPECT_EQ(nlohmann::json::parse(reply->body).value("message", ""), message) << body;
  }
  auto reply = call("trade_history", R"(["1y"])", with_token());
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->body, R"({"ok":false,"message":"Periode inconnue: 1y"})");
  reply = call("trade_history", R"(["7d"])", with_token());
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->body, R"({"ok":false,"message":"Compte deconnecte"})");
  // Text in the place of the count is refused as a bad request, unlike a count out of range, which
  // the operation answers with its own message.
  reply = call("chart_bars", R"(["EURUSD", "M5", "", "cent"])", with_token());
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 400);
}

TEST_F(BridgeTest, RefusesAMissingOrWrongToken) {
  // No token, one too short, one with a character too many, and one of the right length with
  // shifted content.
  for (const httplib::Headers& headers :
       {httplib::Headers{}, httplib::Headers{{TOKEN_HEADER, "0123"}},
        httplib::Headers{{TOKEN_HEADER, bridge->token() + "0"}},
        httplib::Headers{{TOKEN_HEADER, bridge->token().substr(1) + "x"}}}) {
    const auto reply = call("integrations", "[]", headers);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 403);
  }
}

TEST_F(BridgeTest, RefusesAForeignHostOrOrigin) {
  const std::string port = std::to_string(bridge->port());
  auto reply = call("integrations", "[]", with_token({{"Host", "evil.example:" + port}}));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 403);
  // The address is right but the port is not; the page itself is refused as well, not only the
  // operations.
  reply = client->Get("/", {{"Host", "127.0.0.1:1"}});
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 403);

  // The token is valid in each of these calls, so it does not make up for a foreign origin. Calls
  // in the other tests send no Origin and are accepted.
  for (const std::string origin : {"http://evil.example", "null", "http://127.0.0.1:1"}) {
    reply = call("integrations", "[]", with_token({{"Origin", origin}}));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 403) << origin;
  }
  for (const std::string& origin : {"http://127.0.0.1:" + port, "http://localhost:" + port}) {
    reply = call("integrations", "[]", with_token({{"Origin", origin}}));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200) << origin;
  }
  reply = call("integrations", "[]", with_token({{"Host", "localhost:" + port}}));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
}

TEST_F(BridgeTest, RefusesABodyThatIsNotAJsonArray) {
  // "null" and "3" are valid JSON but not arrays; "[1," does not parse at all. Both kinds get the
  // same status.
  for (const std::string body : {"{}", "\"EURUSD\"", "[1,", "null", "3"}) {
    const auto reply = call("echo", body, with_token());
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 400) << body;
  }
  // An argument of the wrong type is a bad request too.
  const auto reply = call("echo", "[42]", with_token());
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 400);
}

TEST_F(BridgeTest, UnknownAndInternalOperationsAreNotFound) {
  // Names must match exactly: "Integrations" differs from a real operation only by its capital.
  for (const std::string operation :
       {"nothing", "_set_auto_status", "_timestamp", "_auto_worker_tick", "lock", "Integrations"}) {
    const auto reply = call(operation, "[]", with_token());
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 404) << operation;
  }
  // The state is still off, so the call to _set_auto_status had no effect behind its 404.
  EXPECT_EQ(peer.status().state, app::AutoState::off);
}

TEST_F(BridgeTest, AFailingOperationRepliesWithItsMessage) {
  const auto reply = call("refuse", "[]", with_token());
  ASSERT_TRUE(reply);
  // An exception thrown by the operation gives 500 with its text under "error", while arguments of
  // the wrong type give 400.
  EXPECT_EQ(reply->status, 500);
  EXPECT_EQ(reply->body, R"({"error":"Volume invalide"})");
}

TEST_F(BridgeTest, ServesThePageFilesOnly) {
  auto reply = client->Get("/");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(reply->body, "<!doctype html>page");
  EXPECT_EQ(reply->get_header_value("Content-Type"), "text/html; charset=utf-8");
  const std::string policy = reply->get_header_value("Content-Security-Policy");
  for (const char* directive :
       {"script-src 'self'", "style-src 'self'", "connect-src 'self'", "frame-ancestors 'self'"})
    EXPECT_NE(policy.find(directive), std::string::npos) << directive;

  reply = client->Get("/vendor/chart.js");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);

  // The last path would name an existing file but for its empty segment; it is refused, not tidied
  // up.
  for (const std::string path : {"/../secret.txt", "/%2e%2e/secret.txt", "/vendor/../../secret.txt",
                                 "/.hidden", "/vendor//chart.js"}) {
    reply = client->Get(path.c_str());
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 403) << path;
    // Checks the body as well as the status, so a refusal that still carried the file's content
    // would fail.
    EXPECT_EQ(reply->body.find("hors du dossier"), std::string::npos) << path;
  }
  for (const std::string path : {"/vendor", "/vendor/", "/missing.js"}) {
    reply = client->Get(path.c_str());
    ASSERT_TRUE(reply);
    // A folder without the slash is simply not found, and its files are not listed; the trailing
    // slash is refused like the double one above.
    EXPECT_EQ(reply->status, path == "/vendor/" ? 403 : 404) << path;
  }
}

// No request is made between start and stop, so stop must return even if serving has hardly begun.
// The port and token can still be read afterwards.
TEST(HttpBridge, StopBeforeServingReturns) {
  testing::TemporaryFolder web;
  HttpBridge bridge({}, web.path());
  bridge.bind(0);
  bridge.start();
  bridge.stop();
  EXPECT_EQ(bridge.token().size(), 64U);
  // The token follows "#", and browsers do not send that part of an address to the server.
  EXPECT_EQ(bridge.interface_address(),
            "http://127.0.0.1:" + std::to_string(bridge.port()) + "/#token=" + bridge.token());
}

TEST(HttpBridge, APortInUseIsAClearStartupError) {
  testing::TemporaryFolder web;
  HttpBridge first({}, web.path());
  // Binding alone takes the port, without start; first must stay alive while second tries the same
  // one.
  const int port = first.bind(0);
  HttpBridge second({}, web.path());
  EXPECT_THROW(second.bind(port), std::runtime_error);
}

TEST(ConstantTimeComparison, ComparesWholeTexts) {
  EXPECT_TRUE(equal_in_constant_time("abc", "abc"));
  EXPECT_TRUE(equal_in_constant_time("", ""));
  EXPECT_FALSE(equal_in_constant_time("abc", "abd"));
  // A text that is only the beginning of the other is not equal to it, so the lengths count too.
  EXPECT_FALSE(equal_in_constant_time("abc", "abcd"));
  EXPECT_FALSE(equal_in_constant_time("", "a"));
}

}  // namespace
}  // namespace kelvoran_trading::host
