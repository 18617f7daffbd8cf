// Scenario reconciliation of the MT5 gateway, as the protection pass runs it about once a second:
// 10 automatic positions open, 1,000 stored scenarios (the 10 open ones, 990 closed: most settled,
// some never simulated, some simulated and waiting for their history) and a journal of 10,000 or
// 100,000 rows. "Nothing changed" is a pass after a first one on the same gateway; "first pass" is
// a new gateway each time (the scenarios file parsed, the journal indexed from scratch).
#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "gateway/mt5_gateway/mt5_gateway.hpp"
#include "management/trade_management.hpp"
#include "platform/json_text.hpp"
#include "support/fake_terminal.hpp"
#include "support/manual_clock.hpp"
#include "support/temporary_folder.hpp"

namespace {

using namespace kelvoran_trading;
using gateway::MT5Gateway;

constexpr std::int64_t STORED = 1000;
constexpr std::int64_t OPEN = 10;
constexpr std::int64_t FIRST_TICKET = 500000;

management::TradeScenario stored_scenario(std::int64_t ticket, bool open, const platform::Clock& clock) {
  management::TradeScenarioFields fields;
  fields.position_id = ticket;
  fields.symbol = "Volatility 75 Index";
  fields.direction = "BUY";
  fields.entry_price = 1234.5;
  fields.initial_stop_loss = 1220.25;
  fields.take_profits = {1248.75, 1265.85};
  fields.take_profit = 1248.75;
  fields.entry_reasons = {"BOS M15 BUY confirme", "RSI M5 valide (61.2)", "EMA50 M5 confirmee"};
  fields.volume = 0.5;
  if (!open) {
    fields.status = "CLOSED";
    fields.exit_reason = "POSITION_NOT_OPEN";
    fields.exited_at = clock.utc_now();
  }
  return management::TradeScenario(std::move(fields), clock);
}

std::string row(const std::string& event, nlohmann::ordered_json fields) {
  nlohmann::ordered_json line;
  line["timestamp"] = "2026-01-05T12:00:00.123456Z";
  line["event"] = event;
  for (auto item = fields.begin(); item != fields.end(); ++item) line[item.key()] = item.value();
  return platform::dump_json(line, platform::JsonLayout::COMPACT) + "\n";
}

struct Book {
  testing::TemporaryFolder folder;
  testing::EnvironmentOverride data_folder{"KELVORAN_TRADE_DATA_DIR", folder.path().c_str()};
  std::shared_ptr<testing::ManualClock> clock = std::make_shared<testing::ManualClock>();
  std::shared_ptr<testing::FakeTerminal> fake = std::make_shared<testing::FakeTerminal>(clock);

  explicit Book(std::int64_t journal_rows) {
    management::TradeScenarioStore store(folder.path(), clock);
    std::vector<management::TradeScenario> scenarios;
    std::vector<terminal::Position> positions;
    for (std::int64_t index = 0; index < STORED; ++index) {
      const bool open = index >= STORED - OPEN;
      scenarios.push_back(stored_scenario(FIRST_TICKET + index, open, *clock));
      if (!open) continue;
      terminal::Position position;
      position.ticket = static_cast<std::uint64_t>(FIRST_TICKET + index);
      position.identifier = position.ticket;
      position.symbol = "Volatility 75 Index";
      position.type = terminal::POSITION_TYPE_BUY;
      position.magic = MT5Gateway::AUTO_MAGIC;
      position.volume = 0.5;
      position.price_open = 1234.5;
      position.sl = 1220.25;
      positions.push_back(position);
    }
    store.save_many(scenarios, management::SavedRow::SKIP);
    fake->set_positions(positions);

    // Closed scenarios: 8 in 10 settled, 1 in 10 simulated but without history yet, 1 in 10 never
    // simulated. The rest of the journal is management checks of the open positions.
    std::ofstream journal(store.journal_path(), std::ios::binary);
    std::int64_t written = 0;
    for (std::int64_t index = 0; index < STORED - OPEN; ++index) {
      const std::int64_t ticket = FIRST_TICKET + index;
      if (index % 10 == 9) continue;
      journal << row("EARLY_EXIT_SIMULATION",
                     {{"position_id", ticket}, {"action", "CLOSE"}, {"simulated_profit", -3.5}});
      ++written;
      if (index % 10 == 8) continue;
      journal << row(
          "SIMULATION_RESULT",
          {{"result", management::SimulationTradeResult{ticket, -40.0, -3.5, "HARD_STOP_LOSS"}.to_dict()}});
      ++written;
    }
    for (; written < journal_rows; ++written)
      journal << row("POSITION_MANAGEMENT_CHECK",
                     {{"position_id", FIRST_TICKET + STORED - 1 - written % OPEN},
                      {"action", "HOLD"},
                      {"reason", "NORMAL_MANAGEMENT"},
                      {"current_r", 0.123456789},
                      {"live_profit", 4.2},
                      {"simulation_only", true}});
  }
};

void BM_ReconcileNothingChanged(benchmark::State& state) {
  Book book(state.range(0));
  MT5Gateway mt5(book.fake, book.clock);
  if (mt5.reconcile_auto_scenarios().size() != OPEN) state.SkipWithError("unexpected first pass");
  for (auto _ : state) benchmark::DoNotOptimize(mt5.reconcile_auto_scenarios());
}
BENCHMARK(BM_ReconcileNothingChanged)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_ReconcileFirstPass(benchmark::State& state) {
  Book book(state.range(0));
  for (auto _ : state) {
    MT5Gateway mt5(book.fake, book.clock);
    benchmark::DoNotOptimize(mt5.reconcile_auto_scenarios());
  }
}
BENCHMARK(BM_ReconcileFirstPass)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
