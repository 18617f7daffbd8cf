/*
 * Runs each GET on a curl handle of its own, created and freed inside `get`. The constructor sets
 * up libcurl's process-wide state, then `get` builds the header list, sets the options, performs
 * the blocking transfer and checks the status. During the transfer curl hands the body piece by
 * piece to `append_body`, which collects it in a string local to the call. Failures leave as
 * exceptions, and the two smart pointers free the handle and the list on the way out.
 */
#include "platform/https_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "platform/format.hpp"

namespace kelvoran_trading::platform {

namespace {

void ensure_curl() {
  static std::once_flag once;
  // If the lambda throws, the flag stays unset, so the next client constructed tries the
  // initialisation again.
  std::call_once(once, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
      throw std::runtime_error("initialisation du client HTTPS impossible");
  });
}

struct CurlDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct HeaderListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Called from C code, so no exception may pass through it. Returning fewer bytes than were offered
// makes the transfer end with a write error.
std::size_t append_body(char* data, std::size_t size, std::size_t count, void* target) {
  try {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
  } catch (...) {
    return 0;  // tells curl to stop: the body could not be kept
  }
}

// curl_easy_setopt is variadic; a wrong argument type is undefined behaviour, so every call site
// goes through these two typed forms.
void set_option(CURL* handle, CURLoption option, long value) {
  if (curl_easy_setopt(handle, option, value) != CURLE_OK)
    throw std::runtime_error("option du client HTTPS refusee");
}
void set_option(CURL* handle, CURLoption option, const char* value) {
  if (curl_easy_setopt(handle, option, value) != CURLE_OK)
    throw std::runtime_error("option du client HTTPS refusee");
}

std::string failure_text(CURLcode code, const char* detail, double timeout_seconds) {
  if (code == CURLE_OPERATION_TIMEDOUT)
    return "delai de " + format_general(timeout_seconds) + " s depasse";
  std::string text = "requete HTTPS impossible: ";
  // The buffer starts zeroed, so an empty string means curl gave no detail and its generic text
  // for the code is used.
  text += (detail != nullptr && detail[0] != '\0') ? detail : curl_easy_strerror(code);
  return text;
}

}  // namespace

CurlHttpsClient::CurlHttpsClient(CurlHttpsClientOptions options) : options_(std::move(options)) {
  ensure_curl();
}

std::string CurlHttpsClient::get(const HttpsRequest& request) {
  std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
  if (!handle) throw std::runtime_error("client HTTPS indisponible");
  CURL* curl = handle.get();

  std::unique_ptr<curl_slist, HeaderListDeleter> headers;
  for (const auto& [name, value] : request.headers) {
    const std::string line = name + ": " + value;
    // On failure the old list is untouched and `headers` still owns it. On success the result
    // contains the old nodes, so ownership is released before the reset, which would otherwise
    // free nodes still in use.
    curl_slist* extended = curl_slist_append(headers.get(), line.c_str());
    if (extended == nullptr) throw std::runtime_error("en-tete HTTPS refuse");
    headers.release();
    headers.reset(extended);
  }

  std::string body;
  char detail[CURL_ERROR_SIZE] = {};
  // curl reads a limit of 0 as no limit at all, hence the floor of one millisecond: 0 s gives 1,
  // 2.5 s gives 2500.
  const long timeout_ms = std::lround(std::max(0.001, request.timeout_seconds) * 1000.0);

  set_option(curl, CURLOPT_URL, request.url.c_str());
  set_option(curl, CURLOPT_PROTOCOLS_STR, "https");
  set_option(curl, CURLOPT_FOLLOWLOCATION, 0L);
  set_option(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  set_option(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (options_.certificate_authority_file)
    set_option(curl, CURLOPT_CAINFO, options_.certificate_authority_file->c_str());
  // Keeps curl from using signals to time out name lookups, which does not work in a program with
  // several threads.
  set_option(curl, CURLOPT_NOSIGNAL, 1L);
  set_option(curl, CURLOPT_TIMEOUT_MS, timeout_ms);
  set_option(curl, CURLOPT_CONNECTTIMEOUT_MS, timeout_ms);
  if (headers && curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get()) != CURLE_OK)
    throw std::runtime_error("en-tete HTTPS refuse");
  if (curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, detail) != CURLE_OK ||
      curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &append_body) != CURLE_OK ||
      curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body) != CURLE_OK)
    throw std::runtime_error("option du client HTTPS refusee");

  const CURLcode code = curl_easy_perform(curl);
  if (code != CURLE_OK) throw std::runtime_error(failure_text(code, detail, request.timeout_seconds));

  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  // Redirects are not followed, so a 302 ends here as an error too.
  if (status < 200 || status >= 300) throw std::runtime_error("reponse HTTP " + std::to_string(status));
  return body;
}

}  // namespace kelvoran_trading::platform
