// Scenario store and journal: journal queries on a large journal (cold: a fresh store; warm: the same
// store again; after one outside append) and `save` with 500 stored scenarios.
#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>

#include <nlohmann/json.hpp>

#include "management/trade_management.hpp"
#include "support/manual_clock.hpp"
#include "platform/json_text.hpp"
#include "support/temporary_folder.hpp"

namespace {

using namespace kelvoran_trading;
using management::TradeScenarioStore;

// Of these rows, indexes 0, 100, up to 99900 give 1000 results; the other even indexes give 49000
// checks and the odd ones 50000 plans.
constexpr int JOURNAL_ROWS = 100000;

// 1 row in 100 is a SIMULATION_RESULT, the rest look like management checks and plans.
std::string journal_line(int index) {
  // The ordered type writes keys in the order they are assigned here; plain `nlohmann::json` would
  // sort them by name.
  nlohmann::ordered_json row;
  row["timestamp"] = "2026-01-05T12:00:00.123456Z";
  // This test must come before the even one: every multiple of 100 is also even and would
  // otherwise become a check row.
  if (index % 100 == 0) {
    row["event"] = "SIMULATION_RESULT";
    row["result"] = management::SimulationTradeResult{std::int64_t{index}, -40.0, -12.5, "HARD_STOP_LOSS",
                                                      "MOMENTUM_LOSS", true, false}
                        .to_dict();
  } else if (index % 2 == 0) {
    row["event"] = "POSITION_MANAGEMENT_CHECK";
    // The remainder spreads the rows over 37 positions, 100000 to 100036; index 38 gives 100001.
    row["position_id"] = 100000 + index % 37;
    row["symbol"] = "Volatility 75 Index";
    row["action"] = "HOLD";
    row["reason"] = "NORMAL_MANAGEMENT";
    row["current_r"] = 0.123456789;
    row["mfe"] = 12.5;
    row["mae"] = 3.25;
    row["mfe_r"] = 0.625;
    row["mae_r"] = 0.1625;
    row["live_profit"] = 4.2;
    row["simulation_only"] = true;
  } else {
    row["event"] = "MANAGEMENT_PLAN";
    row["position_id"] = 100000 + index % 37;
    row["action"] = "HOLD";
    row["reason"] = "BREAK_EVEN";
    row["current_r"] = 1.05;
    row["recommended_stop_loss"] = 1.23456;
    row["partial_close_fraction"] = 0.0;
    row["simulation_only"] = true;
    row["invalidation"] = {{"invalidated", false}, {"severity", "LOW"}, {"reason", "SINGLE_OPPOSITE_SIGNAL"},
                           {"opposite_signals_count", 1}, {"recommended_action", "HOLD"},
                           {"signals", {"MOMENTUM_LOSS"}}, {"detected_at", "2026-01-05T12:00:00Z"}};
  }
  // Compact output keeps a row on one line, and the newline ends it, as the JSONL file needs.
  return platform::dump_json(row, platform::JsonLayout::COMPACT) + "\n";
}

struct JournalFixture {
  testing::TemporaryFolder folder;
  std::shared_ptr<testing::ManualClock> clock = std::make_shared<testing::ManualClock>();
  JournalFixture() {
    // The stream is closed when the constructor ends, so the whole journal is written out before a
    // store opens it.
    std::ofstream out(folder.path() / "trade_journal.jsonl", std::ios::binary);
    for (int i = 0; i < JOURNAL_ROWS; ++i) out << journal_line(i);
  }
};

// The journal is built on the first call and then shared by the cold, warm and report benchmarks.
// They must not append to it, or later timings would depend on which ran before.
JournalFixture& journal_fixture() {
  static JournalFixture fixture;
  return fixture;
}

void BM_JournalEventsCold(benchmark::State& state) {
  auto& fixture = journal_fixture();
  for (auto _ : state) {
    // Constructing the store inside the loop means no state held in the object carries over
    // between iterations, and its construction is part of the time. The operating system may still
    // have the file cached.
    TradeScenarioStore store(fixture.folder.path(), fixture.clock);
    benchmark::DoNotOptimize(store.journal_events("SIMULATION_RESULT"));
  }
}
BENCHMARK(BM_JournalEventsCold)->Unit(benchmark::kMillisecond);

void BM_JournalEventsWarm(benchmark::State& state) {
  auto& fixture = journal_fixture();
  TradeScenarioStore store(fixture.folder.path(), fixture.clock);
  // This untimed query takes the first read of the journal out of the measurement.
  store.journal_events("SIMULATION_RESULT");
  for (auto _ : state) benchmark::DoNotOptimize(store.journal_events("SIMULATION_RESULT"));
}
BENCHMARK(BM_JournalEventsWarm)->Unit(benchmark::kMicrosecond);

void BM_SimulationReportWarm(benchmark::State& state) {
  auto& fixture = journal_fixture();
  TradeScenarioStore store(fixture.folder.path(), fixture.clock);
  store.simulation_report();
  for (auto _ : state) benchmark::DoNotOptimize(store.simulation_report());
}
BENCHMARK(BM_SimulationReportWarm)->Unit(benchmark::kMicrosecond);

// A journal that grew by one row since the last query (written by another store on the same folder).
void BM_JournalEventsAfterOneAppend(benchmark::State& state) {
  // A private folder is used because this benchmark grows its journal, which would change the
  // shared fixture for the others.
  testing::TemporaryFolder folder;
  auto clock = std::make_shared<testing::ManualClock>();
  {
    // The enclosing braces close the stream, flushing every row before the reader's first query.
    std::ofstream out(folder.path() / "trade_journal.jsonl", std::ios::binary);
    for (int i = 0; i < JOURNAL_ROWS; ++i) out << journal_line(i);
  }
  TradeScenarioStore reader(folder.path(), clock);
  reader.journal_events("SIMULATION_RESULT");
  // Index 0 gives a SIMULATION_RESULT row, so each append matches the query: 1000 matching rows
  // become 1001 after the first iteration. The journal therefore keeps growing with the iteration
  // count.
  const std::string line = journal_line(0);
  for (auto _ : state) {
    state.PauseTiming();
    // The temporary stream is destroyed at the end of this statement, so the row is flushed and
    // the file closed before timing resumes.
    std::ofstream(folder.path() / "trade_journal.jsonl", std::ios::binary | std::ios::app) << line;
    state.ResumeTiming();
    benchmark::DoNotOptimize(reader.journal_events("SIMULATION_RESULT"));
  }
}
BENCHMARK(BM_JournalEventsAfterOneAppend)->Unit(benchmark::kMicrosecond);

// Scenarios differ only in their ticket. The stop lies 14.25 below the entry, and the targets lie
// 14.25 and 31.35 above it, which is 1 and 2.2 times that risk.
management::TradeScenario stored_scenario(std::int64_t ticket, const platform::Clock& clock) {
  management::TradeScenarioFields fields;
  fields.position_id = ticket;
  fields.symbol = "Volatility 75 Index";
  fields.direction = "BUY";
  fields.entry_price = 1234.5;
  fields.initial_stop_loss = 1220.25;
  fields.take_profits = {1248.75, 1265.85};
  fields.take_profit = 1248.75;
  fields.entry_reasons = {"BOS M15 BUY confirme", "RSI M5 valide (61.2)", "EMA50 M5 confirmee"};
  fields.order_block = std::vector<double>{1228.0, 1230.5};
  fields.volume = 0.01;
  return management::TradeScenario(std::move(fields), clock);
}

void BM_SaveWith500Scenarios(benchmark::State& state) {
  testing::TemporaryFolder folder;
  auto clock = std::make_shared<testing::ManualClock>();
  TradeScenarioStore store(folder.path(), clock);
  std::vector<management::TradeScenario> scenarios;
  for (std::int64_t ticket = 1; ticket <= 500; ++ticket) scenarios.push_back(stored_scenario(ticket, *clock));
  store.save_many(scenarios);
  std::int64_t ticket = 0;
  // The counter wraps so that each save reuses one of the 500 stored tickets: 0 gives 1, 499 gives
  // 500 and 500 gives 1 again. Building the scenario is timed together with the save.
  for (auto _ : state) store.save(stored_scenario(1 + (ticket++ % 500), *clock));
}
BENCHMARK(BM_SaveWith500Scenarios)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
