// Journal rows by position on a journal of 1,000,000 rows: the index built by a fresh store (the
// journal's one full scan), one position's rows with the index loaded (its first query) and warm,
// an append followed by the next query, and a position's whole story (its rows, its scenario and its
// deals from a scripted terminal) with the index loaded and warm.
//
// The journal is what months of trading write: positions opened one after another, five open at a
// time, each with its registration, its scenario saved when opened and when closed (a scenario
// object), management checks and plans every few seconds, early-exit simulations, an invalidation
// check now and then, its close and its SIMULATION_RESULT; and between them SCENARIOS_SAVED and
// SCENARIOS_RESTORED rows listing the open positions; each entry's origin with its analysis report,
// and stops moved by the protection. Every row is written as the store writes it.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "gateway/mt5_gateway/mt5_gateway.hpp"
#include "management/field_json.hpp"
#include "management/trade_management.hpp"
#include "platform/json_text.hpp"
#include "support/fake_terminal.hpp"
#include "support/manual_clock.hpp"
#include "support/temporary_folder.hpp"
#include "tail_counters.hpp"

namespace {

using namespace kelvoran_trading;
using management::PositionId;
using management::TradeScenarioStore;
namespace journal = management::journal;

constexpr std::size_t JOURNAL_ROWS = 1000000;
constexpr int OPEN_AT_ONCE = 5;
constexpr std::int64_t FIRST_TICKET = 7000000;

// The row `TradeScenarioStore::append` writes for `event` at `time`.
std::string writer_line(const journal::Event& event, platform::UtcTime time) {
  return std::visit(
      [&](const auto& record) {
        nlohmann::ordered_json row;
        row["timestamp"] = management::internal::_iso(time);
        row["event"] = std::string(std::decay_t<decltype(record)>::NAME);
        management::record_fields::append_members(row, record);
        return platform::dump_json(row, platform::JsonLayout::COMPACT) + "\n";
      },
      event);
}

const char* const SYMBOLS[] = {
    "Volatility 75 Index", "Boom 500 Index", "Crash 1000 Index", "EURUSD", "XAUUSD", "Step Index",
    "Jump 25 Index",       "BTCUSD"};

management::TradeScenario scenario_of(std::int64_t ticket, const std::string& symbol, const char* status,
                                      const platform::Clock& clock) {
  management::TradeScenarioFields fields;
  fields.position_id = ticket;
  fields.symbol = symbol;
  fields.direction = ticket % 2 == 0 ? "BUY" : "SELL";
  fields.entry_price = 1234.5;
  fields.initial_stop_loss = ticket % 2 == 0 ? 1220.25 : 1248.75;
  fields.take_profits = {ticket % 2 == 0 ? 1262.9 : 1206.1};
  fields.take_profit = fields.take_profits.front();
  fields.entry_reasons = {"AUTO_ORDER_CONFIRMED"};
  fields.order_block = std::vector<double>{1228.0, 1230.5};
  fields.volume = 0.01;
  fields.status = status;
  return management::TradeScenario(std::move(fields), clock);
}

struct OpenPosition {
  std::int64_t ticket = 0;
  std::string symbol;
  int rows_left = 0;  // before its closing rows
};

struct PositionsJournal {
  testing::TemporaryFolder folder;
  std::shared_ptr<testing::ManualClock> clock = std::make_shared<testing::ManualClock>();
  std::vector<std::int64_t> tickets;  // every position, in the order opened
  std::size_t rows = 0;

