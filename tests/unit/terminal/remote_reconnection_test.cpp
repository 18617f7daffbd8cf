// `RemoteTerminal` after its link is lost: it reconnects by itself at the pace of the outage's age,
// on the manual clock; every call answers absent at once meanwhile, since attempts run beside the
// calls; nothing is sent twice; the link's state tells where it stands; and a terminal back on
// another account is not used.
#include <gtest/gtest.h>


#include "support/fake_terminal.hpp"
#include "support/scripted_link_server.hpp"
#include "support/simulator_link.hpp"
#include "terminal/remote/link_reconnection.hpp"

namespace kelvoran_trading::terminal::remote {
namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

// One call as a worker tick makes it, after the clock moved by `step`; then the attempt that call
// may have started is let finish. True when the call went through.
bool worker_tick(RemoteTerminal& remote, platform::ManualClock& clock, double step) {
  clock.advance(step);
  const bool answered = remote.account_info().has_value();
  remote.wait_for_reconnection_attempt();
  return answered;
}

TEST(LinkReconnection, AttemptsComeOnceASecondForThirtySecondsThenEveryFive) {
  const std::pair<double, double> cases[] = {{0.0, 1.0}, {29.9, 30.9}, {30.0, 35.0}, {120.0, 125.0}};
  for (const auto& [since_loss, due] : cases) {
    EXPECT_DOUBLE_EQ(next_attempt_due(100.0, 100.0 + since_loss), 100.0 + due) << since_loss;
  }
}

TEST(RemoteTerminal, ReconnectsByItselfAtTheOutagesPaceAndCallsAnswerAtOnceMeanwhile) {
  testing::SimulatorLink link;
  const std::string path = link.serve();
  const std::uint16_t port = link.server->port();
  RemoteTerminal remote(link.options());
  ASSERT_TRUE(remote.initialize(testing::demo_login(path))) << describe(remote.last_error());
  ASSERT_EQ(remote.order_send(testing::buy_with_stop(remote)).value().retcode, TRADE_RETCODE_DONE);
  const double stop = remote.positions_get(PositionFilter::all()).value().front().sl.value();
  EXPECT_EQ(remote.link_state()->condition, LinkCondition::attached);

  link.server.reset();
  EXPECT_FALSE(remote.account_info().has_value());
  const double lost_at = link.clock->monotonic();
  EXPECT_EQ(remote.link_state()->condition, LinkCondition::reconnecting);
  EXPECT_EQ(remote.link_state()->attempts, 0);

  // Forty seconds of outage, a call every quarter of a second: an attempt each second for the
  // first thirty, then every five.
  std::vector<double> attempted_at;
  while (link.clock->monotonic() - lost_at < 40.0) {
    ASSERT_FALSE(worker_tick(remote, *link.clock, 0.25));
    EXPECT_EQ(remote.last_error().code, LINK_LOST);
    if (remote.link_state()->attempts > static_cast<int>(attempted_at.size())) {
      attempted_at.push_back(link.clock->monotonic() - lost_at);
    }
  }
  std::vector<double> expected;
  for (int second = 1; second <= 30; ++second) expected.push_back(second);
  expected.insert(expected.end(), {35.0, 40.0});
  EXPECT_EQ(attempted_at, expected);
  const LinkState during = remote.link_state().value();
  EXPECT_EQ(during.attempts, 32);
  EXPECT_EQ(during.last_error.code, RES_E_INTERNAL_FAIL_CONNECT);
  EXPECT_EQ(remote.last_error().description.rfind("lien MT5 perdu: connexion fermee par l'autre bout; "
                                                  "reconnexion en cours (tentative 32: lien MT5 injoignable",
                                                  0),
            0u)
      << remote.last_error().description;

  // The server is back: the next attempt, at 45 s, lands, and the session goes on as it was.
  link.serve(port);
  while (!worker_tick(remote, *link.clock, 0.25)) {
  }
  EXPECT_DOUBLE_EQ(link.clock->monotonic() - lost_at, 45.25);
  const LinkState after = remote.link_state().value();
  EXPECT_EQ(after.condition, LinkCondition::attached);
  EXPECT_EQ(after.reconnections, 1u);
  const auto positions = remote.positions_get(PositionFilter::all()).value();
  ASSERT_EQ(positions.size(), 1u);
  EXPECT_EQ(positions.front().sl, stop);
}

TEST(RemoteTerminal, AnOrderWhoseReplyWasLostIsNotSentAgainByTheReconnection) {
  testing::SimulatorLink link;
  int sends = 0;
  testing::ScriptedLinkServer server(link.terminal(), link.token, [&sends](const Json& request) {
    if (!request.is_object() || request.value("op", "") != "order_send") return testing::LinkFault::none;
    return ++sends == 1 ? testing::LinkFault::close_after : testing::LinkFault::none;
  });
  RemoteTerminal remote(link.options());
  ASSERT_TRUE(remote.initialize(testing::demo_login(server.path()))) << describe(remote.last_error());
  EXPECT_FALSE(remote.order_send(testing::buy_with_stop(remote)).has_value());
  EXPECT_EQ(remote.last_error().code, LINK_REPLY_LOST);

  EXPECT_FALSE(worker_tick(remote, *link.clock, 0.5));  // not due yet
  EXPECT_FALSE(worker_tick(remote, *link.clock, 0.5));  // starts the attempt, which lands
  EXPECT_TRUE(worker_tick(remote, *link.clock, 0.5));
  const auto positions = remote.positions_get(PositionFilter::all()).value();
  ASSERT_EQ(positions.size(), 1u);
  EXPECT_TRUE(positions.front().sl.has_value());
  EXPECT_EQ(sends, 1);
  EXPECT_EQ(remote.link_state()->reconnections, 1u);
  EXPECT_EQ(remote.link_state()->attempts, 1);
}

TEST(RemoteTerminal, ATerminalBackOnAnotherAccountIsNotUsedAndTheLinkSaysSo) {
  testing::SimulatorLink link;
  const auto terminal = std::make_shared<testing::FakeTerminal>(link.clock);
  testing::ScriptedLinkServer server(terminal, link.token,
                                     testing::fault_at("symbols_get", testing::LinkFault::close_after));
  RemoteTerminal remote(link.options());
  InitializeRequest attach;
  attach.path = server.path();
  ASSERT_TRUE(remote.initialize(attach)) << describe(remote.last_error());
  EXPECT_FALSE(remote.symbols_get().has_value());

  auto other = testing::demo_account();
  other.login = 99;
  terminal->set_account(other);
  EXPECT_FALSE(worker_tick(remote, *link.clock, 1.0));
  const LinkState state = remote.link_state().value();
  EXPECT_EQ(state.condition, LinkCondition::other_account);
  EXPECT_EQ(state.last_error.code, LINK_OTHER_ACCOUNT);
  const std::string expected_account =
      "login " + std::to_string(*testing::demo_account().login) + " sur " + *testing::demo_account().server;
  EXPECT_NE(state.last_error.description.find("(login 99 sur " + *other.server + " au lieu de " +
                                              expected_account + ")"),
            std::string::npos)
      << state.last_error.description;

  // It stays detached: calls answer absent with that reason, and no attempt follows.
  const int opened = terminal->calls(testing::FakeOperation::initialize);
  for (int second = 0; second < 60; ++second) EXPECT_FALSE(worker_tick(remote, *link.clock, 1.0));
  EXPECT_EQ(remote.last_error().code, LINK_OTHER_ACCOUNT);
  EXPECT_EQ(remote.link_state()->attempts, 1);
  EXPECT_EQ(terminal->calls(testing::FakeOperation::initialize), opened);
  ASSERT_TRUE(remote.initialize(attach));  // the user's own connect takes the account as it is
  EXPECT_EQ(remote.account_info().value().login, 99);
}

TEST(RemoteTerminal, AnAttemptRunsBesideTheCallsAndShutdownEndsIt) {
  testing::SimulatorLink link;
  const std::string path = link.serve();
  const std::uint16_t port = link.server->port();
  // Replies that never come would hold a call for an hour: the test would not end.
  RemoteTerminal remote(link.options(std::chrono::hours(1)));
  ASSERT_TRUE(remote.initialize(testing::demo_login(path))) << describe(remote.last_error());
  link.server.reset();
  EXPECT_FALSE(remote.account_info().has_value());

  // A terminal that takes the connection and never answers its hello.
  LoopbackListener silent(port);
  link.clock->advance(1.0);
  EXPECT_FALSE(remote.account_info().has_value());
  std::optional<LineConnection> attempt;
  while (!attempt) attempt = silent.accept_waiting();
  std::string line;
  ASSERT_EQ(attempt->read_line(line, 5s, MAX_REQUEST_BYTES), ReadStatus::line);
  EXPECT_EQ(Json::parse(line)["op"], "hello");

  link.clock->advance(5.0);
  EXPECT_FALSE(remote.account_info().has_value());
  EXPECT_EQ(remote.link_state()->attempts, 1);  // one attempt at a time

  remote.shutdown();
  remote.wait_for_reconnection_attempt();
  EXPECT_EQ(remote.link_state()->condition, LinkCondition::closed);
  link.clock->advance(10.0);
  EXPECT_FALSE(remote.account_info().has_value());
  EXPECT_EQ(remote.last_error().description, "lien MT5 non ouvert: initialize d'abord");
  EXPECT_FALSE(silent.accept_waiting().has_value());
}

}  // namespace
}  // namespace kelvoran_trading::terminal::remote
