// A terminal that misbehaves the way a real one does, for the fault soak: a decorator over any
// `Terminal` that injects faults drawn from a seeded stream.
//
// The stream (`FaultStream`) decides each call's fault from (seed, call index) alone, so a sequence
// of calls replays exactly from its seed; the harness moves only the fault intensity (0 = calm).
// Several decorators may share one stream: a restarted program gets a new decorator over a new
// terminal handle, and the call index carries on. Fault kinds:
//   - absent: any call answers absent (false for `initialize`/`symbol_select`), `last_error` says why;
//   - requote, reject, no_connection: `order_send` answers 10004, 10006 or 10031 without executing;
//   - listed_late: an opening deal is executed, then its position is left out of `positions_get`
//     for the next few listings;
//   - reply_lost: `order_send` is executed, but its answer is lost on the way back (absent);
//   - slow: the call takes time, which advances the manual clock before the call is made;
//   - missing_tick: `symbol_info_tick` answers absent;
//   - positions_absent: `positions_get` answers absent.
// `shutdown` and `last_error` never fault. Every injected fault is counted by kind and logged with
// its call index, operation and simulated time (the schedule a failing seed prints).
//
// An observer sees every trade request before the fault decision (what the program asked for),
// every request the inner terminal executed with its answer, and every listing and account record
// handed to the program, so a harness can check its invariants against the books at those instants.
//
// `sever` cuts a decorator from the terminal for good (a dead process): every later call answers
// absent and nothing reaches the inner terminal, `shutdown` included.
//
// Not thread-safe: the soak drives everything from one thread, as the program's lock would.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/manual_clock.hpp"
#include "terminal/terminal.hpp"

namespace kelvoran_trading::testing {

enum class FaultKind {
  absent,
  requote,
  reject,
  no_connection,
  listed_late,
  slow,
  missing_tick,
  positions_absent,
  reply_lost,
};
inline constexpr std::array<FaultKind, 9> ALL_FAULT_KINDS = {
    FaultKind::absent,        FaultKind::requote,          FaultKind::reject,
    FaultKind::no_connection, FaultKind::listed_late,      FaultKind::slow,
    FaultKind::missing_tick,  FaultKind::positions_absent, FaultKind::reply_lost};
const char* fault_kind_name(FaultKind kind);

struct InjectedFault {
  std::uint64_t call_index = 0;
  std::string operation;
  FaultKind kind = FaultKind::absent;
  platform::UtcTime at{};
  double seconds = 0.0;  // slow calls: how far the clock moved
};

class FaultObserver {
 public:
  virtual ~FaultObserver() = default;
  // The program's request, before any fault applies.
  virtual void before_send(const terminal::TradeRequest& /*request*/) {}
  // A request the inner terminal received, with its answer.
  virtual void after_send(const terminal::TradeRequest& /*request*/,
                          const std::optional<terminal::SendResult>& /*result*/) {}
  // A listing as the program receives it.
  virtual void listed(const std::vector<terminal::Position>& /*positions*/) {}
  // An account record as the program receives it.
  virtual void account_read(const terminal::AccountInfo& /*account*/) {}
};

class FaultStream {
 public:
  // Without a clock, slow calls are not injected.
  FaultStream(std::uint64_t seed, std::shared_ptr<platform::ManualClock> clock);

  // Share of calls that fault, 0 to 1.
  void set_intensity(double intensity) { intensity_ = intensity; }
  double intensity() const { return intensity_; }
  void set_observer(FaultObserver* observer) { observer_ = observer; }
  FaultObserver* observer() const { return observer_; }

  std::uint64_t calls() const { return next_index_; }
  const std::map<FaultKind, std::uint64_t>& counts() const { return counts_; }
  std::uint64_t total_faults() const;
  const std::vector<InjectedFault>& schedule() const { return schedule_; }
  double slow_seconds() const { return slow_seconds_; }

