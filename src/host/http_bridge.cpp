#include "host/http_bridge.hpp"

#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <charconv>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/ascii.hpp"
#include "platform/crypto.hpp"
#include "platform/errors.hpp"
#include "host/connection_workers.hpp"
#include "host/static_files.hpp"

namespace kelvoran_trading::host {

namespace {

constexpr const char* JSON_TYPE = "application/json; charset=utf-8";
constexpr std::size_t MAXIMUM_BODY_BYTES = 1 << 20;
// Far more connections than the page ever opens; together far fewer than the 1024 descriptors a
// desktop session usually allows a process.
constexpr std::size_t MAXIMUM_CONNECTION_WORKERS = 256;
constexpr std::size_t MAXIMUM_QUEUED_CONNECTIONS = 256;

// Invalid UTF-8 (from a terminal message, say) is replaced rather than failing the reply.
std::string json_text(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

void reply_json(httplib::Response& response, int status, const nlohmann::ordered_json& body) {
  response.status = status;
  response.set_header("Cache-Control", "no-store");
  response.set_content(json_text(body), JSON_TYPE);
}

void reply_error(httplib::Response& response, int status, const std::string& message) {
  reply_json(response, status, nlohmann::ordered_json{{"error", message}});
}

// Ends every connection the bridge accepted on `port`. The library offers no hold on them, and a
// client that trickles its request a byte at a time keeps its worker reading, and the bridge's stop
// waiting on that worker, for as long as it keeps sending. Our accepted sockets are the ones bound
// to the bridge's port with a peer; the listening socket has none.
void shut_down_connections(int port) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    const std::string name = entry.path().filename().string();
    int descriptor = -1;
    if (std::from_chars(name.data(), name.data() + name.size(), descriptor).ec != std::errc{}) continue;
    sockaddr_in address{};
    socklen_t length = sizeof(address);
    if (::getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        address.sin_family != AF_INET || ntohs(address.sin_port) != port)
      continue;
    length = sizeof(address);
    if (::getpeername(descriptor, reinterpret_cast<sockaddr*>(&address), &length) != 0) continue;
    ::shutdown(descriptor, SHUT_RDWR);
  }
}

}  // namespace

bool equal_in_constant_time(const std::string& left, const std::string& right) {
  const std::size_t length = std::max(left.size(), right.size());
  unsigned difference = left.size() == right.size() ? 0U : 1U;
  for (std::size_t index = 0; index < length; ++index) {
    const auto a = index < left.size() ? static_cast<unsigned char>(left[index]) : 0U;
    const auto b = index < right.size() ? static_cast<unsigned char>(right[index]) : 0U;
    difference |= a ^ b;
  }
  return difference == 0U;
}

struct HttpBridge::Server {
  httplib::Server http;
  OperationTable operations;
  std::filesystem::path web_folder;
  std::thread thread;
  std::mutex mutex;
  std::condition_variable serving_changed;
  bool serving = false;
  std::atomic<bool> stop_requested{false};
  socket_t listening_socket = INVALID_SOCKET;
};

