// The built-in simulated terminal as the gateway sees it: one handle (attached or not, its last
// error, the account of its session) on a `SimulatedBroker` (the process's, or a backtest's own
// memory-only one), which holds the accounts, the market and the books. Several handles may share one broker;
// a new handle attaches without a login to the account the process logged in last.
//
// It is also the simulator's control interface (simulator_control.hpp) for the account of its session.
//
// `initialize` accepts the path "" or "simulator" only; any other path is refused with
// "terminal introuvable: {path}". Until attached every operation answers absent with
// (-10004, "No IPC connection"). Thread-safe: the handle's own mutex guards its session, the
// broker guards itself; the handle never holds its mutex while waiting on the broker's.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "terminal/simulator/simulated_broker.hpp"
#include "terminal/simulator_control.hpp"
#include "terminal/terminal.hpp"

namespace kelvoran_trading::terminal::simulator {

class SimulatedTerminal final : public Terminal, public SimulatorControl {
 public:
  using BrokerSource = std::function<std::shared_ptr<SimulatedBroker>()>;

  // The broker is obtained on the first initialize with an accepted path, so that a refused path
  // touches no file.
  explicit SimulatedTerminal(BrokerSource broker_source);
  explicit SimulatedTerminal(std::shared_ptr<SimulatedBroker> broker);

  bool initialize(const InitializeRequest& request) override;
  void shutdown() override;
  TerminalError last_error() override;
  std::optional<AccountInfo> account_info() override;
  std::optional<TerminalInfo> terminal_info() override;
  std::optional<std::vector<SymbolEntry>> symbols_get() override;
  bool symbol_select(const std::string& name, SymbolVisibility visibility) override;
  std::optional<SymbolInfo> symbol_info(const std::string& name) override;
  std::optional<Tick> symbol_info_tick(const std::string& name) override;
  std::optional<std::vector<RateRow>> copy_rates_from_pos(const std::string& symbol, int timeframe,
                                                           int start, int count) override;
  std::optional<std::vector<Position>> positions_get(const PositionFilter& filter) override;
  std::optional<std::vector<Deal>> history_deals_get(platform::UtcTime from,
                                                     platform::UtcTime to) override;
  std::optional<std::vector<Deal>> history_deals_get_for_position(std::uint64_t position) override;
  bool supports_history_orders() const override { return true; }
  std::optional<std::vector<HistoryOrder>> history_orders_get(std::uint64_t position) override;
  bool supports_order_calc_profit() const override { return true; }
  std::optional<double> order_calc_profit(int order_type, const std::string& symbol, double volume,
                                          double price_open, double price_close) override;
  std::optional<CheckResult> order_check(const TradeRequest& request) override;
  std::optional<SendResult> order_send(const TradeRequest& request) override;
  SimulatorControl* simulator_control() override { return this; }

  // ---- SimulatorControl (simulated_terminal_control.cpp) ----
  std::optional<SimulatorOverview> simulator_overview() override;
  bool set_switch(SimulatorSwitch which, bool on) override;
  std::optional<SendResult> open_as_user(const UserOrder& order) override;
  void prepare_symbols(const std::vector<std::string>& names) override;
  std::optional<SendResult> close_as_user(std::uint64_t ticket, std::optional<double> volume) override;

 private:
  struct Session {
    SimulatedBroker* broker;  // `broker_`, which once set is never replaced
    AccountKey account;
  };
  // The session when attached; otherwise records the "No IPC connection" error.
  std::optional<Session> session();
  // Records the outcome of an answered call: success when present, `failure` otherwise.
  template <typename Answer>
  Answer answered(Answer answer, const TerminalError& failure);
  void set_error(const TerminalError& error);

  mutable std::mutex mutex_;
  BrokerSource broker_source_;
  std::shared_ptr<SimulatedBroker> broker_;
  bool attached_ = false;
  AccountKey account_;
  TerminalError last_error_{RES_S_OK, "Success"};
};

}  // namespace kelvoran_trading::terminal::simulator
