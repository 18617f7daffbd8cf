#include "support/cutting_proxy.hpp"

#include <poll.h>
#include <sys/socket.h>

#include <exception>
#include <utility>

#include <nlohmann/json.hpp>

#include "support/seeded_draw.hpp"
#include "terminal/remote/link_protocol.hpp"
#include "terminal/remote/link_records.hpp"

namespace kelvoran_trading::testing {

namespace {

using Json = nlohmann::json;
using terminal::remote::LineConnection;
using terminal::remote::ReadStatus;

// Upper bound on each short wait, so that loops look at stopping_ again about every 20 ms.
constexpr std::chrono::milliseconds PROXY_TURN{20};
constexpr std::chrono::milliseconds SERVER_WAIT{2000};

// How long the server stays away after a cut: often not at all, sometimes a while, sometimes more
// than the 30 s of fast reconnection attempts.
double outage_seconds(LinkCut cut, std::uint64_t bits) {
  // A delayed reply leaves the server reachable, so its outage has no length.
  if (cut == LinkCut::delayed_reply) return 0.0;
  const double draw = unit_draw(bits);
  const double spread = unit_draw(split_mix(bits));
  // A half-open cut lasts at least one second, because a zero-length outage would let
  // hold_until_outage_ends return at once. The later branches give 1 to 29 s and 31 to 90 s: with
  // a spread of 0.5, that is 15 s or 60.5 s.
  if (draw < 0.5) return cut == LinkCut::half_open ? 1.0 : 0.0;
  if (draw < 0.85) return 1.0 + 28.0 * spread;
  return 31.0 + 59.0 * spread;
}

bool stalls(LinkCut cut) { return cut == LinkCut::delayed_reply || cut == LinkCut::half_open; }

}  // namespace

const char* link_cut_name(LinkCut cut) {
  switch (cut) {
    case LinkCut::before_request:
      return "coupure avant la requete";
    case LinkCut::after_request:
      return "coupure apres la requete";
    case LinkCut::mid_reply:
      return "coupure au milieu de la reponse";
    case LinkCut::delayed_reply:
      return "reponse retardee";
    case LinkCut::half_open:
      return "connexion a demi ouverte";
  }
  return "?";
}

// One client connection with its own server connection, which stays empty until serve has
// connected. The thread keeps a reference to its Pipe, so the object must not move or be destroyed
// before that thread is joined.
struct CuttingProxy::Pipe {
  explicit Pipe(LineConnection accepted) : client(std::move(accepted)) {}
  LineConnection client;
  std::optional<LineConnection> server;
  std::thread thread;
  std::atomic<bool> finished = false;
};

CuttingProxy::CuttingProxy(CuttingProxyOptions options) : options_(std::move(options)), listener_(0) {
  // Started in the body, once every member the thread uses has been initialised.
  acceptor_ = std::thread([this] { accept_loop(); });
}

CuttingProxy::~CuttingProxy() {
  stopping_ = true;
  // The acceptor is joined first: after that nothing else changes pipes_, so the loop below can
  // walk it without a lock. Interrupting both connections then wakes a pipe thread blocked on
  // either of them before it is joined.
  acceptor_.join();
  for (auto& pipe : pipes_) {
    pipe->client.interrupt();
    if (pipe->server) pipe->server->interrupt();
    pipe->thread.join();
  }
}

void CuttingProxy::accept_loop() {
  while (!stopping_) {
    pollfd entry{listener_.descriptor(), POLLIN, 0};
    if (::poll(&entry, 1, static_cast<int>(PROXY_TURN.count())) <= 0) continue;
    auto accepted = listener_.accept_waiting();
    if (!accepted) continue;
    // Pipes that have ended are joined here; the others stay until the destructor.
    for (auto it = pipes_.begin(); it != pipes_.end();) {
      if (!(*it)->finished) {
        ++it;
        continue;
      }
      (*it)->thread.join();
      it = pipes_.erase(it);
    }
    auto& pipe = *pipes_.emplace_back(std::make_unique<Pipe>(std::move(*accepted)));
    // finished is set last, after both ends are interrupted, so the join in accept_loop waits only
    // for a thread that has nothing left to do.
    pipe.thread = std::thread([this, &pipe] {
      serve(pipe);
      pipe.client.interrupt();
      if (pipe.server) pipe.server->interrupt();
      pipe.finished = true;
    });
  }
}

void CuttingProxy::serve(Pipe& pipe) {
  // The outage is checked once, when the connection arrives; connections already open are not
  // closed by an outage that another one started.
  if (const auto cut = outage_now()) {
    if (*cut == LinkCut::half_open) hold_until_outage_ends();
    return;
  }
  std::string problem;
  pipe.server = LineConnection::connect_to("127.0.0.1", options_.server_port, SERVER_WAIT, problem);
  if (!pipe.server) return;
  std::string line;
  while (!stopping_) {
    const auto status = pipe.client.read_line(line, PROXY_TURN, terminal::remote::MAX_REQUEST_BYTES);
    if (status == ReadStatus::timed_out) continue;
    if (status != ReadStatus::line || !pass(pipe, line)) return;
  }
}

bool CuttingProxy::pass(Pipe& pipe, const std::string& line) {
  // Parsing without exceptions turns malformed text into a non-object, so the operation is empty
  // and the line is still forwarded unchanged.
  const Json request = Json::parse(line, nullptr, false);
  const std::string operation = request.is_object() ? request.value("op", "") : "";
  std::string sent;  // the order_send request's JSON text
  if (operation == "order_send" && request.contains("args") && request["args"].is_object() &&
      request["args"].contains("request"))
    sent = request["args"]["request"].dump();
  // Drawn before anything is counted or written, so a before_request or half_open cut leaves
  // sends_served_ untouched.
  const auto cut = draw(operation);
  if (cut == LinkCut::before_request || cut == LinkCut::half_open) {
    if (cut == LinkCut::half_open) hold_until_outage_ends();
    return false;
  }
  if (!sent.empty()) {
    std::lock_guard lock(mutex_);
    ++sends_served_[sent];
  }
  std::string reply;
  if (!pipe.server->write_line(line, SERVER_WAIT) ||
      pipe.server->read_line(reply, SERVER_WAIT, terminal::remote::MAX_REPLY_BYTES) != ReadStatus::line)
    return false;
  // Recorded before the reply can be dropped or halved, so the test knows what the server answered
  // even when the client never learns it.
  if (!sent.empty()) record_reply(sent, reply);
  if (cut == LinkCut::after_request) return false;
  // A reply of 200 bytes sends its first 100. MSG_NOSIGNAL keeps a client that has already closed
  // from raising SIGPIPE in the test process.
  if (cut == LinkCut::mid_reply) {
    ::send(pipe.client.descriptor(), reply.data(), reply.size() / 2, MSG_NOSIGNAL);
    return false;
  }
  if (cut == LinkCut::delayed_reply) {
    // Held until the client gives up (it closes) or the delay passes.
    pollfd entry{pipe.client.descriptor(), POLLIN, 0};
    ::poll(&entry, 1, static_cast<int>(options_.reply_delay.count()));
  }
  return pipe.client.write_line(reply, SERVER_WAIT);
}

std::optional<LinkCut> CuttingProxy::draw(const std::string& operation) {
  std::lock_guard lock(mutex_);
  // The index advances for every request, cut or not, so changing the rate does not shift the bits
  // that later requests get.
  const std::uint64_t bits = split_mix(options_.seed ^ split_mix(next_request_++));
  const double rate = options_.rate ? options_.rate(operation) : 0.0;
  if (rate <= 0.0 || unit_draw(bits) >= rate) return std::nullopt;
  // Mixed again because the bits that passed the rate test are confined to the low draws; choosing
  // the kind from them directly could favour some kinds.
  const std::uint64_t detail = split_mix(bits);
  // kinds must not be empty here, since its size is the divisor. With all five kinds, a detail of
  // 13 gives index 3, delayed_reply.
  LinkCut cut = options_.kinds[detail % options_.kinds.size()];
  // The initialize waits for the login's own time-out: a stall there would hold it for seconds.
  if (operation == "initialize" && stalls(cut)) cut = LinkCut::after_request;
  const double now = options_.clock->monotonic();
  // Stored before pass closes the connection, so a client that reconnects at once already meets
  // the outage. Zero-length outages are listed too.
  outages_.push_back({cut, now, now + outage_seconds(cut, split_mix(detail))});
  ++cuts_[cut];
  return cut;
}

void CuttingProxy::record_reply(const std::string& sent, const std::string& reply) {
  const Json answer = Json::parse(reply, nullptr, false);
  if (!answer.is_object() || !answer.contains("result") || !answer["result"].is_object()) return;
  terminal::SendResult result;
  try {
    result = answer["result"].get<terminal::SendResult>();
  } catch (const std::exception&) {
    return;
  }
  std::lock_guard lock(mutex_);
  answers_[sent] = result;
  // The latest answer is kept whatever its retcode, but only a done result with a non-zero order
  // number joins accepted_.
  if (result.retcode != terminal::TRADE_RETCODE_DONE || result.order.value_or(0) == 0) return;
  const Json request = Json::parse(sent, nullptr, false);
  // A position of 0 counts as none: {"position":0} gives false, {"position":7} gives true.
  const bool closing = request.is_object() && request.contains("position") &&
                       request["position"].is_number() && request["position"].get<std::uint64_t>() != 0;
  accepted_.push_back({*result.order, result.deal.value_or(0), closing, sent});
}

std::optional<LinkCut> CuttingProxy::outage_now() const {
  std::lock_guard lock(mutex_);
  const double now = options_.clock->monotonic();
  // Searched from the newest, so when outages overlap the latest one still running decides. The
  // strict comparison means a zero-length outage is never in progress.
  for (auto it = outages_.rbegin(); it != outages_.rend(); ++it)
    if (it->ends > now) return it->cut;
  return std::nullopt;
}

bool CuttingProxy::out() const { return outage_now().has_value(); }

void CuttingProxy::hold_until_outage_ends() {
  while (!stopping_ && out()) ::poll(nullptr, 0, static_cast<int>(PROXY_TURN.count()));
}

std::map<std::string, std::uint64_t> CuttingProxy::sends_served() const {
  std::lock_guard lock(mutex_);
  return sends_served_;
}

std::uint64_t CuttingProxy::times_served(const std::string& request) const {
  std::lock_guard lock(mutex_);
  // Looked up with find so that asking about an unknown request adds no entry to the map.
  const auto found = sends_served_.find(request);
  return found == sends_served_.end() ? 0 : found->second;
}

std::vector<AcceptedOrder> CuttingProxy::accepted_orders() const {
  std::lock_guard lock(mutex_);
  return accepted_;
}

std::vector<ServerOutage> CuttingProxy::outages() const {
  std::lock_guard lock(mutex_);
  return outages_;
}

std::map<LinkCut, std::uint64_t> CuttingProxy::cuts() const {
  std::lock_guard lock(mutex_);
  return cuts_;
}

std::uint64_t CuttingProxy::requests() const {
  std::lock_guard lock(mutex_);
  return next_request_;
}

std::optional<terminal::SendResult> CuttingProxy::answer_to(const std::string& request) const {
  std::lock_guard lock(mutex_);
  const auto found = answers_.find(request);
  if (found == answers_.end()) return std::nullopt;
  return found->second;
}

}  // namespace kelvoran_trading::testing
