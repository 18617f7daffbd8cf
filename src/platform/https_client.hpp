// HTTPS GET over libcurl, for the update manifest and the installer download.
//
// `HttpsFetcher` is the seam the update operations depend on, so tests can answer without a
// network. `CurlHttpsClient` is the real client: HTTPS only, certificate and host name always
// verified, no redirects followed (a download must come from the address that was checked), the
// whole exchange bounded by the caller's time limit. Any failure (network, time limit, TLS, a
// status outside 2xx) is a std::runtime_error whose message says what went wrong. Instances hold no
// state between calls and are safe to use from several threads at once.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kelvoran_trading::platform {

struct HttpsRequest {
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  // Limit for the whole exchange, connection included.
  double timeout_seconds = 30.0;
};

class HttpsFetcher {
 public:
  virtual ~HttpsFetcher() = default;
  // The whole response body of a successful GET.
  virtual std::string get(const HttpsRequest& request) = 0;
};

struct CurlHttpsClientOptions {
  // Extra trust anchors replacing the system's bundle; tests point it at a certificate they made.
  // Verification itself can never be switched off.
  std::optional<std::filesystem::path> certificate_authority_file;
};

class CurlHttpsClient final : public HttpsFetcher {
 public:
  explicit CurlHttpsClient(CurlHttpsClientOptions options = {});
  std::string get(const HttpsRequest& request) override;

 private:
  CurlHttpsClientOptions options_;
};

}  // namespace kelvoran_trading::platform
