// The link mode of the fault soak: the program reaches the simulator through the terminal link,
// `RemoteTerminal` -> a cutting proxy (support/cutting_proxy.hpp) -> `TerminalServer` -> the
// simulator, with the faulty terminal's faults on top. The proxy cuts during the fault bursts, at
// a share of the requests that follows the stream's intensity, and orders far more often, in calm
// spells too, until `cuts_until` (the calm ending, for the recovery check).
//
// Each program gets a new `RemoteTerminal` (short time-outs: real-time socket deadlines of tens of
// milliseconds) wrapped so that, after every call, the reconnection attempt it may have started is
// waited for and taken: attempts are then decided by the manual clock alone. A lost `order_send`
// reply is handed to the soak's observer with the answer the server gave, so that the entry checks
// see every order that reached the books.
//
// The link's own invariants, beside the soak's:
//   - no order sent twice: no `order_send` request reaches the server more often than the program
//     made it, and an opening whose reply was lost is never made again;
//   - every order the server accepted is in the books as exactly one deal (an opening's entry, a
//     close's exit), and no accepted order number comes twice;
//   - the program is back on the link within 2 s of clock time after the server answers again
//     following an outage of at most 30 s, within 6 s after a longer one (the clock moved by slow
//     calls of the faulty terminal meanwhile not counted).
//
// Owned by one sequence; its server and proxy threads end with it.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/manual_clock.hpp"
#include "support/cutting_proxy.hpp"
#include "support/faulty_terminal.hpp"
#include "terminal/remote/terminal_server.hpp"
#include "terminal/simulator/simulated_broker.hpp"

namespace kelvoran_trading::soak {

struct LinkFigures {
  std::map<testing::LinkCut, std::uint64_t> cuts;
  std::uint64_t requests = 0;
  std::uint64_t sends_served = 0;  // order_send requests that reached the server
  std::uint64_t accepted = 0;
  std::uint64_t replies_lost = 0;  // order_send calls answered REQUEST_REPLY_LOST
  // Clock seconds from the server answering again to the program attached again.
  std::vector<double> short_outages;
  std::vector<double> long_outages;
};

// The value below which `share` of `values` lie (0 when there are none).
double reconnection_percentile(std::vector<double> values, double share);

class LinkRig {
 public:
  LinkRig(std::uint64_t seed, std::filesystem::path folder, std::shared_ptr<platform::ManualClock> clock,
          std::shared_ptr<testing::FaultStream> stream, platform::UtcTime cuts_until);
  ~LinkRig();
  LinkRig(const LinkRig&) = delete;
  LinkRig& operator=(const LinkRig&) = delete;

  // A new program's terminal; the first call starts the server on `broker` and the proxy.
  std::shared_ptr<terminal::Terminal> program_terminal(
      const std::shared_ptr<terminal::simulator::SimulatedBroker>& broker);
  std::string path() const;
  // True when no outage lasts and the newest program's link is attached.
  bool link_up() const;
  // The link's invariants against the books, at the end of a sequence.
  std::vector<std::string> check_end(terminal::simulator::SimulatedBroker& broker,
                                     const terminal::simulator::AccountKey& account, platform::UtcTime since);
  LinkFigures figures() const;

  // For the program's terminals (soak_link.cpp): `before_call` reads the intensity for the next cut.
  void before_call();
  void asked(const std::string& request) { ++asked_[request]; }
  void reply_lost(const std::string& request, bool opening);
  void reconnected(double lost_at, double back_at);
  void set_attached(bool attached) { attached_ = attached; }
  testing::CuttingProxy& proxy() { return *proxy_; }
  testing::FaultObserver* observer() const { return stream_->observer(); }
  double now() const { return clock_->monotonic(); }

 private:
  // Clock seconds that slow calls of the faulty terminal moved since `since` (monotonic).
  double slow_seconds_since(double since) const;

  std::uint64_t seed_;
  platform::UtcTime cuts_until_;
  std::filesystem::path token_file_;
  std::shared_ptr<platform::ManualClock> clock_;
  std::shared_ptr<testing::FaultStream> stream_;
  std::string token_;
  std::optional<terminal::remote::TerminalServer> server_;
  std::atomic<double> rate_ = 0.0;
  std::atomic<double> calm_order_rate_ = 0.0;
  std::unique_ptr<testing::CuttingProxy> proxy_;
  std::map<std::string, std::uint64_t> asked_;
  std::map<std::string, std::uint64_t> lost_openings_;  // request text -> times asked when lost
  std::uint64_t replies_lost_ = 0;
  bool attached_ = false;
  LinkFigures figures_;
  std::vector<std::string> violations_;
};

}  // namespace kelvoran_trading::soak
