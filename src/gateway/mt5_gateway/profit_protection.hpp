// `ProfitProtection`: secures the gains of open positions against the live price on every
// protection tick. An emergency stop where none exists, closes of automatic positions on a cash
// give-back, a rapid reversal or a confirmed opposite signal, and otherwise a tighter stop (trailing,
// rapid lock, break-even, cash lock). A stop is only ever sent on the protective side of the price,
// at the broker's minimum distance at least, and never farther from the price than the current one.
//
// Owned by `MT5Gateway`, which it reaches for the terminal, the clock and the close operation. It
// keeps one record per ticket (attempt times, favourable price, peak profit, initial risk, notes)
// for the connection's lifetime, and forgets by one rule: a ticket the listing no longer shows,
// except the initial risk of an accepted automatic order the terminal does not list yet.
// Cool-downs use the monotonic clock.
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
#include "gateway/mt5_gateway/protection_options.hpp"
#include "management/journal_events.hpp"
#include "terminal/terminal.hpp"

namespace kelvoran_trading::gateway {

class MT5Gateway;

class ProfitProtection {
 public:
  explicit ProfitProtection(MT5Gateway& gateway) : gateway_(gateway) {}
  ProfitProtection(const ProfitProtection&) = delete;
  ProfitProtection& operator=(const ProfitProtection&) = delete;

  // Lines for the automatic-trading log, each with its position and event. Fails with "Parametres de
  // protection des gains invalides" on invalid options, having read nothing; an absent position list changes
  // nothing and answers "Protection en attente: positions MT5 indisponibles". A failure on one position is
  // reported (once per ticket) and leaves the others protected.
  std::vector<LogEntry> protect_profitable_positions(const ProfitProtectionOptions& options);
  // Symbol to "SELL" when the last closed M5 and M1 bars both closed below their previous bar's low,
  // "BUY" when both closed above its high; for the symbols of the automatic positions.
  std::map<std::string, std::string> confirmed_reversal_signals();

  // Entry-to-first-stop distance of the position (BUY or SELL by its own type), remembered under
  // its ticket: the remembered value, else the first stop on the losing side among its history
  // orders, else its own stop when on the losing side; 0.0 when none is known (a stop already at or
  // beyond the entry never counts).
  double initial_risk_for_position(const terminal::Position& position);
  // Remembers a positive price distance as the ticket's initial risk.
  void remember_initial_risk(std::uint64_t ticket, double risk);
  // The initial risks remembered, by ticket.
  std::map<std::uint64_t, double> initial_risks() const;

  // The value on the tick grid, moved away from the price: down for a BUY stop, up for a SELL stop;
  // then rounded to `digits` decimals, halves to even.
  static double normalized_protection_price(double value, double tick_size, int digits, bool is_buy);
  // The stop price, between the entry and `current`, at which the position would still book
  // `target_cash`; none when the position is not in profit or nothing prices it.
  std::optional<double> price_for_cash_profit(const terminal::Position& position, bool is_buy,
                                              double target_cash, double current,
                                              const terminal::SymbolInfo& info);
  // The stop that risks `risk_percent` of the equity on a position without one; none when any input
  // is missing or unusable. Reads the account.
  std::optional<double> manual_stop_for_cash_risk(const terminal::Position& position, bool is_buy,
                                                  const terminal::SymbolInfo& info, double risk_percent);

 private:
  // What a pass knows of one position, and one stop it may send (protection_state.hpp).
  struct ProtectedPosition;
  struct ProtectionStop;
  // Problems reported once per ticket, so that a tick every 0.1 s does not flood the log.
  enum class ProtectionNote { unusable_symbol, unusable_price, unreachable_stop, failure };
  // What the protection remembers of one ticket. Attempt times are monotonic seconds.
  struct TicketMemory {
    std::optional<double> stop_sent_at;
    std::optional<double> close_tried_at;
    std::optional<double> favorable_price;
    double peak_profit_cash = 0.0;
    std::optional<double> initial_risk;  // price distance, positive
    std::set<ProtectionNote> notes;
  };

  // The derived values of a position, or the note that makes its records unusable.
  static std::optional<ProtectedPosition> read_protected_position(const terminal::Position& position,
                                                                  const terminal::SymbolInfo& info,
                                                                  const terminal::Tick& tick,
                                                                  ProtectionNote& problem);
  // Trailing, else the rapid lock, else break-even: the first rule the movement reaches.
  static std::optional<ProtectionStop> risk_stop_target(const ProtectedPosition& state,
                                                        const ProfitProtectionOptions& options);
  // The stop of a position that has none (unprotected_stop.cpp): the further from the price of the
  // emergency stop and the stop of a bounded risk, among those the broker accepts; none (noted once)
  // when neither is, and none while the last request cools down. May read the account.
  std::optional<ProtectionStop> stop_for_position_without_stop(const ProtectedPosition& state,
                                                               const terminal::SymbolInfo& info,
                                                               const ProfitProtectionOptions& options,
                                                               double now, std::vector<LogEntry>& messages);
  // The level that bounds the risk of a position without stop: an automatic position's initial stop,
  // else the stop risking `manual_risk_percent` of the equity from the entry, or from the price when
  // the position already lost about that much.
  std::optional<double> bounded_risk_stop(const ProtectedPosition& state, const terminal::SymbolInfo& info,
                                          const ProfitProtectionOptions& options);
  bool stop_cooling_down(std::uint64_t ticket, double cooldown, double now) const;
  std::map<std::string, std::string> reversal_signals_of(const std::vector<std::string>& symbols);
  std::map<std::string, std::string> protection_reversal_signals(
      const ProfitProtectionOptions& options, const std::vector<terminal::Position>& positions);
  // The one forgetting rule (see the contract above).
  void forget_unlisted(const std::vector<terminal::Position>& positions);
  void note_once(std::uint64_t ticket, ProtectionNote note, LogEntry message,
                 std::vector<LogEntry>& messages);
  void protect_position(const terminal::Position& position, const ProfitProtectionOptions& options,
                        const std::map<std::string, std::string>& signals, double now,
                        std::vector<LogEntry>& messages);
  // True when the position was closed or its close must wait; false lets the stop work go on.
  bool close_for_protection(ProtectedPosition& state, const ProfitProtectionOptions& options,
                            const std::map<std::string, std::string>& signals, double now,
                            std::vector<LogEntry>& messages);
  void request_protective_stop(const ProtectedPosition& state, const ProtectionStop& stop,
                               const ProfitProtectionOptions& options, double now,
                               std::vector<LogEntry>& messages);
  // The stop's journal row (the message log's line is the caller's), kept for `write_rows`.
  void journal_stop(const terminal::Position& position, const std::string& label, double price, bool accepted,
                    std::string message);
  // Writes the rows the pass kept: once its stops are sent, so that a journal synced to disk never
  // holds up the next position's stop.
  void write_rows();

  MT5Gateway& gateway_;
  std::map<std::uint64_t, TicketMemory> tickets_;
  std::vector<management::journal::Event> rows_;  // kept by the pass, in order, until `write_rows`
  bool trade_disabled_reported_ = false;
};

}  // namespace kelvoran_trading::gateway
