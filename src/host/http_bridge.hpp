// The HTTP bridge between the page and `TradingApi`, on 127.0.0.1 only.
//
//   POST /api/<operation>   body: JSON array of positional arguments (empty body: none)
//                           header X-Kelvoran-Token: the per-launch token
//     200 the operation's JSON reply; 400 a body that is not a JSON array (or an argument of the
//     wrong type); 403 a missing or wrong token, or an Origin other than the bridge's own;
//     404 an operation the page may not call; 500 {"error": message} when the operation fails.
//   GET  /<file>            the page's static files (see static_files.hpp)
//   Any request whose Host is not 127.0.0.1:PORT or localhost:PORT: 403 (DNS rebinding).
//
// Replies of the API carry Cache-Control: no-store. Nothing is logged: request bodies carry the
// account password. The token (32 random bytes, hex) is compared in constant time.
// Threads: `start` serves on a thread of its own, `serve` on the caller's; `stop` may be called from
// any thread, also before serving began, and returns once serving has ended.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "host/page_operations.hpp"

namespace kelvoran_trading::host {

inline constexpr const char* TOKEN_HEADER = "X-Kelvoran-Token";
inline constexpr const char* LOOPBACK_ADDRESS = "127.0.0.1";

class HttpBridge {
 public:
  // `token` empty: a fresh random one.
  HttpBridge(OperationTable operations, std::filesystem::path web_folder, std::string token = {});
  ~HttpBridge();
  HttpBridge(const HttpBridge&) = delete;
  HttpBridge& operator=(const HttpBridge&) = delete;

  // Binds 127.0.0.1:port (0 picks a free port) and returns the port. std::runtime_error with a
  // French message when the port cannot be had.
  int bind(int port);
  // Serves until `stop`, on the calling thread.
  void serve();
  // Serves until `stop`, on a thread of its own.
  void start();
  void stop();

  int port() const { return port_; }
  const std::string& token() const { return token_; }
  // "http://127.0.0.1:PORT/#token=TOKEN", the address the page opens.
  std::string interface_address() const;

 private:
  struct Server;
  std::unique_ptr<Server> server_;
  std::string token_;
  int port_ = 0;
};

// Equal texts, in a time that depends only on their lengths.
bool equal_in_constant_time(const std::string& left, const std::string& right);

}  // namespace kelvoran_trading::host
