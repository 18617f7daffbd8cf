/*
 * Puts a cutting proxy and a remote link between the program and the simulated broker, then
 * compares what was asked, served and booked. A call enters the wrapper, goes over the remote
 * terminal to the proxy and server, and has the link's state settled before its answer is
 * returned. The rig outlasts each program's wrapper, so request counts, lost openings and
 * reconnection figures build up over restarts. The server and proxy exist only once the first
 * terminal has been asked for, and the closing check reads the proxy's records against the
 * broker's deals.
 */
#include "soak/soak_link.hpp"

#include <algorithm>
#include <chrono>
#include <set>
#include <utility>

#include <nlohmann/json.hpp>

#include "terminal/remote/link_protocol.hpp"
#include "terminal/remote/link_records.hpp"
#include "terminal/remote/remote_terminal.hpp"
#include "terminal/simulator/simulated_terminal.hpp"

namespace kelvoran_trading::soak {

namespace {

using terminal::remote::RemoteTerminal;

// Socket deadlines are real time: short, so that a stalled call costs little.
constexpr std::chrono::milliseconds LINK_CALL_TIMEOUT{40};
constexpr std::chrono::milliseconds LINK_CONNECT_TIMEOUT{40};
// Twice the call time-out, so a reply held back this long comes after the caller's 40 ms deadline.
constexpr std::chrono::milliseconds LINK_REPLY_DELAY{80};
// Share of the requests cut, per unit of the stream's fault intensity. Orders are the requests
// whose cuts matter most, and they are a few in a thousand, mostly sent in calm spells (the bursts
// keep the program from trading): they are cut fifty times as often, and in calm spells too.
constexpr double LINK_CUT_SHARE = 0.01;
constexpr double ORDER_CUT_WEIGHT = 50.0;
constexpr double CALM_ORDER_CUT_SHARE = 0.05;
// An outage of exactly 30 s still counts as short, because the comparison in `reconnected` is
// strict.
constexpr double LONG_OUTAGE_SECONDS = 30.0;
constexpr double SHORT_BUDGET_SECONDS = 2.0;
constexpr double LONG_BUDGET_SECONDS = 6.0;

// The program's side of the link: a `RemoteTerminal` whose reconnection attempts are settled
// after each call (see soak_link.hpp).
class SettledLink final : public terminal::Terminal {
 public:
  // Keeps a plain reference to the rig, which must therefore outlive every terminal it hands out;
  // the remote terminal is owned here.
  SettledLink(LinkRig& rig, std::unique_ptr<RemoteTerminal> remote) : rig_(rig), remote_(std::move(remote)) {}

  bool initialize(const terminal::InitializeRequest& request) override {
    return settled(remote_->initialize(request));
  }
  void shutdown() override {
    remote_->shutdown();
    rig_.set_attached(false);
    // Forgets a loss still open, so that the time the program stays down is not measured as a slow
    // reconnection when the next one succeeds.
    lost_at_.reset();
  }
  // Passed straight through, like `link_state` and the `supports_` queries: reading it waits for
  // no attempt and leaves the rig's state alone.
  terminal::TerminalError last_error() override { return remote_->last_error(); }
  std::optional<terminal::AccountInfo> account_info() override { return called(remote_->account_info()); }
  std::optional<terminal::TerminalInfo> terminal_info() override { return called(remote_->terminal_info()); }
  std::optional<std::vector<terminal::SymbolEntry>> symbols_get() override {
    return called(remote_->symbols_get());
  }
  bool symbol_select(const std::string& name, terminal::SymbolVisibility visibility) override {
    return settled(remote_->symbol_select(name, visibility));
  }
  std::optional<terminal::SymbolInfo> symbol_info(const std::string& name) override {
    return called(remote_->symbol_info(name));
  }
  std::optional<terminal::Tick> symbol_info_tick(const std::string& name) override {
    return called(remote_->symbol_info_tick(name));
  }
  std::optional<std::vector<terminal::RateRow>> copy_rates_from_pos(const std::string& symbol, int timeframe,
                                                                    int start, int count) override {
    return called(remote_->copy_rates_from_pos(symbol, timeframe, start, count));
  }
  std::optional<std::vector<terminal::Position>> positions_get(
      const terminal::PositionFilter& filter) override {
    return called(remote_->positions_get(filter));
  }
  std::optional<std::vector<terminal::Deal>> history_deals_get(platform::UtcTime from,
                                                               platform::UtcTime to) override {
    return called(remote_->history_deals_get(from, to));
  }
  std::optional<std::vector<terminal::Deal>> history_deals_get_for_position(std::uint64_t position) override {
    return called(remote_->history_deals_get_for_position(position));
  }
  bool supports_history_orders() const override { return remote_->supports_history_orders(); }
  std::optional<std::vector<terminal::HistoryOrder>> history_orders_get(std::uint64_t position) override {
    return called(remote_->history_orders_get(position));
  }
  bool supports_order_calc_profit() const override { return remote_->supports_order_calc_profit(); }
  std::optional<double> order_calc_profit(int order_type, const std::string& symbol, double volume,
                                          double price_open, double price_close) override {
    return called(remote_->order_calc_profit(order_type, symbol, volume, price_open, price_close));
  }
  std::optional<terminal::CheckResult> order_check(const terminal::TradeRequest& request) override {
    return called(remote_->order_check(request));
  }
  std::optional<terminal::SendResult> order_send(const terminal::TradeRequest& request) override;
  std::optional<terminal::LinkState> link_state() override { return remote_->link_state(); }

