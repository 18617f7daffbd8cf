// A proxy that cuts the terminal link, in process, between a `RemoteTerminal` and a terminal
// server: it listens on 127.0.0.1 and passes each request line to the server and each reply back,
// except on the requests its seeded schedule picks. A pick depends on (seed, request index) only;
// `rate` says which share of requests get one (0: none). The cuts:
//   - before_request: the connection closes, the request never reaches the server;
//   - after_request: the server carries the request out, the connection closes without its reply;
//   - mid_reply: the server answers, half the reply's bytes go out, then the connection closes;
//   - delayed_reply: the reply is held back past the client's call time-out (real time, until the
//     client gives up or `reply_delay` passes), then the connection closes;
//   - half_open: nothing more is passed either way, but the socket stays open.
// `rate` is asked for each request's operation, so that a caller may cut some more often.
// Each cut opens an outage of the server, of a length drawn in clock time (none, short, or over
// 30 s): until it ends, a new connection is closed at once, or, after a half-open cut, accepted and
// left unanswered. The `initialize` request never gets a cut that stalls (its wait is the login's).
//
// The proxy records what the server saw and said: how many times each `order_send` request (its
// arguments' JSON text) reached it, and each order it accepted, from its replies, lost or not.
//
// One thread accepts; each connection has a thread of its own. Thread-safe; the destructor closes
// every connection and joins every thread.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.hpp"
#include "terminal/remote/line_connection.hpp"
#include "terminal/terminal.hpp"

namespace kelvoran_trading::testing {

enum class LinkCut { before_request, after_request, mid_reply, delayed_reply, half_open };
inline constexpr std::array<LinkCut, 5> ALL_LINK_CUTS = {LinkCut::before_request, LinkCut::after_request,
                                                         LinkCut::mid_reply, LinkCut::delayed_reply,
                                                         LinkCut::half_open};
const char* link_cut_name(LinkCut cut);

struct CuttingProxyOptions {
  std::uint16_t server_port = 0;
  std::uint64_t seed = 1;
  std::shared_ptr<platform::Clock> clock;                    // outages are timed on its monotonic seconds
  std::function<double(const std::string& operation)> rate;  // share of requests cut
  std::chrono::milliseconds reply_delay{100};
  // The kinds drawn from (a test takes one at a time).
  std::vector<LinkCut> kinds{ALL_LINK_CUTS.begin(), ALL_LINK_CUTS.end()};
};

// An order the server accepted (retcode 10009), as its reply said.
struct AcceptedOrder {
  std::uint64_t order = 0;
  std::uint64_t deal = 0;
  bool closing = false;  // the request named a position
  std::string request;   // the request's JSON text
};

struct ServerOutage {
  LinkCut cut = LinkCut::before_request;
  double started = 0.0;  // clock monotonic seconds
  double ends = 0.0;
};

class CuttingProxy {
 public:
  explicit CuttingProxy(CuttingProxyOptions options);
  ~CuttingProxy();
  CuttingProxy(const CuttingProxy&) = delete;
  CuttingProxy& operator=(const CuttingProxy&) = delete;

  std::string path() const { return "mt5-link://127.0.0.1:" + std::to_string(listener_.port()); }

  // What has passed, copied under the lock.
  std::map<std::string, std::uint64_t> sends_served() const;
  std::uint64_t times_served(const std::string& request) const;
  std::vector<AcceptedOrder> accepted_orders() const;
  std::vector<ServerOutage> outages() const;
  std::map<LinkCut, std::uint64_t> cuts() const;
  std::uint64_t requests() const;
  // The server's last answer to the `order_send` of `request` (its JSON text), if it gave one.
  std::optional<terminal::SendResult> answer_to(const std::string& request) const;
  // True while an outage lasts.
  bool out() const;

 private:
  struct Pipe;
  void accept_loop();
  void serve(Pipe& pipe);
  // Passes one request line; false when the connection is to end.
  bool pass(Pipe& pipe, const std::string& line);
  std::optional<LinkCut> draw(const std::string& operation);
  void record_reply(const std::string& sent, const std::string& reply);
  // The cut of the outage in progress, if one is.
  std::optional<LinkCut> outage_now() const;
  void hold_until_outage_ends();

  CuttingProxyOptions options_;
  terminal::remote::LoopbackListener listener_;
  mutable std::mutex mutex_;
  std::uint64_t next_request_ = 0;
  std::map<LinkCut, std::uint64_t> cuts_;
  std::vector<ServerOutage> outages_;
  std::map<std::string, std::uint64_t> sends_served_;
  std::map<std::string, terminal::SendResult> answers_;
  std::vector<AcceptedOrder> accepted_;
  std::list<std::unique_ptr<Pipe>> pipes_;
  std::atomic<bool> stopping_ = false;
  std::thread acceptor_;
};

}  // namespace kelvoran_trading::testing
