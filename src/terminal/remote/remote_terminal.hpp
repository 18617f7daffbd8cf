// A MetaTrader 5 terminal reached through the terminal link ("mt5-link://HOST:PORT"): the Python
// link beside a real terminal (tools/mt5-link), or `kelvoran terminal-server`. Every operation is one
// request and one reply (tools/mt5-link/PROTOCOL.md).
//
// - `initialize` (re)opens the link: a new connection, the `hello` with the token read from the
//   token file (never from the configuration), a check of the terminal's constants against ours,
//   then the terminal's own initialize. The optional operations are those the hello announces.
// - Every call waits at most `call_timeout` for its reply (initialize: its own time-out on top).
// - A link that breaks, or a reply that does not come in time, closes the connection: that call and
//   every later one answer absent, with a `last_error` "lien MT5 perdu: ..." (code LINK_LOST),
//   until the next `initialize`. Nothing is ever sent twice: an `order_send` whose reply is lost is
//   not repeated, and its error says the order may have been executed (the gateway then looks for
//   the position, as for any lost reply). No value is ever made up for a missing one.
// - A reply that does not have the expected shape answers absent, and the link goes on.
//
// Thread-safe (one mutex around each exchange), although the gateway calls it from one thread at a
// time. The password passed to `initialize` and the token cross the link and are never logged.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "terminal/remote/line_connection.hpp"
#include "terminal/terminal.hpp"

namespace kelvoran_trading::terminal::remote {

struct RemoteTerminalOptions {
  std::chrono::milliseconds call_timeout{10000};
  std::chrono::milliseconds connect_timeout{5000};
  // Empty: link_token_path(), looked up at each initialize.
  std::filesystem::path token_file;
};

class RemoteTerminal final : public Terminal {
 public:
  explicit RemoteTerminal(RemoteTerminalOptions options = {});

  bool initialize(const InitializeRequest& request) override;
  void shutdown() override;
  TerminalError last_error() override;
  std::optional<AccountInfo> account_info() override;
  std::optional<TerminalInfo> terminal_info() override;
  std::optional<std::vector<SymbolEntry>> symbols_get() override;
  bool symbol_select(const std::string& name, SymbolVisibility visibility) override;
  std::optional<SymbolInfo> symbol_info(const std::string& name) override;
  std::optional<Tick> symbol_info_tick(const std::string& name) override;
  std::optional<std::vector<RateRow>> copy_rates_from_pos(const std::string& symbol, int timeframe, int start,
                                                          int count) override;
  std::optional<std::vector<Position>> positions_get(const PositionFilter& filter) override;
  std::optional<std::vector<Deal>> history_deals_get(platform::UtcTime from, platform::UtcTime to) override;
  std::optional<std::vector<Deal>> history_deals_get_for_position(std::uint64_t position) override;
  bool supports_history_orders() const override;
  std::optional<std::vector<HistoryOrder>> history_orders_get(std::uint64_t position) override;
  bool supports_order_calc_profit() const override;
  std::optional<double> order_calc_profit(int order_type, const std::string& symbol, double volume,
                                          double price_open, double price_close) override;
  std::optional<CheckResult> order_check(const TradeRequest& request) override;
  std::optional<SendResult> order_send(const TradeRequest& request) override;

 private:
  // Reads a whole reply line with the request's id, true when it took the result from it.
  using QuickReader = std::function<bool(std::string_view line, std::int64_t id)>;
  // The reply's result, or absent with `last_error_` set. Expects `mutex_` held. A line that
  // `quick_reader` takes gives the result null: the reader holds the answer.
  std::optional<nlohmann::json> exchange_locked(std::string_view operation, const nlohmann::json& arguments,
                                                std::chrono::milliseconds timeout,
                                                const QuickReader& quick_reader = {});
  // One operation whose result is read as `Answer`.
  template <typename Answer>
  std::optional<Answer> fetch(std::string_view operation, const nlohmann::json& arguments);
  // The result read as `Answer`, or absent with `last_error_` set. Expects `mutex_` held.
  template <typename Answer>
  std::optional<Answer> read_answer(std::string_view operation, const nlohmann::json& result);
  bool accepted(std::string_view operation, const nlohmann::json& arguments,
                std::chrono::milliseconds extra_wait = {});
  // Connects and says hello; false with `last_error_` set. Expects `mutex_` held.
  bool open_locked(std::string_view path);
  bool check_hello_locked(const nlohmann::json& hello);
  void lose_locked(std::string_view operation, const std::string& reason);

  RemoteTerminalOptions options_;
  mutable std::mutex mutex_;
  std::optional<LineConnection> link_;
  std::string lost_reason_;  // why the link is closed; empty before the first initialize
  std::int64_t next_id_ = 1;
  TerminalError last_error_{RES_S_OK, "Success"};
  bool supports_history_orders_ = false;
  bool supports_order_calc_profit_ = false;
};

}  // namespace kelvoran_trading::terminal::remote
