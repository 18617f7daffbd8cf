// A manual order's round trip through the MT5 gateway: `place_market` then `close_position` of the
// new ticket, with every check, pre-check and confirmation read.
//
//  - on the built-in simulator (gateway plus simulator, its state saved to disk on every change),
//    with no deal history and with 10,000 deals of earlier trades on the account;
//  - on an instant in-memory terminal, which leaves only the gateway's own work.
// On the simulator, "gateway_ms" is the wall time per round trip spent outside the terminal's
// calls (measured by a forwarding terminal), that is the gateway's share there.
//
// Each iteration is timed alone and the median ("p50_ms", wall clock) is reported beside Google
// Benchmark's mean CPU and real times.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "gateway/mt5_gateway/mt5_gateway.hpp"
#include "platform/files.hpp"
#include "support/manual_clock.hpp"
#include "support/temporary_folder.hpp"
#include "terminal/simulator/simulated_broker.hpp"
#include "terminal/simulator/simulated_terminal.hpp"
#include "terminal/simulator/state_store.hpp"
#include "timed_terminal.hpp"

namespace {

using namespace kelvoran_trading;
using namespace kelvoran_trading::terminal;
using bench::TimedTerminal;

constexpr const char* kSymbol = "Volatility 75 Index";
constexpr const char* kPassword = "bench";
constexpr std::int64_t kLogin = 4242;

// Answers one symbol at a fixed price, opens a position per deal and removes it on its close; no
// history, no validation, nothing copied but the answers.
class InstantTerminal final : public Terminal {
 public:
  InstantTerminal() {
    info_.name = kSymbol;
    info_.volume_min = 0.001;
    info_.volume_step = 0.001;
    info_.volume_max = 1.0;
    info_.filling_mode = SYMBOL_FILLING_FOK | SYMBOL_FILLING_IOC;
    tick_.bid = 420000.0;
    tick_.ask = 420010.0;
  }

  bool initialize(const InitializeRequest&) override { return true; }
  void shutdown() override {}
  TerminalError last_error() override { return {}; }
  std::optional<AccountInfo> account_info() override { return AccountInfo{}; }
  std::optional<TerminalInfo> terminal_info() override {
    TerminalInfo info;
    info.trade_allowed = true;
    return info;
  }
  std::optional<std::vector<SymbolEntry>> symbols_get() override {
    return std::vector<SymbolEntry>{{kSymbol, true}};
  }
  bool symbol_select(const std::string&, SymbolVisibility) override { return true; }
  std::optional<SymbolInfo> symbol_info(const std::string&) override { return info_; }
  std::optional<Tick> symbol_info_tick(const std::string&) override { return tick_; }
  std::optional<std::vector<RateRow>> copy_rates_from_pos(const std::string&, int, int, int) override {
    return std::nullopt;
  }
  std::optional<std::vector<Position>> positions_get(const PositionFilter& filter) override {
    std::vector<Position> answer;
    for (const auto& position : positions_) {
      if (filter.ticket && position.ticket != *filter.ticket) continue;
      if (filter.symbol && position.symbol != *filter.symbol) continue;
      answer.push_back(position);
    }
    return answer;
  }
  std::optional<std::vector<Deal>> history_deals_get(platform::UtcTime, platform::UtcTime) override {
    return std::vector<Deal>{};
  }
  std::optional<std::vector<Deal>> history_deals_get_for_position(std::uint64_t) override {
    return std::vector<Deal>{};
  }
  bool supports_history_orders() const override { return false; }
  std::optional<std::vector<HistoryOrder>> history_orders_get(std::uint64_t) override { return std::nullopt; }
  bool supports_order_calc_profit() const override { return false; }
  std::optional<double> order_calc_profit(int, const std::string&, double, double, double) override {
    return std::nullopt;
  }
  std::optional<CheckResult> order_check(const TradeRequest&) override {
    CheckResult result;
    result.retcode = TRADE_RETCODE_CHECK_OK;
    result.comment = "Done";
    return result;
  }
  std::optional<SendResult> order_send(const TradeRequest& request) override {
    SendResult result;
    result.retcode = TRADE_RETCODE_DONE;
    result.comment = "Request executed";
    result.order = next_ticket_++;
    result.deal = next_ticket_++;
    if (request.position) {
      std::erase_if(positions_,
                    [&](const Position& position) { return position.ticket == *request.position; });
      return result;
    }
    Position position;
    position.ticket = *result.order;
    position.symbol = request.symbol;
    position.type = request.type == ORDER_TYPE_BUY ? POSITION_TYPE_BUY : POSITION_TYPE_SELL;
    position.magic = request.magic;
    position.volume = request.volume;
    position.price_open = request.price;
    position.sl = request.sl;
    position.tp = 0.0;
    position.profit = 0.0;
    position.comment = request.comment;
    positions_.push_back(position);
    return result;
  }