 private:
  // The remote call has already run on entry, since its result is the argument; settling therefore
  // works on the state that call left, and the answer goes back unchanged.
  template <typename Answer>
  Answer called(Answer answer) {
    settle();
    return answer;
  }
  bool settled(bool answer) {
    settle();
    return answer;
  }
  // Waits for the attempt the call may have started and takes its outcome.
  void settle();

  LinkRig& rig_;
  std::unique_ptr<RemoteTerminal> remote_;
  // Monotonic clock seconds at which a settle first saw the link reconnecting; empty while
  // attached and after a shutdown.
  std::optional<double> lost_at_;
  // Count of reconnections already taken from the remote terminal; a higher count in its state
  // means a new one to measure.
  std::uint64_t reconnections_seen_ = 0;
};

// The wait comes before the state is read, otherwise the outcome of an attempt still running would
// be picked up one call late, after the clock may have moved.
void SettledLink::settle() {
  remote_->wait_for_reconnection_attempt();
  const auto state = remote_->link_state();
  // Without a state there is nothing to learn: the attached flag and the cut rates keep their last
  // values.
  if (!state) return;
  if (state->reconnections < reconnections_seen_) reconnections_seen_ = 0;  // a new initialize
  if (state->reconnections > reconnections_seen_) {
    reconnections_seen_ = state->reconnections;
    // A link that dropped and came back within one call was never seen as lost, so it has no
    // starting time and adds no figure.
    if (lost_at_) rig_.reconnected(*lost_at_, rig_.now());
    lost_at_.reset();
  }
  const bool attached = state->condition == terminal::LinkCondition::attached;
  // Only the first sighting is kept, so several failed attempts in a row are all measured from the
  // same loss.
  if (state->condition == terminal::LinkCondition::reconnecting && !lost_at_) lost_at_ = rig_.now();
  if (attached) lost_at_.reset();
  rig_.set_attached(attached);
  // Refreshes the cut rates after the call, ready for the next request the proxy sees.
  rig_.before_call();
}

// Counts the request before sending it and notes how often the proxy had already served the same
// text. After a lost reply, a higher served count proves that this attempt reached the server, and
// the observer then gets the answer the program never saw.
std::optional<terminal::SendResult> SettledLink::order_send(const terminal::TradeRequest& request) {
  rig_.before_call();
  // The serialized text is the key shared by the rig's and the proxy's books; two identical
  // requests fall under one key, which is why counts are compared rather than mere presence.
  const std::string text = nlohmann::json(request).dump();
  rig_.asked(text);
  const std::uint64_t served = rig_.proxy().times_served(text);
  auto result = remote_->order_send(request);
  if (!result && remote_->last_error().code == terminal::REQUEST_REPLY_LOST) {
    // An opening is a deal that names no position; a close or a stop change only adds to the count
    // of lost replies.
    rig_.reply_lost(text, request.action == terminal::TRADE_ACTION_DEAL && !request.position);
    if (rig_.proxy().times_served(text) > served && rig_.observer()) {
      if (const auto answer = rig_.proxy().answer_to(text)) rig_.observer()->after_send(request, answer);
    }
  }
  // Left until the error code and the proxy's answer have been read, so that those checks are made
  // before the reconnection's outcome is taken.
  settle();
  return result;
}

}  // namespace

// Sorts its own copy and truncates the index. With 5 values, 0.5 picks index 2, 0.99 picks index 3
// (3.96 cut down) and 1.0 the largest. `share` must lie between 0 and 1.
double reconnection_percentile(std::vector<double> values, double share) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(share * static_cast<double>(values.size() - 1))];
}

