// The backtest's simulator as the program sees it, with the answers that cannot change read once. A
// worker tick asks the simulator for the account, the terminal flags and the open positions several
// times at the same instant (each guard and each protection step reads them for itself); the
// simulator's answer is a function of its books and of the clock, and its books change only through
// `order_send` (and the controls, counted as a change whenever they are reached). So an answer is
// served again while the clock has not moved and no order was sent since. Two answers last longer:
// the terminal's flags do not depend on the clock, and with no position open nothing in the account
// moves with it either (no floating profit, no margin, no stop to reach), so while the positions last
// read at the current books were none, the account and the empty list are served at every instant.
// That holds because the backtest's simulator fills at once: no execution delay hides a new
// position from the list. Absent answers are never kept.
//
// Everything else goes straight through. Owned by the backtest's thread, like its world.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.hpp"
#include "terminal/terminal.hpp"

namespace kelvoran_trading::backtest {

class InstantTerminal : public terminal::Terminal {
 public:
  InstantTerminal(std::shared_ptr<terminal::Terminal> simulator, std::shared_ptr<platform::Clock> clock);

  bool initialize(const terminal::InitializeRequest& request) override;
  void shutdown() override;
  terminal::TerminalError last_error() override { return simulator_->last_error(); }

  std::optional<terminal::AccountInfo> account_info() override;
  std::optional<terminal::TerminalInfo> terminal_info() override;

  std::optional<std::vector<terminal::SymbolEntry>> symbols_get() override {
    return simulator_->symbols_get();
  }
  bool symbol_select(const std::string& name, terminal::SymbolVisibility visibility) override {
    return simulator_->symbol_select(name, visibility);
  }
  std::optional<terminal::SymbolInfo> symbol_info(const std::string& name) override {
    return simulator_->symbol_info(name);
  }
  std::optional<terminal::Tick> symbol_info_tick(const std::string& name) override {
    return simulator_->symbol_info_tick(name);
  }
  std::optional<std::vector<terminal::RateRow>> copy_rates_from_pos(const std::string& symbol, int timeframe,
                                                                    int start, int count) override {
    return simulator_->copy_rates_from_pos(symbol, timeframe, start, count);
  }

  std::optional<std::vector<terminal::Position>> positions_get(
      const terminal::PositionFilter& filter) override;

  std::optional<std::vector<terminal::Deal>> history_deals_get(platform::UtcTime from,
                                                               platform::UtcTime to) override {
    return simulator_->history_deals_get(from, to);
  }
  std::optional<std::vector<terminal::Deal>> history_deals_get_for_position(std::uint64_t position) override {
    return simulator_->history_deals_get_for_position(position);
  }
  bool supports_history_orders() const override { return simulator_->supports_history_orders(); }
  std::optional<std::vector<terminal::HistoryOrder>> history_orders_get(std::uint64_t position) override {
    return simulator_->history_orders_get(position);
  }
  bool supports_order_calc_profit() const override { return simulator_->supports_order_calc_profit(); }
  std::optional<double> order_calc_profit(int order_type, const std::string& symbol, double volume,
                                          double price_open, double price_close) override {
    return simulator_->order_calc_profit(order_type, symbol, volume, price_open, price_close);
  }
  std::optional<terminal::CheckResult> order_check(const terminal::TradeRequest& request) override {
    return simulator_->order_check(request);
  }
  std::optional<terminal::SendResult> order_send(const terminal::TradeRequest& request) override;

  // Reached for the warm-up of the watched symbols; whoever reaches the controls may switch a flag or
  // trade through them, so every kept answer is read again afterwards.
  terminal::SimulatorControl* simulator_control() override {
    ++books_;
    return simulator_->simulator_control();
  }

 private:
  template <class Answer>
  struct Kept {
    platform::UtcTime at{};
    std::uint64_t books = 0;
    std::optional<Answer> answer;
  };
  // How long a kept answer holds: within its instant, or for as long as the books do not change.
  enum class Lasting { instant, books };
  // The kept answer when it is still the simulator's; otherwise asks again and keeps a present one.
  template <class Answer, class Read>
  std::optional<Answer> serve(Kept<Answer>& kept, Lasting lasting, Read read);
  // No position open at the current books, as read at or before `read_at`: nothing the simulator
  // showed then has moved with the clock since.
  bool idle_since(platform::UtcTime read_at) const;

  std::shared_ptr<terminal::Terminal> simulator_;
  std::shared_ptr<platform::Clock> clock_;
  std::uint64_t books_ = 1;  // changes with every order sent and every session change
  Kept<terminal::AccountInfo> account_;
  Kept<terminal::TerminalInfo> terminal_;
  Kept<std::vector<terminal::Position>> positions_;
};

}  // namespace kelvoran_trading::backtest