 private:
  SymbolInfo info_;
  Tick tick_;
  std::vector<Position> positions_;
  std::uint64_t next_ticket_ = 1;
};

// The ticket named in an accepted order's message ("... - ticket N - ...").
std::int64_t ticket_of(const std::string& message) {
  const auto at = message.find("ticket ");
  return at == std::string::npos ? 0 : std::stoll(message.substr(at + 7));
}

// Runs round trips, timing each one; fails the benchmark on the first refusal.
void run_round_trips(benchmark::State& state, gateway::MT5Gateway& gateway, double stop) {
  std::vector<double> milliseconds;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const auto placed = gateway.place_market("BUY", kSymbol, 0.001, stop, 0.0);
    const auto closed = gateway.close_position(ticket_of(placed.message));
    milliseconds.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    if (!placed.accepted || !closed.accepted) {
      state.SkipWithError((placed.message + " / " + closed.message).c_str());
      break;
    }
  }
  if (milliseconds.empty()) return;
  std::nth_element(milliseconds.begin(), milliseconds.begin() + milliseconds.size() / 2, milliseconds.end());
  state.counters["p50_ms"] = milliseconds[milliseconds.size() / 2];
}

// A simulator in a temporary folder, logged in, with `past_trades` closed trades (two deals each)
// written into its books beforehand through its own state file.
struct SimulatorDesk {
  testing::TemporaryFolder folder;
  std::shared_ptr<testing::ManualClock> clock = std::make_shared<testing::ManualClock>();
  std::shared_ptr<simulator::SimulatedBroker> broker;
  std::shared_ptr<simulator::SimulatedTerminal> terminal;
  std::shared_ptr<TimedTerminal> timed;
  std::unique_ptr<gateway::MT5Gateway> mt5;

  explicit SimulatorDesk(int past_trades) {
    platform::write_file_atomically(folder.path() / "simulator.json", nlohmann::json{{"seed", 5}}.dump());
    open();  // creates the account
    if (past_trades > 0) {
      mt5.reset();
      timed.reset();
      terminal.reset();
      broker.reset();
      add_history(past_trades);
      open();
    }
  }

  void open() {
    broker = std::make_shared<simulator::SimulatedBroker>(folder.path(), clock);
    terminal = std::make_shared<simulator::SimulatedTerminal>(broker);
    timed = std::make_shared<TimedTerminal>(terminal);
    mt5 = std::make_unique<gateway::MT5Gateway>(timed, clock);
    config::BrokerConfig config;
    config.login = kLogin;
    config.server = simulator::DEMO_SERVER;
    if (!mt5->connect(config, kPassword).connected) throw std::runtime_error("no simulator session");
  }

  void add_history(int past_trades) {
    simulator::StateStore store(folder.path());
    auto books = store.load(clock->utc_now());
    if (!books || books->accounts.empty()) throw std::runtime_error("no simulator state");
    auto& account = books->accounts.front();
    const std::int64_t now_msc =
        std::chrono::floor<std::chrono::milliseconds>(clock->utc_now()).time_since_epoch().count();
    for (int trade = 0; trade < past_trades; ++trade) {
      const std::int64_t opened = now_msc - (past_trades - trade) * 600'000LL;
      const std::uint64_t position = books->next_order++;
      const std::uint64_t close_order = books->next_order++;
      const std::int64_t magic = gateway::MT5Gateway::MANUAL_MAGIC;
      account.orders.push_back({position, position, kSymbol, ORDER_TYPE_BUY, magic, 0.001, 420000.0, 410000.0,
                                0.0, opened, opened, "Kelvoran manual trade"});
      account.orders.push_back({close_order, position, kSymbol, ORDER_TYPE_SELL, magic, 0.001, 420010.0, 0.0,
                                0.0, opened + 60'000, opened + 60'000, ""});
      account.deals.push_back({books->next_deal++, position, position, kSymbol, DEAL_TYPE_BUY, DEAL_ENTRY_IN,
                               magic, 0.001, 420000.0, 0.0, 0.0, 0.0, 0.0, opened, "Kelvoran manual trade",
                               DEAL_REASON_EXPERT});
      account.deals.push_back({books->next_deal++, close_order, position, kSymbol, DEAL_TYPE_SELL,
                               DEAL_ENTRY_OUT, magic, 0.001, 420010.0, 0.01, 0.0, 0.0, 0.0, opened + 60'000,
                               "Kelvoran manual close", DEAL_REASON_EXPERT});
    }
    store.fold(*books);
  }

  double stop() const { return std::round(*terminal->symbol_info_tick(kSymbol)->bid * 0.9); }
};

void manual_round_trip_on_simulator(benchmark::State& state) {
  SimulatorDesk desk(static_cast<int>(state.range(0)));
  const double stop = desk.stop();
  const auto start = std::chrono::steady_clock::now();
  const double terminal_before = desk.timed->seconds();
  run_round_trips(state, *desk.mt5, stop);
  const double total = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Wall time outside the terminal's calls, per round trip: the gateway's own work.
  state.counters["gateway_ms"] = (total - (desk.timed->seconds() - terminal_before)) * 1e3 /
                                 static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
  state.counters["history_deals"] = static_cast<double>(state.range(0) * 2);
}
BENCHMARK(manual_round_trip_on_simulator)->Arg(0)->Arg(5000)->Iterations(30)->Unit(benchmark::kMillisecond);

void manual_round_trip_gateway_only(benchmark::State& state) {
  const auto clock = std::make_shared<testing::ManualClock>();
  gateway::MT5Gateway mt5(std::make_shared<InstantTerminal>(), clock);
  run_round_trips(state, mt5, 400000.0);
}
BENCHMARK(manual_round_trip_gateway_only)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