LinkRig::LinkRig(std::uint64_t seed, std::filesystem::path folder,
                 std::shared_ptr<platform::ManualClock> clock, std::shared_ptr<testing::FaultStream> stream,
                 platform::UtcTime cuts_until)
    : seed_(seed),
      cuts_until_(cuts_until),
      token_file_(std::move(folder) / "mt5-link.token"),
      clock_(std::move(clock)),
      stream_(std::move(stream)),
      token_(terminal::remote::new_link_token()) {
  // The client reads the token from this file while the server gets it through its options, so it
  // has to be written before the first terminal is made.
  terminal::remote::write_link_token(token_, token_file_);
}

// Members are destroyed in reverse order of declaration: the proxy goes before the two rates its
// callback reads and before the server it stands in front of.
LinkRig::~LinkRig() = default;

std::shared_ptr<terminal::Terminal> LinkRig::program_terminal(
    const std::shared_ptr<terminal::simulator::SimulatedBroker>& broker) {
  // Done once: later programs reuse the same server and proxy, and the `broker` they pass is not
  // looked at.
  if (!server_) {
    terminal::remote::TerminalServerOptions options;
    options.token = token_;
    server_.emplace([broker] { return std::make_shared<terminal::simulator::SimulatedTerminal>(broker); },
                    options);
    // Started before the proxy is built, because the proxy's options take the port from it.
    server_->start();
    proxy_ = std::make_unique<testing::CuttingProxy>(
        testing::CuttingProxyOptions{.server_port = server_->port(),
                                     .seed = seed_ ^ 0x11C0FFEEULL,
                                     .clock = clock_,
                                     .rate =
                                         [this](const std::string& operation) {
                                           const double rate = rate_.load();
                                           if (operation != "order_send") return rate;
                                           // At intensity 0.5 the general rate is 0.005 and the
                                           // order rate 0.25; at intensity 0 orders keep the calm
                                           // rate of 0.05 until `cuts_until`.
                                           return std::max(rate * ORDER_CUT_WEIGHT, calm_order_rate_.load());
                                         },
                                     .reply_delay = LINK_REPLY_DELAY});
  }
  // A new program counts as detached until one of its calls settles on an attached link.
  attached_ = false;
  return std::make_shared<SettledLink>(
      *this, std::make_unique<RemoteTerminal>(
                 terminal::remote::RemoteTerminalOptions{.call_timeout = LINK_CALL_TIMEOUT,
                                                         .connect_timeout = LINK_CONNECT_TIMEOUT,
                                                         .token_file = token_file_,
                                                         .clock = clock_}));
}

std::string LinkRig::path() const { return proxy_ ? proxy_->path() : std::string(); }

// The attached flag dates from the last settled call, so the proxy is also asked whether an outage
// is running now.
bool LinkRig::link_up() const { return attached_ && proxy_ && !proxy_->out(); }

void LinkRig::before_call() {
  rate_ = stream_->intensity() * LINK_CUT_SHARE;
  // Only the calm share ends at `cuts_until`; the rate above keeps following the stream.
  calm_order_rate_ = clock_->utc_now() < cuts_until_ ? CALM_ORDER_CUT_SHARE : 0.0;
}

void LinkRig::reply_lost(const std::string& request, bool opening) {
  ++replies_lost_;
  // Stores how often this text had been asked when the reply was lost. If 1 is stored and the
  // final count is 2, `check_end` reports an opening made again.
  if (opening) lost_openings_[request] = asked_[request];
}

// The schedule is stamped in UTC while `since` is monotonic, so the start is found by going back
// from the present by the elapsed time.
double LinkRig::slow_seconds_since(double since) const {
  const platform::UtcTime from =
      clock_->utc_now() - std::chrono::duration_cast<platform::UtcTime::duration>(
                              std::chrono::duration<double>(clock_->monotonic() - since));
  double slow = 0.0;
  const auto& schedule = stream_->schedule();
  // Walks from the newest fault and stops at the first one not after the start, which relies on
  // the schedule being in time order.
  for (auto fault = schedule.rbegin(); fault != schedule.rend() && fault->at > from; ++fault) {
    if (fault->kind != testing::FaultKind::slow) continue;
    const double before = std::chrono::duration<double>(fault->at - from).count();
    // Clips a delay to the part inside the window, taking the stamp as its end: 5 s stamped 2 s
    // after the start count as 2 s.
    slow += std::min(fault->seconds, before);
  }
  return slow;
}

