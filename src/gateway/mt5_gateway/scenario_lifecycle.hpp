// `ScenarioLifecycle`: ties the stored trade scenarios to the positions open in the terminal. It
// owns the scenario store, opened on first need in the folder given to `use_scenario_folder`, else
// `default_scenario_folder()`, and kept for the gateway's lifetime; it registers the scenario of a
// confirmed automatic order, reconciles the store with the listing, settles the early-exit
// simulation of closed positions and journals the closes the broker confirmed.
//
// Owned by `MT5Gateway`, which it reaches for the terminal, the clock, the accepted orders not
// listed yet and the protection's initial risks. Its own state (the store, messages for the log,
// the settlements already reported, the watch of pending scenarios) lives for the gateway.
//
// Locking: none of its own (the store locks itself). Every call comes through the gateway with the
// API lock held.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "gateway/log_entry.hpp"
#include "management/journal_file.hpp"
#include "management/scenario_creation.hpp"
#include "management/scenario_map.hpp"
#include "management/trade_scenario.hpp"
#include "management/typed_market.hpp"
#include "terminal/terminal.hpp"

namespace kelvoran_trading::management {
class TradeScenarioStore;
struct PositionSimulation;
}  // namespace kelvoran_trading::management

namespace kelvoran_trading::gateway {

class MT5Gateway;

// Which open positions have a scenario: the automatic ones, plus the manual ones while the user
// asks for their protection.
enum class ManagedPositions { automatic_only, automatic_and_manual };

// The options of a scenario registration besides its levels. Without a plan the scenario records
// the confirmed order alone; the automatic cycle and the signal execution register again with the
// plan and the market of their decision.
struct ScenarioRegistration {
  std::optional<management::ScenarioPlan> plan{};
  // The market of the decision; null counts as an empty market. Shared, not copied: it can hold
  // several hundred candles.
  std::shared_ptr<const management::TypedMarket> market{};
  std::string entry_timeframe = "M1";
  std::optional<std::string> entry_trend{};
  std::optional<double> support_level{};
  std::optional<double> resistance_level{};
  std::optional<std::vector<double>> order_block{};
  std::optional<std::vector<double>> fair_value_gap{};
};

class ScenarioLifecycle {
 public:
  explicit ScenarioLifecycle(MT5Gateway& gateway);
  ~ScenarioLifecycle();
  ScenarioLifecycle(const ScenarioLifecycle&) = delete;
  ScenarioLifecycle& operator=(const ScenarioLifecycle&) = delete;

  // KELVORAN_TRADE_DATA_DIR (trimmed) when set and not empty, else
  // APPDATA (or home)/"KELVORAN-AI-TRADING"/"trade-management". A value ending in ".json" names the
  // scenarios file itself.
  static std::filesystem::path default_scenario_folder();
  // Only before the store's first use; later calls change nothing.
  void use_scenario_folder(std::filesystem::path folder, management::FileWriters writers);
  management::TradeScenarioStore& repository();

  // Carries AUTO_MAGIC, or MANUAL_MAGIC when manual positions are managed too.
  static bool is_managed_position(const terminal::Position& position, ManagedPositions managed);

  // Stores a new scenario for a confirmed automatic position (replacing any scenario of the same
  // ticket), journals it and remembers its initial risk under that ticket. Fails with
  // "Ticket ou direction du scenario invalide", "Prix du scenario invalide", the scenario's or the
  // store's error.
  management::TradeScenario register_auto_scenario(std::int64_t ticket, const std::string& symbol,
                                                   const std::string& side, double entry, double stop_loss,
                                                   double take_profit, std::optional<double> volume,
                                                   const ScenarioRegistration& options);
  // Brings the stored scenarios in line with the open positions: rebuilds a minimal scenario for a
  // managed position without one (or journals why it cannot), refreshes stop, volume and status of
  // the others, closes out those whose position is not managed any more, and settles the early-exit
  // simulation of positions no longer open. Returns the scenario of every managed open position
  // that has one, by ticket. `open_positions` must be all the open positions (any magic number): a
  // simulation is settled only for a ticket absent from them. Store and terminal errors reach the
  // caller, except the settlement of one position, which is retried at the next call and reported
  // once through `drain_scenario_messages`.
  std::map<std::uint64_t, management::TradeScenario> reconcile_auto_scenarios(
      const std::vector<terminal::Position>& open_positions, ManagedPositions managed);
  // Settles the early-exit simulation of a closed position at most once: needs an early-exit row
  // of action "CLOSE" or "REDUCE" and the position's exit deals. Stops silently when the terminal
  // has no history to give; a failing history call reaches the caller.
  void record_simulation_outcome(const management::TradeScenario& scenario);
  // Messages for the automatic-trading log, oldest first (a settlement that keeps failing is
  // reported once); the call empties them.
  std::vector<LogEntry> drain_scenario_messages();
  nlohmann::ordered_json early_exit_simulation_report();
  // Journals a close the broker confirmed: full when `remaining_volume` is absent, else partial.
  // Works only on a store already open and holding the ticket's scenario. Never fails.
  void journal_confirmed_position_change(const terminal::Position& position, const std::string& reason,
                                         std::optional<double> remaining_volume);

 private:
  // The stored scenarios a pass may have to act on when their position is not managed, in the
  // order stored: the open ones, and the closed ones with an early exit still awaiting settlement.
  // Costs what they are, not what is stored, so that settled scenarios cost nothing at a pass.
  std::vector<const management::ScenarioMap::Entry*> pending_scenarios(const management::ScenarioMap& stored);
  std::optional<management::TradeScenario> rebuilt_scenario(const terminal::Position& position);
  // Registers, from the deal history, the position of each automatic order whose reply was lost
  // and that no listing has shown (lost_replies.cpp). Terminal failures leave it for the next pass.
  void resolve_lost_replies(const std::vector<terminal::Position>& open_positions);
  void settle_closed_positions(const std::vector<std::shared_ptr<const management::TradeScenario>>& scenarios,
                               const std::vector<std::string>& keys);
  void settle_simulation(const management::TradeScenario& scenario,
                         const management::PositionSimulation& simulation);

  MT5Gateway& gateway_;
  std::shared_ptr<management::TradeScenarioStore> store_;  // created on first need
  std::optional<std::filesystem::path> folder_;            // `use_scenario_folder`
  management::FileWriters writers_ = management::FileWriters::shared;
  std::vector<LogEntry> messages_;
  std::set<std::string> settlement_failures_reported_;  // scenario keys, until they settle
};

}  // namespace kelvoran_trading::gateway
