// `LiveManagement`: the management plan applied to every managed open position, about once a
// second from the protection worker. Simulation journals what would have been done; live mode
// moves stops, closes part or all of a position, and never removes or loosens a hard stop.
//
// Owned by `MT5Gateway`, which it reaches for the terminal, the clock, the management candles, the
// scenario lifecycle and the stop and close operations. It keeps one record per managed ticket (the
// last plan and its signature, the last simulated decision, the last reduction, the stop last
// refused for its side), forgotten when the ticket is no longer managed. Journal rows are written
// once per changed plan (or simulated decision); the records only suppress repeats, so after a
// restart every position is journalled again.
//
// Locking: none of its own. Every call comes through the gateway with the API lock held.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "gateway/log_entry.hpp"
#include "gateway/records.hpp"
#include "management/management_plan.hpp"
#include "management/trade_scenario.hpp"
#include "management/typed_market.hpp"
#include "market/domain.hpp"
#include "terminal/terminal.hpp"

namespace kelvoran_trading::gateway {

class MT5Gateway;

// The settings of live position management (`MT5Gateway::manage_open_positions`): the management
// plan's own settings, whose `simulation_only` is replaced by the one here, plus which positions are
// managed. Simulation, the default, sends nothing to the broker.
struct LiveManagementOptions {
  bool simulation_only = true;
  bool protect_manual_positions = false;
  management::ManagementOptions plan;  // minimum_opposite_signals, close_on_..., break_even_trigger_r, ...
};

class LiveManagement {
 public:
  static constexpr const char* TRADING_DISABLED_MESSAGE =
      "Gestion des sorties en attente: activez Algo Trading dans MT5; hard SL actif";

  explicit LiveManagement(MT5Gateway& gateway) : gateway_(gateway) {}
  LiveManagement(const LiveManagement&) = delete;
  LiveManagement& operator=(const LiveManagement&) = delete;

  // Lines for the automatic-trading log, in order, each with its position and event. Fails with
  // "partial_close_percent doit etre compris entre 30 et 50" before anything else, with "Positions MT5
  // indisponibles" when the terminal does not answer the open positions (nothing is then reconciled), and
  // with store or terminal errors of reconciliation; a failure while managing one position is journalled and
  // reported in its message, and the others go on.
  std::vector<LogEntry> manage_open_positions(const LiveManagementOptions& options);
  // The text compared to decide whether a plan is new: action, reason, current R (6 decimals),
  // recommended stop (8), partial fraction (4), signal codes, time of the last closed candle of the
  // entry timeframe (empty when none) and the simulation flag.
  static std::string management_signature(const management::TradeManagementPlan& plan,
                                          const management::TypedMarket& market);
  // The market the invalidation detection reads for one scenario: the candles (the entry
  // timeframe's since the entry), "trends" of M5 and M15, and "opposite_bos_confirmed" /
  // "opposite_choch_confirmed" against the scenario's direction. Typed bars go straight in.
  static management::TypedMarket management_market(const management::TradeScenario& scenario,
                                                   market::MarketMap market);

 private:
  // The last plan computed for a ticket, with what it was computed from.
  struct PlanMemo {
    std::uint64_t candles_generation = 0;  // 0: candles not kept, never reused
    management::TradeScenario scenario;
    management::ManagementOptions settings;
    management::TradeManagementPlan plan;
    std::string signature;
  };
  // What management remembers of one managed ticket.
  struct ManagedTicket {
    std::string journalled_signature;  // of the last plan journalled
    std::optional<PlanMemo> plan;
    std::string simulated_action;  // reason and R of the last simulated decision journalled
    // The reason of the last live reduction that succeeded. A persisting invalidation reduces a
    // position once: its plan's signature changes with every price (the current R is part of it),
    // and repeated every second it would cut the position down to the broker's minimum. A new
    // reason may reduce again, and a close still closes.
    std::optional<std::string> reduced_reason;
    // The stop target last refused for lying beyond the current price, noted once.
    std::optional<double> wrong_side_stop;
  };

  // One managed position with its scenario; errors reach `manage_open_positions`.
  void manage_position(const terminal::Position& position, const management::TradeScenario& scenario,
                       const LiveManagementOptions& options, std::vector<LogEntry>& messages);
  // The plan for `scenario` with its signature. The plan is a function of the scenario, the closed
  // bars and the settings (only its detection time follows the clock, and that time is journalled
  // only with a new signature): while the three are the same, the ticket's last plan is served.
  const PlanMemo& plan_for(const terminal::Position& position, const management::TradeScenario& scenario,
                           const management::ManagementOptions& settings);
  // Live mode: the stop move towards the recommended stop, when it improves the position's stop.
  // Answers the managed scenario (with the new stop once moved).
  management::TradeScenario move_stop_if_better(const terminal::Position& position,
                                                const management::TradeManagementPlan& plan,
                                                std::vector<LogEntry>& messages);
  // Live mode, a "REDUCE" plan: closes the plan's share of the volume, once per reason.
  void reduce_position(const terminal::Position& position, const management::TradeManagementPlan& plan,
                       const management::TradeScenario& managed, std::vector<LogEntry>& messages);
  // The one forgetting rule: tickets no longer managed.
  void forget_unmanaged(const std::set<std::uint64_t>& managed_tickets);

  MT5Gateway& gateway_;
  std::map<std::uint64_t, ManagedTicket> tickets_;
};

}  // namespace kelvoran_trading::gateway
