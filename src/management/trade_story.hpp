// `TradeStory`: one position told from its entry to its exit, for the trader who asks why it was
// opened, why its stop moved and why it closed. Assembled by a pure function from typed inputs: the
// position's scenario, its journal rows read as typed facts (`story_facts`), and its deals as the
// terminal's history gives them (`StoryDeal`, filled by the gateway, which knows the terminal and
// the one mapping of exit reasons). The page's JSON is made from it at the page's edge only.
//
// Plain values; pure functions, safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "management/journal_events.hpp"
#include "management/journal_file.hpp"
#include "management/trade_scenario.hpp"
#include "platform/clock.hpp"

namespace kelvoran_trading::management {

// Where the entry came from: the automatic cycle, an executed signal, the page's order ticket, the
// terminal itself (a position this program did not open), or unknown (older files).
enum class StoryOrigin { automatic, signal, ticket, terminal, unknown };
enum class StoryKind { entry, stop_change, target_change, change_refused, management, partial_close, exit };
enum class StoryAuthor { user, protection, management, terminal, program };

std::string_view origin_text(StoryOrigin origin);  // "automatic", "signal", ...
std::string_view kind_text(StoryKind kind);        // "entry", "stop_change", ...
std::string_view author_text(StoryAuthor author);  // "user", "protection", ...

struct StoryEvent {
  platform::UtcTime time{};
  StoryKind kind = StoryKind::entry;
  StoryAuthor author = StoryAuthor::program;
  std::string label;  // who or what, short: the protection's rule, management's reason
  std::optional<double> from;
  std::optional<double> to;
  std::optional<std::string> action;    // management: "HOLD", "REDUCE", "CLOSE"
  std::optional<std::string> severity;  // management: "LOW", "MEDIUM", "HIGH"
  std::optional<double> r;
  std::optional<double> price;
  std::optional<double> volume;
  std::optional<std::string> reason;  // a typed code, or the terminal's words for a refusal
  std::string text;                   // one French sentence without accents
};

struct StopStep {
  platform::UtcTime time{};
  double stop = 0.0;
};

struct StoryEntry {
  platform::UtcTime time{};
  double price = 0.0;
  double volume = 0.0;
  std::optional<double> stop_loss;
  std::vector<double> take_profits;
  std::optional<std::int64_t> order_ticket;
  std::optional<std::int64_t> rotation_index;  // 1-based place in the watch list
  std::optional<std::int64_t> rotation_count;
  std::optional<double> confidence;
  std::vector<std::string> reasons;
  std::optional<std::string> analysis_report;
  std::optional<std::string> signal_token;
};

// What the early-exit simulation would have booked, beside the real exit.
struct StoryEarlyExit {
  platform::UtcTime time{};
  std::string action;
  std::string reason;
  double simulated_profit = 0.0;
  double difference = 0.0;  // the real result minus the simulated one
};

struct StoryExit {
  platform::UtcTime time{};
  double price = 0.0;   // volume-weighted over the exits
  std::string reason;   // the exit-reason code of the last exit deal
  double profit = 0.0;  // net of every deal of the position
  std::optional<double> r;
  std::optional<double> mfe_r;
  std::optional<double> mae_r;
  double duration_seconds = 0.0;
  std::optional<StoryEarlyExit> early_exit;
};

struct TradeStory {
  std::int64_t position_id = 0;
  std::string symbol;
  std::string side;  // "BUY" or "SELL"
  bool open = false;
  StoryOrigin origin = StoryOrigin::unknown;
  StoryEntry entry;
  std::vector<StoryEvent> events;    // time order, entry first, exit last
  std::vector<StopStep> stop_steps;  // the stop through each accepted change, first = initial
  std::optional<StoryExit> exit;     // a closed position's
};

// ---- Inputs -----------------------------------------------------------------------------------

// Who opened the position, as its entry deal's magic number tells.
enum class DealMaker { automatic, manual, other };

struct StoryDeal {
  platform::UtcTime time{};
  bool entry = false;  // an entry, else an exit
  std::string symbol;
  std::string side;  // the position's direction ("BUY" or "SELL"), whatever the deal's own type
  double price = 0.0;
  double volume = 0.0;
  double net = 0.0;  // profit + commission + swap + fee
  DealMaker maker = DealMaker::other;
  std::string exit_reason;  // an exit's code (the gateway's one mapping); empty for an entry
};

// The severity of the management plan journalled with a management decision.
struct PlanSeverity {
  std::string severity;
};

using StoryRecord =
    std::variant<journal::PositionRegistered, journal::PositionEntry, journal::PositionModified,
                 journal::ProtectionStopChange, journal::TerminalStopChange, journal::StopMoveExecution,
                 journal::PositionManagementCheck, PlanSeverity, journal::EarlyExitSimulation,
                 journal::PositionClosed>;

// One journal row as the story reads it.
struct StoryFact {
  platform::UtcTime time{};
  StoryRecord record;
};

// The facts the rows hold, oldest first; rows of other events, and rows without a readable
// "timestamp", are left out, and a member of an unexpected kind keeps its default. Never fails.
std::vector<StoryFact> story_facts(std::span<const JournalRow> rows);

struct StoryInputs {
  std::int64_t position_id = 0;
  const TradeScenario* scenario = nullptr;  // absent for a position without one
  std::vector<StoryFact> facts;             // oldest first
  std::vector<StoryDeal> deals;             // oldest first
  bool open = false;                        // the terminal still lists it
};

// Absent when neither the scenario, a fact nor a deal knows the position.
std::optional<TradeStory> assemble_trade_story(const StoryInputs& inputs);

}  // namespace kelvoran_trading::management
