// A local HTTPS server for the client and update tests: cpp-httplib on 127.0.0.1 with a
// self-signed certificate made at test time by the openssl command, served on a free port from a
// thread of its own. Routes are fixed when it starts; the headers of each request are kept so a
// test can read what the client sent. Header-only so the app tests can use it too.
#pragma once

#include <atomic>

#include <httplib.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

namespace kelvoran_trading::testing {

// Writes "<name>.crt" and "<name>.key" into the folder: a self-signed certificate for 127.0.0.1.
inline std::filesystem::path make_test_certificate(const std::filesystem::path& folder, const std::string& name) {
  const auto certificate = folder / (name + ".crt");
  const auto key = folder / (name + ".key");
  const std::string command =
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
      " -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout '" +
      key.string() + "' -out '" + certificate.string() + "' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("openssl could not make a certificate");
  return certificate;
}

struct ServedResponse {
  int status = 200;
  std::string body;
  std::map<std::string, std::string> headers;
};

class HttpsTestServer {
 public:
  // Binds a free port at once, so `origin()` is known before the routes are given to `start`.
  explicit HttpsTestServer(const std::filesystem::path& folder)
      : certificate_(make_test_certificate(folder, "server")),
        server_(certificate_.c_str(), (folder / "server.key").c_str()) {
    if (!server_.is_valid()) throw std::runtime_error("the HTTPS test server could not load its certificate");
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("the HTTPS test server could not bind");
  }

  HttpsTestServer(const std::filesystem::path& folder, const std::map<std::string, ServedResponse>& routes)
      : HttpsTestServer(folder) {
    start(routes);
  }

  void start(const std::map<std::string, ServedResponse>& routes) {
    for (const auto& [path, response] : routes) {
      server_.Get(path, [this, response](const httplib::Request& request, httplib::Response& reply) {
        {
          std::lock_guard lock(mutex_);
          last_request_headers_ = request.headers;
          ++request_count_;
        }
        reply.status = response.status;
        for (const auto& [name, value] : response.headers) reply.set_header(name, value);
        reply.set_content(response.body, "application/octet-stream");
      });
    }
    thread_ = std::thread([this] {
      server_.listen_after_bind();
      finished_.store(true);
    });
  }

  ~HttpsTestServer() {
    // The library ignores a stop that arrives before its loop runs (a test that sends nothing can
    // end that early), so the stop is repeated until the loop has ended.
    while (!finished_.load()) {
      server_.stop();
      std::this_thread::yield();
    }
    if (thread_.joinable()) thread_.join();
  }

  HttpsTestServer(const HttpsTestServer&) = delete;
  HttpsTestServer& operator=(const HttpsTestServer&) = delete;

  // "https://127.0.0.1:PORT/"
  std::string origin() const { return "https://127.0.0.1:" + std::to_string(port_) + "/"; }
  const std::filesystem::path& certificate() const { return certificate_; }

  std::string last_header(const std::string& name) const {
    std::lock_guard lock(mutex_);
    const auto found = last_request_headers_.find(name);
    return found == last_request_headers_.end() ? std::string() : found->second;
  }
  int request_count() const {
    std::lock_guard lock(mutex_);
    return request_count_;
  }

 private:
  std::filesystem::path certificate_;
  httplib::SSLServer server_;
  int port_ = 0;
  std::atomic<bool> finished_{false};
  std::thread thread_;
  mutable std::mutex mutex_;
  httplib::Headers last_request_headers_;
  int request_count_ = 0;
};

}  // namespace kelvoran_trading::testing