  PositionsJournal() {
    std::mt19937 random(3);
    const auto chance = [&](int percent) { return static_cast<int>(random() % 100) < percent; };
    const management::InvalidationResult invalidation(false, "LOW", "SINGLE_OPPOSITE_SIGNAL", 1, "HOLD",
                                                      {"MOMENTUM_LOSS"}, clock->utc_now());
    std::ofstream out(folder.path() / "trade_journal.jsonl", std::ios::binary);
    platform::UtcTime time = clock->utc_now();
    const auto write = [&](const journal::Event& event) {
      out << writer_line(event, time);
      time += std::chrono::seconds(2);
      ++rows;
    };
    std::vector<OpenPosition> open;
    std::int64_t next_ticket = FIRST_TICKET;
    const auto open_one = [&] {
      OpenPosition position{next_ticket++, SYMBOLS[random() % std::size(SYMBOLS)],
                            20 + static_cast<int>(random() % 360)};
      tickets.push_back(position.ticket);
      write(journal::PositionRegistered{
          position.ticket, position.symbol, "BUY", 1234.5, 1220.25, 1262.9, 0.01, {"AUTO_ORDER_CONFIRMED"}});
      write(journal::ScenarioSaved{position.ticket, "OPEN",
                                   scenario_of(position.ticket, position.symbol, "OPEN", *clock)});
      journal::PositionEntry entry;
      entry.position_id = position.ticket;
      entry.origin = "automatic";
      entry.symbol = position.symbol;
      entry.side = "BUY";
      entry.volume = 0.01;
      entry.price = 1234.5;
      entry.stop_loss = 1220.25;
      entry.take_profit = 1262.9;
      entry.rotation_index = 1;
      entry.rotation_count = 8;
      entry.confidence = 85.0;
      entry.reasons = {"BOS M15 BUY confirme", "RSI M5 valide (61.2)", "EMA50 M5 confirmee"};
      entry.signal_token = "1b643a9be269b9f6c1c6d8ab";
      entry.analysis_report = std::string(700, 'r');
      write(entry);
      open.push_back(std::move(position));
    };
    const auto listed = [&] {
      std::vector<PositionId> ids;
      for (const auto& position : open) ids.emplace_back(std::in_place_type<std::int64_t>, position.ticket);
      return ids;
    };
    while (open.size() < OPEN_AT_ONCE) open_one();
    while (rows < JOURNAL_ROWS) {
      if (chance(1)) {
        if (chance(80))
          write(journal::ScenariosSaved{open.size(), listed()});
        else
          write(journal::ScenariosRestored{open.size(), listed()});
        continue;
      }
      OpenPosition& position = open[random() % open.size()];
      const std::int64_t ticket = position.ticket;
      if (position.rows_left-- > 0) {
        const int kind = static_cast<int>(random() % 100);
        if (kind < 44) {
          write(journal::PositionManagementCheck{ticket, position.symbol, "HOLD", "NORMAL_MANAGEMENT",
                                                 0.123456789, 12.5, 3.25, 0.625, 0.1625, 4.2, true});
        } else if (kind < 88) {
          write(
              journal::ManagementPlan{ticket, "HOLD", "BREAK_EVEN", 1.05, 1.23456, 0.0, true, invalidation});
        } else if (kind < 97) {
          write(journal::EarlyExitSimulation{ticket, position.symbol, "CLOSE", "STRONG_INVALIDATION", -0.4,
                                             -4.0, 1220.25, 1226.5});
        } else if (kind < 99) {
          write(journal::ProtectionStopChange{ticket, "Stop suiveur 0.5R apres 1.5R", 1220.25, 1230.5, true,
                                              "code 10009 - done"});
        } else {
          write(journal::InvalidationCheck{ticket, position.symbol, invalidation});
        }
        continue;
      }
      write(
          journal::PositionClosed{ticket, "HARD_STOP_LOSS", -10.0, -1.0, 930.5, false, 0.5, 1.0, 0.25, 1.0});
      write(journal::ScenarioSaved{ticket, "CLOSED", scenario_of(ticket, position.symbol, "CLOSED", *clock)});
      write(journal::SimulationResult{management::SimulationTradeResult{ticket, -10.0, -4.0, "HARD_STOP_LOSS",
                                                                        "EARLY_EXIT", true, false}});
      write(journal::ScenarioReconciledClosed{ticket});
      position = std::move(open.back());
      open.pop_back();
      open_one();
    }
    out.close();
    // On disk before any measure: an append's forced write then writes its own row, not the journal.
    const int descriptor = ::open((folder.path() / "trade_journal.jsonl").c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor >= 0) {
      ::fsync(descriptor);
      ::close(descriptor);
    }
  }

