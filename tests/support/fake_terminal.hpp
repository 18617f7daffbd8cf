// A scriptable terminal for tests of the gateway, the API and the host.
//
// The test fills the books (account, terminal flags, symbols, ticks, bars, positions, deals, orders)
// and chooses, per operation, an absent answer or a failure (std::runtime_error), for the next calls
// or for good. `order_check` and `order_send` answer queued results first; otherwise the check
// passes (0 "Done") and the send is executed on the fake's books (a deal opens, closes or reduces a
// position and records the deals; a stop/target request changes the position) and answers 10009,
// unless `set_send_effects(SendEffects::none)` keeps the books untouched. `positions_get` answers a
// per-call script first when one is queued (the books, a fixed list or absent), so a test can play
// "listed, then failed, then gone" across the reads of one operation. Every call is counted and
// every request checked or sent is kept.
//
// Thread-safe: one recursive mutex guards everything, so API workers may call it while a test
// scripts it, and a send handler may call back into the fake.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.hpp"
#include "terminal/terminal.hpp"

namespace kelvoran_trading::testing {

enum class FakeOperation {
  initialize,
  shutdown,
  last_error,
  account_info,
  terminal_info,
  symbols_get,
  symbol_select,
  symbol_info,
  symbol_info_tick,
  copy_rates_from_pos,
  positions_get,
  history_deals_get,
  history_deals_get_for_position,
  history_orders_get,
  order_calc_profit,
  order_check,
  order_send,
};

enum class FakeFault {
  none,     // answer from the books
  absent,   // answer std::nullopt (false for initialize and symbol_select)
  failure,  // throw std::runtime_error
};

enum class SendEffects { applied, none };

struct RatesQuery {
  std::string symbol;
  int timeframe = 0;
  int start = 0;
  int count = 0;
};

struct DealRangeQuery {
  platform::UtcTime from;
  platform::UtcTime to;
};

// The account a new FakeTerminal holds: a demo account, 10000.0 USD, leverage 500, trading allowed.
terminal::AccountInfo demo_account();

class FakeTerminal final : public terminal::Terminal {
 public:
  // Without a clock, opening times written by executed sends are 0.
  explicit FakeTerminal(std::shared_ptr<platform::Clock> clock = nullptr);

  // ---- Scripting the books ----
  void set_initialize_result(bool attached);
  // Whether a session is already logged in at the terminal (the default): attaching without a login
  // succeeds only then, as at a real terminal; a successful login opens one, a shutdown keeps it.
  void set_session_open(bool open);
  void set_last_error(terminal::TerminalError error);
  // What `link_state` answers: absent (the default) for a terminal reached without a link.
  void set_link_state(std::optional<terminal::LinkState> state);
  void set_account(std::optional<terminal::AccountInfo> account);
  void set_terminal(std::optional<terminal::TerminalInfo> info);
  // Replaces the catalogue (in order). Symbols without a record answer absent to symbol_info.
  void set_symbols(std::vector<terminal::SymbolEntry> symbols);
  // Adds or replaces a symbol record; appends its name to the catalogue (visible) when missing.
  void set_symbol_info(terminal::SymbolInfo info);
  void set_tick(const std::string& symbol, terminal::Tick tick);
  // Bars oldest first; the last row is the bar still forming (start 0).
  void set_rates(const std::string& symbol, int timeframe, std::vector<terminal::RateRow> rows);
  void set_positions(std::vector<terminal::Position> positions);
  void add_position(terminal::Position position);
  void remove_position(std::uint64_t ticket);
  void set_deals(std::vector<terminal::Deal> deals);
  void add_deal(terminal::Deal deal);
  void set_history_orders(std::vector<terminal::HistoryOrder> orders);
  void add_history_order(terminal::HistoryOrder order);
  void set_supports_history_orders(bool supported);
  void set_supports_order_calc_profit(bool supported);
  // Answers order_calc_profit; by default (close - open) x volume x contract size (1 when the
  // symbol has none), sign by side.
  void set_calc_profit(
      std::function<std::optional<double>(int, const std::string&, double, double, double)> answer);

  // ---- Faults and chosen results ----
  // For good (until changed).
  void set_fault(FakeOperation operation, FakeFault fault);
  // For the next `count` calls, before the permanent fault applies.
  void fail_next(FakeOperation operation, FakeFault fault, int count = 1);
  // Answered in order, one per call, before the default behaviour. std::nullopt answers absent.
  void queue_check_result(std::optional<terminal::CheckResult> result);
  void queue_send_result(std::optional<terminal::SendResult> result);
  // Scripted answers of positions_get, one per call, in order, after the faults above: a fixed
  // list (filtered by the call like the books; an empty one says "gone"), or std::nullopt for
  // absent. `queue_positions_from_books` lets the next `count` calls read the books as they stand.
  // Once the script runs out, the books answer again.
  void queue_positions(std::optional<std::vector<terminal::Position>> answer);
  void queue_positions_from_books(int count = 1);
  // A queued send result with retcode 10009/10008/10010 still applies its effects unless this says none.
  void set_send_effects(SendEffects effects);
  // Replaces the whole send behaviour (queued results still come first).
  void set_send_handler(
      std::function<std::optional<terminal::SendResult>(const terminal::TradeRequest&)> handler);