void LinkRig::reconnected(double lost_at, double back_at) {
  double answers_again = lost_at;
  // Takes the latest end among outages already over; if there is none after the loss, as with a
  // plain cut, the time runs from the loss itself.
  for (const testing::ServerOutage& outage : proxy_->outages())
    if (outage.started <= back_at && outage.ends <= back_at)
      answers_again = std::max(answers_again, outage.ends);
  // The clock that slow calls of the faulty terminal moved is the terminal's delay, not the link's.
  const double seconds = back_at - answers_again - slow_seconds_since(answers_again);
  // Lost at 100, server back at 140, attached at 143 with 1 s of slow calls since: the outage
  // lasted 40 s, so it is long, and the 2 s measured fit its 6 s budget.
  const bool long_outage = answers_again - lost_at > LONG_OUTAGE_SECONDS;
  (long_outage ? figures_.long_outages : figures_.short_outages).push_back(seconds);
  const double budget = long_outage ? LONG_BUDGET_SECONDS : SHORT_BUDGET_SECONDS;
  if (seconds > budget)
    violations_.push_back(
        "reconnexion " + std::to_string(seconds) + " s apres le retour du serveur (panne de " +
        std::to_string(answers_again - lost_at) + " s, budget " + std::to_string(budget) + " s)");
}

std::vector<std::string> LinkRig::check_end(terminal::simulator::SimulatedBroker& broker,
                                            const terminal::simulator::AccountKey& account,
                                            platform::UtcTime since) {
  std::vector<std::string> found = violations_;
  // No proxy means no program ever asked for a terminal, so there is nothing to compare.
  if (!proxy_) return found;
  for (const auto& [request, served] : proxy_->sends_served()) {
    // Fewer served than asked is normal, since a cut can stop a request on its way; a text never
    // asked counts as 0, so serving it even once is reported.
    if (served > asked_[request])
      found.push_back("order_send recu " + std::to_string(served) + " fois par le serveur pour " +
                      std::to_string(asked_[request]) + " envoi(s): " + request);
  }
  for (const auto& [request, asked_when_lost] : lost_openings_) {
    if (asked_[request] > asked_when_lost)
      found.push_back("ordre renvoye apres une reponse perdue: " + request);
  }
  const auto deals = broker.deals(account, since, clock_->utc_now());
  std::map<std::uint64_t, int> entries, exits;
  // A failed history read is taken as no deals, so every accepted order is then reported as
  // missing instead of passing unnoticed.
  for (const terminal::Deal& deal : deals ? *deals : std::vector<terminal::Deal>{}) {
    // A deal without an entry kind counts as an entry, and any kind other than an entry in counts
    // as an exit.
    const int entry = deal.entry.value_or(terminal::DEAL_ENTRY_IN);
    (entry == terminal::DEAL_ENTRY_IN ? entries : exits)[deal.order.value_or(0)]++;
  }
  std::set<std::uint64_t> seen;
  for (const testing::AcceptedOrder& order : proxy_->accepted_orders()) {
    if (!seen.insert(order.order).second)
      found.push_back("ordre #" + std::to_string(order.order) + " accepte deux fois");
    const int count = (order.closing ? exits : entries)[order.order];
    // 0 means an accepted order missing from the books, 2 or more an order booked several times.
    if (count != 1)
      found.push_back("ordre accepte #" + std::to_string(order.order) + " trouve dans " +
                      std::to_string(count) + " transaction(s): " + order.request);
  }
  return found;
}

LinkFigures LinkRig::figures() const {
  // Starts from the reconnection times gathered so far; the other figures are read from the proxy
  // and the rig at the moment of the call.
  LinkFigures figures = figures_;
  if (!proxy_) return figures;
  figures.cuts = proxy_->cuts();
  figures.requests = proxy_->requests();
  for (const auto& [request, served] : proxy_->sends_served()) figures.sends_served += served;
  figures.accepted = proxy_->accepted_orders().size();
  figures.replies_lost = replies_lost_;
  return figures;
}

}  // namespace kelvoran_trading::soak