  // Closed positions, spread over the whole journal, in a fixed shuffled order.
  std::vector<std::int64_t> sample(std::size_t count) const {
    std::vector<std::int64_t> closed(tickets.begin(), tickets.end() - OPEN_AT_ONCE);
    std::shuffle(closed.begin(), closed.end(), std::mt19937(11));
    closed.resize(std::min(count, closed.size()));
    return closed;
  }
};

PositionsJournal& positions_journal() {
  static PositionsJournal journal;
  return journal;
}

void report_journal(benchmark::State& state) {
  const auto& journal = positions_journal();
  state.counters["journal_rows"] = static_cast<double>(journal.rows);
  state.counters["positions"] = static_cast<double>(journal.tickets.size());
  state.counters["journal_MB"] =
      static_cast<double>(std::filesystem::file_size(journal.folder.path() / "trade_journal.jsonl")) / 1e6;
}

// Times `query(i)` at each iteration i, and reports the tail of those times and, under `counted`,
// the mean of the sizes the queries answer (rows, events).
template <typename Query>
void time_each_query(benchmark::State& state, const char* counted, Query&& query) {
  std::size_t total = 0;
  std::vector<double> milliseconds;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const std::size_t size = query(milliseconds.size());
    milliseconds.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    total += size;
  }
  if (milliseconds.empty()) return;
  state.counters[counted] = static_cast<double>(total) / static_cast<double>(milliseconds.size());
  bench::report_tail(state, std::move(milliseconds));
}

// The index a fresh store builds on its first journal query: one scan of the whole journal (from
// the page cache: the journal was just written).
void BM_IndexBuild(benchmark::State& state) {
  auto& journal = positions_journal();
  for (auto _ : state) {
    management::JournalFile file(journal.folder.path() / "trade_journal.jsonl");
    benchmark::DoNotOptimize(file.refresh());
  }
  report_journal(state);
}
BENCHMARK(BM_IndexBuild)->Unit(benchmark::kMillisecond)->Iterations(5);

// A fresh store's first query of a position: the index build and that position's rows.
void BM_FirstQueryOfAFreshStore(benchmark::State& state) {
  auto& journal = positions_journal();
  const auto ticket = journal.sample(1).front();
  for (auto _ : state) {
    const TradeScenarioStore store(journal.folder.path(), journal.clock);
    benchmark::DoNotOptimize(store.journal_rows_of(ticket));
  }
}
BENCHMARK(BM_FirstQueryOfAFreshStore)->Unit(benchmark::kMillisecond)->Iterations(5);

// One position's rows with the index loaded: every query is of a position not read before.
void BM_PositionRowsIndexLoaded(benchmark::State& state) {
  auto& journal = positions_journal();
  const TradeScenarioStore store(journal.folder.path(), journal.clock);
  store.journal_rows_of(std::int64_t{-1});  // builds the index
  const auto sample = journal.sample(static_cast<std::size_t>(state.max_iterations));
  time_each_query(state, "rows_per_query", [&](std::size_t index) {
    const auto found = store.journal_rows_of(sample[index % sample.size()]);
    benchmark::DoNotOptimize(found);
    return found.size();
  });
}
BENCHMARK(BM_PositionRowsIndexLoaded)->Unit(benchmark::kMicrosecond)->Iterations(2000);

// The same position again: kept parsed, only a look at the file.
void BM_PositionRowsWarm(benchmark::State& state) {
  auto& journal = positions_journal();
  const TradeScenarioStore store(journal.folder.path(), journal.clock);
  const auto ticket = journal.sample(1).front();
  store.journal_rows_of(ticket);
  time_each_query(state, "rows_per_query", [&](std::size_t) {
    const auto found = store.journal_rows_of(ticket);
    benchmark::DoNotOptimize(found);
    return found.size();
  });
}
BENCHMARK(BM_PositionRowsWarm)->Unit(benchmark::kMicrosecond);

