// A terminal that forwards every call to another one and adds up the wall time spent there, so that
// the program's own share of an operation is the rest. It also stamps the start of the first
// `order_send` since the last `reset_send_stamp`, for measures that stop at the send.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "terminal/simulator_control.hpp"
#include "terminal/terminal.hpp"

namespace kelvoran_trading::bench {

// Forwards every call to another terminal and adds up the wall time spent there, so that the
// gateway's own share of a round trip on the simulator is the rest.
class TimedTerminal final : public terminal::Terminal {
 public:
  explicit TimedTerminal(std::shared_ptr<terminal::Terminal> inner) : inner_(std::move(inner)) {}
  double seconds() const { return seconds_; }
  std::optional<std::chrono::steady_clock::time_point> first_send() const { return first_send_; }
  void reset_send_stamp() { first_send_.reset(); }

  bool initialize(const terminal::InitializeRequest& request) override {
    return timed([&] { return inner_->initialize(request); });
  }
  void shutdown() override { inner_->shutdown(); }
  terminal::TerminalError last_error() override {
    return timed([&] { return inner_->last_error(); });
  }
  std::optional<terminal::AccountInfo> account_info() override {
    return timed([&] { return inner_->account_info(); });
  }
  std::optional<terminal::TerminalInfo> terminal_info() override {
    return timed([&] { return inner_->terminal_info(); });
  }
  std::optional<std::vector<terminal::SymbolEntry>> symbols_get() override {
    return timed([&] { return inner_->symbols_get(); });
  }
  bool symbol_select(const std::string& name, terminal::SymbolVisibility visibility) override {
    return timed([&] { return inner_->symbol_select(name, visibility); });
  }
  std::optional<terminal::SymbolInfo> symbol_info(const std::string& name) override {
    return timed([&] { return inner_->symbol_info(name); });
  }
  std::optional<terminal::Tick> symbol_info_tick(const std::string& name) override {
    return timed([&] { return inner_->symbol_info_tick(name); });
  }
  std::optional<std::vector<terminal::RateRow>> copy_rates_from_pos(const std::string& symbol, int timeframe,
                                                                    int start, int count) override {
    return timed([&] { return inner_->copy_rates_from_pos(symbol, timeframe, start, count); });
  }
  std::optional<std::vector<terminal::Position>> positions_get(
      const terminal::PositionFilter& filter) override {
    return timed([&] { return inner_->positions_get(filter); });
  }
  std::optional<std::vector<terminal::Deal>> history_deals_get(platform::UtcTime from,
                                                               platform::UtcTime to) override {
    return timed([&] { return inner_->history_deals_get(from, to); });
  }
  std::optional<std::vector<terminal::Deal>> history_deals_get_for_position(std::uint64_t position) override {
    return timed([&] { return inner_->history_deals_get_for_position(position); });
  }
  bool supports_history_orders() const override { return inner_->supports_history_orders(); }
  std::optional<std::vector<terminal::HistoryOrder>> history_orders_get(std::uint64_t position) override {
    return timed([&] { return inner_->history_orders_get(position); });
  }
  bool supports_order_calc_profit() const override { return inner_->supports_order_calc_profit(); }
  std::optional<double> order_calc_profit(int type, const std::string& symbol, double volume, double open,
                                          double close) override {
    return timed([&] { return inner_->order_calc_profit(type, symbol, volume, open, close); });
  }
  std::optional<terminal::CheckResult> order_check(const terminal::TradeRequest& request) override {
    return timed([&] { return inner_->order_check(request); });
  }
  // The simulator's own controls pass through untimed: they are not the terminal's calls.
  terminal::SimulatorControl* simulator_control() override { return inner_->simulator_control(); }
  std::optional<terminal::SendResult> order_send(const terminal::TradeRequest& request) override {
    if (!first_send_) first_send_ = std::chrono::steady_clock::now();
    return timed([&] { return inner_->order_send(request); });
  }

 private:
  template <typename Call>
  std::invoke_result_t<Call> timed(Call call) {
    const auto start = std::chrono::steady_clock::now();
    auto answer = call();
    seconds_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return answer;
  }

  std::shared_ptr<terminal::Terminal> inner_;
  double seconds_ = 0.0;
  std::optional<std::chrono::steady_clock::time_point> first_send_;
};

}  // namespace kelvoran_trading::bench
