/*
 * Sends JSON calls to the running program over loopback HTTP, brings it into automatic trading and
 * summarises measured values. The setup sends each step through `post` and stops at the first of
 * connect, limits and switch that is not confirmed. An empty optional means failure from `post`
 * but success from the setup.
 */
#include "soak/bridge_traffic.hpp"

#include <algorithm>

#include "host/http_bridge.hpp"
#include "terminal/simulator/simulated_broker.hpp"

namespace kelvoran_trading::soak {

using nlohmann::ordered_json;

std::optional<ordered_json> post(httplib::Client& client, const testing::Interface& running,
                                 const std::string& operation, const ordered_json& arguments) {
  const auto reply = client.Post(("/api/" + operation).c_str(), {{host::TOKEN_HEADER, running.token}},
                                 arguments.dump(), "application/json");
  if (!reply || reply->status != 200) return std::nullopt;
  // With exceptions off, malformed text parses to a discarded value, which is not an object and so
  // ends as absent below.
  ordered_json body = ordered_json::parse(reply->body, nullptr, false);
  if (!body.is_object()) return std::nullopt;
  return body;
}

std::optional<std::string> start_automatic_trading(const testing::Interface& running) {
  httplib::Client setup("127.0.0.1", running.port);
  setup.set_read_timeout(60, 0);
  // The outer braces build the argument array and the next pair the single object inside it.
  const auto connected = post(setup, running, "connect",
                              {{{"platform", "MT5"},
                                {"server", terminal::simulator::DEMO_SERVER},
                                {"login", 99},
                                {"password", "load"},
                                {"account_mode", "demo"}}});
  if (!connected || !connected->value("connected", false))
    return "connect: " + (connected ? connected->dump() : std::string("no reply"));
  const auto settings = post(setup, running, "update_risk_settings",
                             {{{"auto_disable_boom_crash", false},
                               {"auto_cooldown_minutes", 0},
                               {"max_auto_positions", 3},
                               {"max_auto_positions_per_symbol", 2}}});
  if (!settings || !settings->value("ok", false))
    return "update_risk_settings: " + (settings ? settings->dump() : std::string("no reply"));
  // Switched on only after the limits are accepted, so trading starts under them.
  const auto switched = post(setup, running, "toggle_auto_trade", {true});
  if (!switched || !switched->value("enabled", false))
    return "toggle_auto_trade: " + (switched ? switched->dump() : std::string("no reply"));
  post(setup, running, "simulator_control",
       {"open_position", {{"symbol", "Boom 500 Index"}, {"side", "BUY"}, {"volume", 0.2}}});
  return std::nullopt;
}

// Sorts its own copy, so the caller's order is kept. The index is the share times the size,
// rounded down: four values at 0.5 give index 2, the third smallest. A share of 1.0 would give
// index 4, which the cap brings back to 3.
double percentile(std::vector<double> values, double share) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1,
                         static_cast<std::size_t>(share * static_cast<double>(values.size())))];
}

}  // namespace kelvoran_trading::soak