 private:
  friend class FaultyTerminal;

  // The fault of the next call among `allowed` (none when calm or drawn clean). Moves the clock for
  // a slow call.
  std::optional<FaultKind> draw(const char* operation, std::span<const FaultKind> allowed);
  // A second value of the same call, for the fault's details (delay, listings hidden).
  std::uint64_t detail() const { return detail_; }

  std::uint64_t seed_;
  std::shared_ptr<platform::ManualClock> clock_;
  double intensity_ = 0.0;
  FaultObserver* observer_ = nullptr;
  std::uint64_t next_index_ = 0;
  std::uint64_t detail_ = 0;
  std::map<FaultKind, std::uint64_t> counts_;
  std::vector<InjectedFault> schedule_;
  double slow_seconds_ = 0.0;
  // Positions an accepted order left out of the listings: ticket -> listings still to skip.
  std::map<std::uint64_t, int> hidden_;
};

class FaultyTerminal final : public terminal::Terminal {
 public:
  FaultyTerminal(std::shared_ptr<terminal::Terminal> inner, std::shared_ptr<FaultStream> stream);

  void sever() { severed_ = true; }

  bool initialize(const terminal::InitializeRequest& request) override;
  void shutdown() override;
  terminal::TerminalError last_error() override;
  std::optional<terminal::AccountInfo> account_info() override;
  std::optional<terminal::TerminalInfo> terminal_info() override;
  std::optional<std::vector<terminal::SymbolEntry>> symbols_get() override;
  bool symbol_select(const std::string& name, terminal::SymbolVisibility visibility) override;
  std::optional<terminal::SymbolInfo> symbol_info(const std::string& name) override;
  std::optional<terminal::Tick> symbol_info_tick(const std::string& name) override;
  std::optional<std::vector<terminal::RateRow>> copy_rates_from_pos(const std::string& symbol, int timeframe,
                                                                    int start, int count) override;
  std::optional<std::vector<terminal::Position>> positions_get(
      const terminal::PositionFilter& filter) override;
  std::optional<std::vector<terminal::Deal>> history_deals_get(platform::UtcTime from,
                                                               platform::UtcTime to) override;
  std::optional<std::vector<terminal::Deal>> history_deals_get_for_position(std::uint64_t position) override;
  bool supports_history_orders() const override { return inner_->supports_history_orders(); }
  std::optional<std::vector<terminal::HistoryOrder>> history_orders_get(std::uint64_t position) override;
  bool supports_order_calc_profit() const override { return inner_->supports_order_calc_profit(); }
  std::optional<double> order_calc_profit(int order_type, const std::string& symbol, double volume,
                                          double price_open, double price_close) override;
  std::optional<terminal::CheckResult> order_check(const terminal::TradeRequest& request) override;
  std::optional<terminal::SendResult> order_send(const terminal::TradeRequest& request) override;
  // A link's state is the inner terminal's, never faulted (none once severed).
  std::optional<terminal::LinkState> link_state() override {
    return severed_ ? std::nullopt : inner_->link_state();
  }
  // The control interface is the terminal user's, not the program's link: never faulted.
  terminal::SimulatorControl* simulator_control() override {
    return severed_ ? nullptr : inner_->simulator_control();
  }

 private:
  // The faults of most reads, kept once: the soak makes millions of calls.
  static constexpr FaultKind READ_FAULTS[] = {FaultKind::absent, FaultKind::slow};
  // True when the call must answer absent (severed, or an absent-kind fault drawn); a slow fault
  // has already moved the clock.
  bool absent_call(const char* operation, std::span<const FaultKind> allowed = READ_FAULTS);
  void record_error(FaultKind kind);

  std::shared_ptr<terminal::Terminal> inner_;
  std::shared_ptr<FaultStream> stream_;
  bool severed_ = false;
  std::optional<terminal::TerminalError> injected_error_;
};

}  // namespace kelvoran_trading::testing