  // ---- What happened ----
  int calls(FakeOperation operation) const;
  std::vector<terminal::TradeRequest> checked_requests() const;
  std::vector<terminal::TradeRequest> sent_requests() const;
  std::vector<RatesQuery> rates_queries() const;
  std::vector<DealRangeQuery> deal_range_queries() const;
  std::vector<std::string> selected_symbols() const;
  std::vector<terminal::InitializeRequest> initialize_requests() const;
  bool attached() const;
  // The books as they stand (copies).
  std::vector<terminal::Position> positions() const;
  std::vector<terminal::Deal> deals() const;
  std::vector<terminal::HistoryOrder> history_orders() const;

  // ---- Terminal ----
  bool initialize(const terminal::InitializeRequest& request) override;
  void shutdown() override;
  terminal::TerminalError last_error() override;
  std::optional<terminal::AccountInfo> account_info() override;
  std::optional<terminal::TerminalInfo> terminal_info() override;
  std::optional<std::vector<terminal::SymbolEntry>> symbols_get() override;
  bool symbol_select(const std::string& name, terminal::SymbolVisibility visibility) override;
  std::optional<terminal::SymbolInfo> symbol_info(const std::string& name) override;
  std::optional<terminal::Tick> symbol_info_tick(const std::string& name) override;
  std::optional<std::vector<terminal::RateRow>> copy_rates_from_pos(const std::string& symbol,
                                                                     int timeframe, int start,
                                                                     int count) override;
  std::optional<std::vector<terminal::Position>> positions_get(
      const terminal::PositionFilter& filter) override;
  std::optional<std::vector<terminal::Deal>> history_deals_get(platform::UtcTime from,
                                                               platform::UtcTime to) override;
  std::optional<std::vector<terminal::Deal>> history_deals_get_for_position(
      std::uint64_t position) override;
  bool supports_history_orders() const override;
  std::optional<std::vector<terminal::HistoryOrder>> history_orders_get(
      std::uint64_t position) override;
  bool supports_order_calc_profit() const override;
  std::optional<double> order_calc_profit(int order_type, const std::string& symbol, double volume,
                                          double price_open, double price_close) override;
  std::optional<terminal::CheckResult> order_check(const terminal::TradeRequest& request) override;
  std::optional<terminal::SendResult> order_send(const terminal::TradeRequest& request) override;
  std::optional<terminal::LinkState> link_state() override;

 private:
  // Counts the call and applies the scripted fault: true when the call must answer absent;
  // throws for a failure.
  bool enter(FakeOperation operation);
  std::optional<terminal::SendResult> execute(const terminal::TradeRequest& request);
  std::optional<terminal::SendResult> execute_deal(const terminal::TradeRequest& request);
  std::optional<terminal::SendResult> execute_stops(const terminal::TradeRequest& request);
  void close_volume(terminal::Position& position, double volume, const terminal::TradeRequest& request,
                    std::uint64_t order_ticket, std::uint64_t deal_ticket);
  std::int64_t now_milliseconds() const;

  mutable std::recursive_mutex mutex_;
  std::shared_ptr<platform::Clock> clock_;
  bool initialize_result_ = true;
  bool session_open_ = true;
  bool attached_ = false;
  terminal::TerminalError last_error_;
  std::optional<terminal::LinkState> link_state_;
  std::optional<terminal::AccountInfo> account_;
  std::optional<terminal::TerminalInfo> terminal_;
  std::vector<terminal::SymbolEntry> symbols_;
  std::map<std::string, terminal::SymbolInfo> symbol_infos_;
  std::map<std::string, terminal::Tick> ticks_;
  std::map<std::pair<std::string, int>, std::vector<terminal::RateRow>> rates_;
  std::vector<terminal::Position> positions_;
  std::vector<terminal::Deal> deals_;
  std::vector<terminal::HistoryOrder> orders_;
  bool supports_history_orders_ = true;
  bool supports_order_calc_profit_ = true;
  std::function<std::optional<double>(int, const std::string&, double, double, double)> calc_profit_;
  std::map<FakeOperation, FakeFault> permanent_faults_;
  std::map<FakeOperation, std::deque<FakeFault>> next_faults_;
  std::deque<std::optional<terminal::CheckResult>> queued_checks_;
  std::deque<std::optional<terminal::SendResult>> queued_sends_;
  struct ScriptedPositions {
    bool from_books = false;
    std::optional<std::vector<terminal::Position>> list;  // when not from the books
  };
  std::deque<ScriptedPositions> queued_positions_;
  SendEffects send_effects_ = SendEffects::applied;
  std::function<std::optional<terminal::SendResult>(const terminal::TradeRequest&)> send_handler_;
  std::map<FakeOperation, int> calls_;
  std::vector<terminal::TradeRequest> checked_;
  std::vector<terminal::TradeRequest> sent_;
  std::vector<RatesQuery> rates_queries_;
  std::vector<DealRangeQuery> deal_range_queries_;
  std::vector<std::string> selected_;
  std::vector<terminal::InitializeRequest> initialize_requests_;
  std::uint64_t next_ticket_ = 100000;
};

}  // namespace kelvoran_trading::testing
