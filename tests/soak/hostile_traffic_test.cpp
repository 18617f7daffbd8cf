// Hostile traffic on the bridge while the real program trades automatically: connections that send
// nothing, requests that trickle in a byte at a time, raw garbage, oversized and malformed bodies,
// calls without the token, from a foreign origin or for another host, and typed nonsense with the
// token. Meanwhile the page keeps polling: every one of its calls answers, `live_metrics` stays
// fast, every refusal carries its status, and the program is still trading and stops cleanly.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <deque>
#include <functional>
#include <iostream>
#include <mutex>
#include <random>
#include <thread>

#include "host/http_bridge.hpp"
#include "soak/bridge_traffic.hpp"
#include "support/temporary_folder.hpp"

namespace kelvoran_trading::soak {
namespace {

using nlohmann::ordered_json;
using testing::ChildProcess;
using testing::Interface;
using Clock = std::chrono::steady_clock;

constexpr auto HOSTILE_DURATION = std::chrono::seconds(20);
constexpr int TRICKLING_CONNECTIONS = 48;
constexpr int SILENT_CONNECTIONS = 128;
constexpr double LIVE_METRICS_P99_LIMIT_MS = 250.0;

// A raw loopback connection, closed with the object; -1 when the bridge refused it.
class RawConnection {
 public:
  explicit RawConnection(int port) : socket_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (socket_ >= 0 && ::connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
      ::close(socket_);
      socket_ = -1;
    }
  }
  ~RawConnection() {
    if (socket_ >= 0) ::close(socket_);
  }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool open() const { return socket_ >= 0; }
  // False once the bridge has closed the connection.
  bool send(const std::string& bytes) {
    return open() &&
           ::send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }
  // Reads and drops what the bridge answers for up to a second; true once it has closed.
  bool closed_by_peer() {
    timeval wait{1, 0};
    ::setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
    char buffer[4096];
    for (ssize_t got;;) {
      got = ::recv(socket_, buffer, sizeof(buffer), 0);
      if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return true;
      if (got < 0) return false;
    }
  }