// One row appended to the 1,000,000-row journal (written and forced to disk, as the live store does),
// then the next query of that position: the index takes the one new row, the query parses it.
// Arg: 0 on an empty journal, 1 on the large one, to show that neither depends on the journal's length.
void BM_AppendThenQuery(benchmark::State& state) {
  auto& journal = positions_journal();
  testing::TemporaryFolder empty;
  const bool large = state.range(0) == 1;
  TradeScenarioStore store(large ? journal.folder.path() : empty.path(), journal.clock);
  const std::int64_t ticket = large ? journal.sample(1).front() : 1;
  store.journal_rows_of(ticket);
  const journal::Event check = journal::PositionManagementCheck{
      ticket, "Volatility 75 Index", "HOLD", "NORMAL_MANAGEMENT", 0.123456789, 12.5, 3.25, 0.625, 0.1625, 4.2,
      true};
  std::vector<double> append_ms;
  std::vector<double> query_ms;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    store.append(check);
    const auto appended = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(store.journal_rows_of(ticket));
    const auto queried = std::chrono::steady_clock::now();
    append_ms.push_back(std::chrono::duration<double, std::milli>(appended - start).count());
    query_ms.push_back(std::chrono::duration<double, std::milli>(queried - appended).count());
  }
  std::sort(append_ms.begin(), append_ms.end());
  std::sort(query_ms.begin(), query_ms.end());
  state.counters["append_p50_ms"] = append_ms[append_ms.size() / 2];
  state.counters["query_after_p50_ms"] = query_ms[query_ms.size() / 2];
  state.counters["query_after_max_ms"] = query_ms.back();
}
BENCHMARK(BM_AppendThenQuery)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->Iterations(300);

// A gateway whose store reads the journal, over a scripted terminal that holds the entry and the exit
// deal of every closed position.
struct StoryDesk {
  std::shared_ptr<testing::FakeTerminal> terminal;
  gateway::MT5Gateway gateway;

  explicit StoryDesk(const PositionsJournal& journal)
      : terminal(std::make_shared<testing::FakeTerminal>(journal.clock)), gateway(terminal, journal.clock) {
    gateway.use_scenario_folder(journal.folder.path());
    std::vector<terminal::Deal> deals;
    std::uint64_t number = 1;
    for (const std::int64_t ticket : journal.sample(journal.tickets.size())) {
      for (const bool entry : {true, false}) {
        terminal::Deal deal;
        deal.ticket = number++;
        deal.order = deal.ticket;
        deal.position_id = static_cast<std::uint64_t>(ticket);
        deal.entry = entry ? terminal::DEAL_ENTRY_IN : terminal::DEAL_ENTRY_OUT;
        deal.type = entry ? terminal::DEAL_TYPE_BUY : terminal::DEAL_TYPE_SELL;
        deal.reason = entry ? terminal::DEAL_REASON_EXPERT : terminal::DEAL_REASON_SL;
        deal.magic = gateway::MT5Gateway::AUTO_MAGIC;
        deal.symbol = "XAUUSD";
        deal.price = entry ? 1234.5 : 1220.25;
        deal.volume = 0.01;
        deal.profit = entry ? 0.0 : -10.0;
        deal.time = 1767225600 + static_cast<std::int64_t>(deal.ticket) * 60;
        deals.push_back(std::move(deal));
      }
    }
    terminal->set_deals(std::move(deals));
    terminal->set_positions({});
  }
};

// The number of events of `ticket`'s story, told by `desk`.
std::size_t story_events(StoryDesk& desk, std::int64_t ticket) {
  const auto story = desk.gateway.trade_story(static_cast<std::uint64_t>(ticket));
  benchmark::DoNotOptimize(story);
  return story ? story->events.size() : 0;
}

// `trade_story` of a position not read before, the journal's index loaded.
void BM_TradeStoryIndexLoaded(benchmark::State& state) {
  auto& journal = positions_journal();
  StoryDesk desk(journal);
  desk.gateway.trade_story(1);  // builds the index
  const auto sample = journal.sample(static_cast<std::size_t>(state.max_iterations));
  time_each_query(state, "events_per_story",
                  [&](std::size_t index) { return story_events(desk, sample[index % sample.size()]); });
}
BENCHMARK(BM_TradeStoryIndexLoaded)->Unit(benchmark::kMicrosecond)->Iterations(2000);

// The same position's story again: its rows kept parsed.
void BM_TradeStoryWarm(benchmark::State& state) {
  auto& journal = positions_journal();
  StoryDesk desk(journal);
  const auto ticket = journal.sample(1).front();
  story_events(desk, ticket);
  time_each_query(state, "events_per_story", [&](std::size_t) { return story_events(desk, ticket); });
}
BENCHMARK(BM_TradeStoryWarm)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
