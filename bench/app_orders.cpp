// The page's order operations, in process.
//
//  - `execute_signal` up to the send: from the call to the start of `order_send`, on a scripted
//    terminal holding an executable BUY on "Volatility 75 Index" (the strategy's whole evaluation,
//    the token and every guard run; the terminal answers from memory).
//  - The scenario enrichment after an accepted automatic order: the bare scenario replaced by the
//    plan's, written to the scenario store and the journal (forced writes).
//  - `place_order`, `modify_position` and `close_position` on the built-in simulator (its books saved
//    on every change): "in_process_ms" is the wall time per call outside the terminal's calls
//    (measured by a forwarding terminal), the program's own share.
// Every figure is a mean wall time per call; the manual clocks do not move.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "api_desks.hpp"
#include "gateway/mt5_gateway/mt5_gateway.hpp"
#include "unit/app/trading_api_test_peer.hpp"

namespace {

using namespace kelvoran_trading;
using Clock = std::chrono::steady_clock;

constexpr const char* kSymbol = bench::SIGNAL_SYMBOL;

double milliseconds_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

void BM_ExecuteSignalUpToTheSend(benchmark::State& state) {
  bench::ScriptedSignalDesk desk;
  const std::string token = desk.api->analyze(kSymbol)["signal_token"];
  double total_ms = 0.0;
  for (auto _ : state) {
    desk.fake->set_positions({});
    desk.timed->reset_send_stamp();
    const auto start = Clock::now();
    const nlohmann::ordered_json reply = desk.api->execute_signal(kSymbol, "BUY", token);
    if (!reply.value("ok", false) || !desk.timed->first_send()) {
      state.SkipWithError(reply.dump().c_str());
      break;
    }
    total_ms += milliseconds_between(start, *desk.timed->first_send());
  }
  state.counters["up_to_send_ms"] =
      total_ms / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
}
BENCHMARK(BM_ExecuteSignalUpToTheSend)->Iterations(200)->Unit(benchmark::kMillisecond);

void BM_ScenarioEnrichment(benchmark::State& state) {
  bench::ScriptedSignalDesk desk;
  app::TradingApiTestPeer peer(*desk.api);
  auto& mt5 = dynamic_cast<gateway::MT5Gateway&>(*peer.gateway());
  const auto market = std::make_shared<const market::MarketMap>(desk.market);
  const double stop = *desk.plan.invalidation;
  double total_ms = 0.0;
  for (auto _ : state) {
    std::lock_guard guard(peer.lock());
    desk.fake->set_positions({});
    const gateway::Outcome order =
        mt5.place_market("BUY", kSymbol, 0.01, stop, 0.0, gateway::OrderOrigin::automatic);
    if (!order.accepted) {
      state.SkipWithError(order.message.c_str());
      break;
    }
    const auto start = Clock::now();
    peer._enrich_latest_auto_scenario_locked(kSymbol, "BUY", desk.plan, market);
    total_ms += milliseconds_between(start, Clock::now());
    if (!peer.memory().pending_auto_scenarios.empty()) {
      state.SkipWithError("the scenario was not enriched");
      break;
    }
  }
  state.counters["enrichment_ms"] =
      total_ms / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
}
BENCHMARK(BM_ScenarioEnrichment)->Iterations(200)->Unit(benchmark::kMillisecond);

// Mean wall time per call outside the terminal, for the three commands of one round trip.
struct CommandTimes {
  double place = 0.0;
  double modify = 0.0;
  double close = 0.0;
};

template <typename Call>
nlohmann::ordered_json in_process(bench::SimulatorApiDesk& desk, double& milliseconds, Call call) {
  const double terminal_before = desk.timed->seconds();
  const auto start = Clock::now();
  nlohmann::ordered_json reply = call();
  milliseconds += milliseconds_between(start, Clock::now()) - (desk.timed->seconds() - terminal_before) * 1e3;
  return reply;
}

std::int64_t ticket_of(const std::string& message) {
  const auto at = message.find("ticket ");
  return at == std::string::npos ? 0 : std::stoll(message.substr(at + 7));
}

void BM_ManualCommandsOnTheSimulator(benchmark::State& state) {
  bench::SimulatorApiDesk desk;
  const double bid = desk.bid();
  const double stop = std::round(bid * 0.9);
  const double tighter = std::round(bid * 0.95);
  CommandTimes times;
  for (auto _ : state) {
    const auto placed = in_process(desk, times.place,
                                   [&] { return desk.api->place_order("BUY", kSymbol, 0.001, stop, 0.0); });
    const std::int64_t ticket = ticket_of(placed.value("message", ""));
    const auto modified =
        in_process(desk, times.modify, [&] { return desk.api->modify_position(ticket, tighter, 0.0); });
    const auto closed = in_process(desk, times.close, [&] { return desk.api->close_position(ticket); });
    if (!placed.value("ok", false) || !modified.value("ok", false) || !closed.value("ok", false)) {
      state.SkipWithError((placed.dump() + " / " + modified.dump() + " / " + closed.dump()).c_str());
      break;
    }
  }
  const double calls = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
  state.counters["place_in_process_ms"] = times.place / calls;
  state.counters["modify_in_process_ms"] = times.modify / calls;
  state.counters["close_in_process_ms"] = times.close / calls;
}
BENCHMARK(BM_ManualCommandsOnTheSimulator)->Iterations(30)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