 private:
  int socket_;
};

std::string request_head(int port, const std::string& operation) {
  return "POST /api/" + operation + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n";
}

// Requests trickled one byte every 200 ms, each connection reopened once the bridge drops it.
void trickle(int port, const std::atomic<bool>& running) {
  const std::string request = request_head(port, "live_metrics") + "X-Padding: " + std::string(400, 'a');
  std::vector<std::unique_ptr<RawConnection>> connections(TRICKLING_CONNECTIONS);
  for (std::size_t sent = 0; running; ++sent) {
    for (auto& connection : connections)
      if (!connection || !connection->send(std::string(1, request[sent % request.size()])))
        connection = std::make_unique<RawConnection>(port);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
}

// Connections that never send a byte, reopened as the bridge drops them.
void stay_silent(int port, const std::atomic<bool>& running) {
  std::deque<RawConnection> connections;
  while (running) {
    while (connections.size() < SILENT_CONNECTIONS) connections.emplace_back(port);
    connections.pop_front();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// Raw bytes that are no HTTP, or HTTP that lies about itself. The bridge may answer them or not,
// but it drops each connection once the client falls silent: none is held for good.
std::vector<std::string> garbage(int port) {
  std::mt19937 random(7);
  std::string noise(2048, '\0');
  for (char& byte : noise) byte = static_cast<char>(random());
  return {noise,
          std::string(100000, 'A'),
          request_head(port, "snapshot") + "Content-Length: 99999999999999999999\r\n\r\n",
          request_head(port, "snapshot") + "Content-Length: -5\r\n\r\n[]",
          request_head(port, "snapshot") + "Transfer-Encoding: chunked\r\n\r\nZZZ\r\nnope\r\n",
          request_head(port, "snapshot") + std::string(20000, 'H') + ": x\r\n\r\n",
          "GET /" + std::string(70000, 'a') + " HTTP/1.1\r\n\r\n",
          "\r\n\r\n\r\n"};
}

constexpr auto SILENCE_DROPPED_WITHIN = std::chrono::seconds(8);

void send_garbage(int port, const std::string& payload, const std::atomic<bool>& running,
                  std::atomic<int>& held) {
  while (running) {
    RawConnection connection(port);
    connection.send(payload);
    const auto began = Clock::now();
    while (connection.open() && !connection.closed_by_peer() &&
           Clock::now() - began < SILENCE_DROPPED_WITHIN) {
    }
    if (!connection.closed_by_peer()) {
      ++held;
      std::cerr << "garbage held open: " << payload.substr(0, 40) << "\n";
    }
  }
}

struct Refusal {
  std::string path;  // a GET without a body, a POST otherwise
  httplib::Headers headers;
  std::string body;
  int status;
};

// Well-formed HTTP the bridge must refuse, each with its own status.
std::vector<Refusal> refusals(const Interface& running) {
  const httplib::Headers token = {{host::TOKEN_HEADER, running.token}};
  const auto with_token = [&](httplib::Headers extra) {
    extra.emplace(host::TOKEN_HEADER, running.token);
    return extra;
  };
  return {
      {"/api/snapshot", {}, "[]", 403},
      {"/api/snapshot", {{host::TOKEN_HEADER, running.token + "0"}}, "[]", 403},
      {"/api/snapshot", with_token({{"Origin", "http://evil.example"}}), "[]", 403},
      {"/api/snapshot", with_token({{"Host", "evil.example:" + std::to_string(running.port)}}), "[]", 403},
      {"/api/no_such_operation", token, "[]", 404},
      {"/api/snapshot", token, "{not json", 400},
      {"/api/snapshot", token, "{\"a\": 1}", 400},
      {"/api/place_order", token, "[1, 2, 3]", 400},
      {"/api/close_position", token, "[\"#1\"]", 400},
      {"/api/toggle_auto_trade", token, "[\"yes\"]", 400},
      {"/api/analyze", token, std::string(200000, '[') + std::string(200000, ']'), 400},
      {"/api/snapshot", token, std::string(2 << 20, ' '), 413},
      {"/../../etc/passwd", {}, "", 403},
      {"/%2e%2e/%2e%2e/etc/passwd", {}, "", 403},
      {"/modules/../../../../etc/passwd", {}, "", 403},
  };
}

void send_refusals(const Interface& running, const std::atomic<bool>& active, std::atomic<int>& wrong) {
  const auto cases = refusals(running);
  httplib::Client client("127.0.0.1", running.port);
  client.set_read_timeout(10, 0);
  for (std::size_t round = 0; active; ++round) {
    const Refusal& refusal = cases[round % cases.size()];
    const auto reply = refusal.body.empty() ? client.Get(refusal.path.c_str(), refusal.headers)
                                            : client.Post(refusal.path.c_str(), refusal.headers, refusal.body,
                                                          "application/json");
    if (!reply || reply->status != refusal.status) {
      ++wrong;
      std::cerr << refusal.path << " " << refusal.body.substr(0, 20) << ": "
                << (reply ? std::to_string(reply->status) : httplib::to_string(reply.error())) << "\n";
    }
  }
}

TEST(HostileTrafficTest, ThePageKeepsItsBridgeAndTheProgramKeepsTradingUnderHostileTraffic) {
  const auto program = testing::program_under_test();
  if (!program) GTEST_SKIP() << "KELVORAN_TEST_PROGRAM is not set (ctest sets it)";
  testing::TemporaryFolder home;
  ChildProcess child(*program, {"--headless", "--port", "0"}, home.path());
  const auto running = testing::read_interface(child);
  ASSERT_TRUE(running) << child.error_output();
  const auto failed_step = start_automatic_trading(*running);
  ASSERT_FALSE(failed_step) << *failed_step;

  std::atomic<int> held{0};
  std::atomic<int> wrong_refusals{0};
  // The slow and silent clients keep on until the end of the test, the program's stop included;
  // the probes stop before it, their answers counted. Joined however the test ends.
  struct Attackers {
    std::atomic<bool> holding{true};
    std::atomic<bool> probing{true};
    std::vector<std::thread> threads;
    ~Attackers() {
      holding = false;
      probing = false;
      for (std::thread& thread : threads) thread.join();
    }
  } attackers;
  attackers.threads.emplace_back(trickle, running->port, std::cref(attackers.holding));
  attackers.threads.emplace_back(stay_silent, running->port, std::cref(attackers.holding));
  for (const std::string& payload : garbage(running->port))
    attackers.threads.emplace_back(send_garbage, running->port, payload, std::cref(attackers.probing),
                                   std::ref(held));
  attackers.threads.emplace_back(send_refusals, std::cref(*running), std::cref(attackers.probing),
                                 std::ref(wrong_refusals));

  // The page, polling as it does, on fresh connections now and then as a browser would.
  std::vector<double> live_metrics_ms;
  int page_errors = 0;
  const auto end = Clock::now() + HOSTILE_DURATION;
  while (Clock::now() < end) {
    httplib::Client page("127.0.0.1", running->port);
    page.set_read_timeout(30, 0);
    for (int call = 0; call < 20 && Clock::now() < end; ++call) {
      const auto began = Clock::now();
      const auto reply = post(page, *running, call % 2 ? "snapshot" : "live_metrics", ordered_json::array());
      const double elapsed = std::chrono::duration<double, std::milli>(Clock::now() - began).count();
      if (!reply || reply->contains("error"))
        ++page_errors;
      else if (call % 2 == 0)
        live_metrics_ms.push_back(elapsed);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  attackers.probing = false;
  const double p99 = percentile(live_metrics_ms, 0.99);
  std::cout << "live_metrics under hostile traffic: " << live_metrics_ms.size() << " calls, p50 "
            << percentile(live_metrics_ms, 0.50) << " ms, p99 " << p99 << " ms\n";
  EXPECT_EQ(page_errors, 0);
  EXPECT_LE(p99, LIVE_METRICS_P99_LIMIT_MS);
  EXPECT_EQ(wrong_refusals.load(), 0);
  EXPECT_EQ(held.load(), 0) << "garbage connections held open";

  httplib::Client after("127.0.0.1", running->port);
  const auto snapshot = post(after, *running, "snapshot", ordered_json::array());
  ASSERT_TRUE(snapshot);
  EXPECT_TRUE(snapshot->value("connected", false));
  EXPECT_TRUE(snapshot->value("auto_status", ordered_json::object()).value("enabled", false))
      << snapshot->dump();
  // Stopping with the attack still going: no trickling client holds the program open.
  child.send_signal(SIGTERM);
  EXPECT_EQ(child.wait_for_exit(), 0) << child.error_output();
}

}  // namespace
}  // namespace kelvoran_trading::soak
