// Opening a session of the terminal link, the one way both `RemoteTerminal::initialize` and each
// reconnection attempt do it: connect, `hello` with the token read from its file at that moment
// (never from the configuration), the terminal's constants checked against ours, the terminal's
// own initialize with the request given, and the account the terminal is then on.
//
// The request holds the account's password: it crosses the link and is never logged or quoted.
// `open_link` blocks for at most the connect time-out plus the exchanges' time-outs (the
// initialize gets its own `timeout_ms` on top); another thread may end it early through a
// `LinkInterrupt`, except while the connection itself is being made.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "terminal/remote/link_channel.hpp"
#include "terminal/terminal.hpp"

namespace kelvoran_trading::terminal::remote {

struct LinkSupports {
  bool history_orders = false;
  bool order_calc_profit = false;
};

// Which account a terminal is on, as far as it said.
struct AccountIdentity {
  std::optional<std::int64_t> login;
  std::optional<std::string> server;
};

// True when `found` has every part `expected` knows, with the same value.
bool same_account(const AccountIdentity& expected, const AccountIdentity& found);
// "login 4242 sur Kelvoran-Demo" ("?" for a part not known).
std::string describe_account(const AccountIdentity& account);

struct OpeningPlan {
  InitializeRequest request;
  std::filesystem::path token_file;  // empty: link_token_path()
  std::chrono::milliseconds connect_timeout{5000};
  std::chrono::milliseconds call_timeout{10000};
};

struct OpenedLink {
  std::optional<LinkChannel> channel;  // set when the session is open
  LinkSupports supports;
  std::optional<AccountIdentity> account;  // absent when the terminal did not say
  TerminalError error;                     // why not, when there is no channel
};

// Lets another thread end an opening in progress. Thread-safe.
class LinkInterrupt {
 public:
  // Ends the opening's exchange in progress, and every later one, until `reset`.
  void interrupt();
  void reset();
  // For `open_link`: the channel it is using (false when already interrupted), then none.
  bool enter(LinkChannel* channel);
  void leave();

 private:
  std::mutex mutex_;
  LinkChannel* active_ = nullptr;
  bool interrupted_ = false;
};

OpenedLink open_link(const OpeningPlan& plan, LinkInterrupt* interrupt = nullptr);

}  // namespace kelvoran_trading::terminal::remote
