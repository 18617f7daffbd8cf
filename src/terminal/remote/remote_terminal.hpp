// A MetaTrader 5 terminal reached through the terminal link ("mt5-link://HOST:PORT"): the Python
// link beside a real terminal (tools/mt5-link), or `kelvoran terminal-server`. Every operation is one
// request and one reply (tools/mt5-link/PROTOCOL.md).
//
// - `initialize` opens the link (link_opening.hpp: connect, hello with the token file's token,
//   constants, the terminal's initialize, the account it is on) and keeps the request in memory
//   for reconnections. Its time-outs are the caller's: it is the user's own connect.
// - Every call waits at most `call_timeout` for its reply. A link that breaks, or a reply that does
//   not come in time, closes the connection: that call answers absent with a `last_error`
//   "reponse MT5 perdue: ..." (code REQUEST_REPLY_LOST, terminal.hpp) once its request was written,
//   since the terminal may have carried it out, else "lien MT5 perdu: ..." (LINK_LOST). Nothing is
//   ever sent twice: an `order_send` whose reply is lost is not repeated (the gateway looks for the
//   position). No value is ever made up for a missing one.
// - After a loss the terminal reconnects by itself: attempts (link_reconnection.hpp) open the kept
//   session again, a second after the loss, then at most once a second for the first 30 s of the
//   outage and every 5 s after. They run on a thread of their own, started by the calls that find
//   them due, so a call never waits through a connect or login time-out: until an attempt has
//   succeeded, every call answers absent at once (LINK_LOST, with the attempt count and the last
//   attempt's error). A terminal back on another account (login or server) is not used: the link
//   stays detached (LINK_OTHER_ACCOUNT) until the next `initialize`.
// - `link_state` tells which of these holds, with a count of reconnections, so that the gateway can
//   read again what an outage may have changed. Pacing reads the clock of the options; nothing here
//   waits on it.
// - A reply that does not have the expected shape answers absent, and the link goes on.
//
// Thread-safe: one mutex around each exchange and around the state (the gateway calls it from one
// thread at a time). The password passed to `initialize` and the token cross the link and are never
// logged; the request is kept in memory only, until `shutdown` or the next `initialize`.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "platform/clock.hpp"
#include "terminal/remote/link_channel.hpp"
#include "terminal/remote/link_opening.hpp"
#include "terminal/remote/link_reconnection.hpp"
#include "terminal/terminal.hpp"

namespace kelvoran_trading::terminal::remote {

struct RemoteTerminalOptions {
  std::chrono::milliseconds call_timeout{10000};
  std::chrono::milliseconds connect_timeout{5000};
  // Empty: link_token_path(), looked up at each opening.
  std::filesystem::path token_file;
  // Paces the reconnection attempts; null: the system clock.
  std::shared_ptr<platform::Clock> clock;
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
  // Takes the outcome of an attempt that has ended; never starts one.
  std::optional<LinkState> link_state() override;

  // Returns once no reconnection attempt runs: for tests and benchmarks, which move the clock,
  // make a call that starts an attempt, and then want its outcome.
  void wait_for_reconnection_attempt();

 private:
  // The reply's result, or absent with `last_error_` set. Expects `mutex_` held. A line that
  // `quick_reader` takes gives the result null: the reader holds the answer.
  std::optional<nlohmann::json> exchange_locked(std::string_view operation, const nlohmann::json& arguments,
                                                std::chrono::milliseconds timeout,
                                                const LinkChannel::QuickReader& quick_reader = {});
  // One operation whose result is read as `Answer`.
  template <typename Answer>
  std::optional<Answer> fetch(std::string_view operation, const nlohmann::json& arguments);
  // The result read as `Answer`, or absent with `last_error_` set. Expects `mutex_` held.
  template <typename Answer>
  std::optional<Answer> read_answer(std::string_view operation, const nlohmann::json& result);
  bool accepted(std::string_view operation, const nlohmann::json& arguments);

  // The rest expect `mutex_` held.
  void attach_locked(OpenedLink opened);
  void lose_locked(const LinkChannel::Exchange& lost);
  // True when a link is there (after taking a successful attempt); otherwise starts an attempt if
  // one is due and sets `last_error_` to why the call cannot go through.
  bool resume_locked();
  void take_attempt_locked();
  void start_due_attempt_locked();
  TerminalError detached_error_locked() const;
  void close_locked();

  RemoteTerminalOptions options_;
  mutable std::mutex mutex_;
  std::optional<LinkChannel> link_;
  LinkCondition condition_ = LinkCondition::closed;
  std::optional<InitializeRequest> session_;  // what a reconnection opens again (holds the password)
  AccountIdentity account_;                   // the account the session is on
  TerminalError last_error_{RES_S_OK, "Success"};
  LinkSupports supports_;
  // The current outage, on the clock's monotonic seconds.
  std::string lost_reason_;
  double outage_started_ = 0.0;
  double next_attempt_ = 0.0;
  int attempts_ = 0;
  TerminalError attempt_error_;
  std::uint64_t reconnections_ = 0;
  ReconnectionAttempts reconnection_;  // last: its thread ends before the state above goes
};

}  // namespace kelvoran_trading::terminal::remote