HttpBridge::HttpBridge(OperationTable operations, std::filesystem::path web_folder, std::string token)
    : server_(std::make_unique<Server>()),
      token_(token.empty() ? platform::random_hex(32) : std::move(token)) {
  server_->operations = std::move(operations);
  server_->web_folder = std::move(web_folder);
  httplib::Server& http = server_->http;
  http.new_task_queue = [] {
    return new ConnectionWorkers(MAXIMUM_CONNECTION_WORKERS, MAXIMUM_QUEUED_CONNECTIONS);
  };
  http.set_payload_max_length(MAXIMUM_BODY_BYTES);
  http.set_keep_alive_timeout(2);
  // Only SO_REUSEADDR: the library's default also sets SO_REUSEPORT, which would let a second
  // process bind the same port and receive part of the page's calls.
  http.set_socket_options([this](socket_t socket) {
    int yes = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    server_->listening_socket = socket;
  });

  http.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
    const std::string host = platform::ascii_lower(request.get_header_value("Host"));
    const std::string port = std::to_string(port_);
    if (host != std::string(LOOPBACK_ADDRESS) + ":" + port && host != "localhost:" + port) {
      reply_error(response, 403, "acces refuse");
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  http.Post(R"(/api/(.*))", [this](const httplib::Request& request, httplib::Response& response) {
    const std::string port = std::to_string(port_);
    if (request.has_header("Origin")) {
      const std::string origin = platform::ascii_lower(request.get_header_value("Origin"));
      if (origin != "http://127.0.0.1:" + port && origin != "http://localhost:" + port) {
        reply_error(response, 403, "acces refuse");
        return;
      }
    }
    if (!equal_in_constant_time(request.get_header_value(TOKEN_HEADER), token_)) {
      reply_error(response, 403, "acces refuse");
      return;
    }
    const std::string name = request.matches[1];
    const auto operation = server_->operations.find(name);
    if (operation == server_->operations.end()) {
      reply_error(response, 404, "operation inconnue: " + name);
      return;
    }
    const bool empty_body = platform::is_ascii_blank_text(request.body);
    nlohmann::json arguments =
        empty_body ? nlohmann::json::array() : nlohmann::json::parse(request.body, nullptr, false);
    if (!arguments.is_array()) {
      reply_error(response, 400, "le corps doit etre un tableau JSON");
      return;
    }
    try {
      reply_json(response, 200, operation->second(PositionalArguments(std::move(arguments))));
    } catch (const BadArguments& error) {
      reply_error(response, 400, error.what());
    } catch (const std::exception& error) {
      reply_error(response, 500, error.what());
    } catch (...) {
      reply_error(response, 500, "erreur inconnue");
    }
  });

  http.Get(R"(/.*)", [this](const httplib::Request& request, httplib::Response& response) {
    StaticReply reply = serve_static_file(server_->web_folder, request.path);
    response.status = reply.status;
    response.set_header("Cache-Control", "no-cache");
    response.set_header("X-Content-Type-Options", "nosniff");
    response.set_header("Content-Security-Policy", PAGE_CONTENT_SECURITY_POLICY);
    response.set_content(std::move(reply.body), reply.content_type.c_str());
  });

  http.set_exception_handler([](const httplib::Request&, httplib::Response& response, std::exception_ptr) {
    reply_error(response, 500, "erreur interne");
  });
}

HttpBridge::~HttpBridge() { stop(); }

int HttpBridge::bind(int port) {
  httplib::Server& http = server_->http;
  if (port == 0) {
    const int bound = http.bind_to_any_port(LOOPBACK_ADDRESS);
    if (bound <= 0) throw std::runtime_error("Aucun port libre sur 127.0.0.1");
    port_ = bound;
  } else {
    if (!http.bind_to_port(LOOPBACK_ADDRESS, port)) {
      throw std::runtime_error("Le port " + std::to_string(port) +
                               " de 127.0.0.1 est deja utilise ou interdit");
    }
    port_ = port;
  }
  // The library listens with a backlog of 5: a burst of connections beyond it has its handshakes
  // dropped and retried a second later, so a page call would wait behind any busy client. Listening
  // again on the bound socket only deepens the queue.
  ::listen(server_->listening_socket, SOMAXCONN);
  return port_;
}

void HttpBridge::serve() {
  {
    std::lock_guard guard(server_->mutex);
    if (server_->stop_requested) return;
    server_->serving = true;
  }
  server_->http.listen_after_bind();
  {
    std::lock_guard guard(server_->mutex);
    server_->serving = false;
  }
  server_->serving_changed.notify_all();
}

void HttpBridge::start() {
  server_->thread = std::thread([this] { serve(); });
}

void HttpBridge::stop() {
  if (!server_) return;
  std::unique_lock guard(server_->mutex);
  server_->stop_requested = true;
  // The library ignores a stop that arrives before its loop runs, so it is repeated until the
  // loop has ended.
  while (server_->serving) {
    server_->http.stop();
    shut_down_connections(port_);
    server_->serving_changed.wait_for(guard, std::chrono::milliseconds(10));
  }
  guard.unlock();
  if (server_->thread.joinable() && server_->thread.get_id() != std::this_thread::get_id()) {
    server_->thread.join();
  }
}

std::string HttpBridge::interface_address() const {
  return "http://" + std::string(LOOPBACK_ADDRESS) + ":" + std::to_string(port_) + "/#token=" + token_;
}

}  // namespace kelvoran_trading::host
