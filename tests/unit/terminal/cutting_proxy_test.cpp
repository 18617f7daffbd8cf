// The proxy that cuts the terminal link, one kind of cut at a time on an order: the order reaches
// the simulator only when the cut comes after its request, the client takes its reply as lost
// and never sends it again, and the link comes back by itself once the server's outage is over.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include <nlohmann/json.hpp>

#include "support/cutting_proxy.hpp"
#include "support/simulator_link.hpp"
#include "terminal/remote/link_records.hpp"

namespace kelvoran_trading::testing {
namespace {

using namespace std::chrono_literals;
using terminal::remote::RemoteTerminal;

// Calls as a worker makes them, a second apart, until the link is back (at most two minutes).
bool back_on_link(RemoteTerminal& remote, ManualClock& clock) {
  for (int second = 0; second < 120; ++second) {
    clock.advance(1.0);
    remote.account_info();
    remote.wait_for_reconnection_attempt();
    if (remote.link_state()->condition == terminal::LinkCondition::attached) return true;
  }
  return false;
}

TEST(CuttingProxy, AnOrderCutReachesTheServerOnlyAfterItsRequestAndIsNeverSentAgain) {
  const std::pair<LinkCut, bool> cases[] = {{LinkCut::before_request, false},
                                            {LinkCut::after_request, true},
                                            {LinkCut::mid_reply, true},
                                            {LinkCut::delayed_reply, true},
                                            {LinkCut::half_open, false}};
  for (const auto& [cut, executed] : cases) {
    SCOPED_TRACE(link_cut_name(cut));
    SimulatorLink link;
    link.serve();
    CuttingProxy proxy(
        {.server_port = link.server->port(),
         .seed = 3,
         .clock = link.clock,
         .rate = [](const std::string& operation) { return operation == "order_send" ? 1.0 : 0.0; },
         .reply_delay = 500ms,
         .kinds = {cut}});
    RemoteTerminal remote(link.options(50ms));
    ASSERT_TRUE(remote.initialize(demo_login(proxy.path()))) << describe(remote.last_error());
    const terminal::TradeRequest request = buy_with_stop(remote);

    EXPECT_FALSE(remote.order_send(request).has_value());
    EXPECT_EQ(remote.last_error().code, terminal::REQUEST_REPLY_LOST);
    ASSERT_TRUE(back_on_link(remote, *link.clock));

    const auto positions = remote.positions_get(terminal::PositionFilter::all());
    ASSERT_TRUE(positions.has_value());
    ASSERT_EQ(positions->size(), executed ? 1u : 0u);
    if (executed) {
      EXPECT_GT(positions->front().sl.value_or(0.0), 0.0);
    }
    EXPECT_EQ(proxy.times_served(nlohmann::json(request).dump()), executed ? 1u : 0u);
    EXPECT_EQ(proxy.accepted_orders().size(), executed ? 1u : 0u);
    EXPECT_EQ(proxy.cuts().at(cut), 1u);
  }
}

}  // namespace
}  // namespace kelvoran_trading::testing
