/*
 * Drives the curl client against a local HTTPS server and checks either the body it returns or the
 * text of the exception it throws. The fixture's client trusts the server's own certificate, while
 * some tests build clients with different trust. Where a call must be refused early, the server's
 * request count shows that no route handler ran.
 */
#include "platform/https_client.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/temporary_folder.hpp"
#include "unit/platform/https_test_server.hpp"

namespace kelvoran_trading::platform {
namespace {

using testing::HttpsTestServer;
using testing::ServedResponse;
using ::testing::HasSubstr;
using ::testing::StartsWith;

class HttpsClientTest : public ::testing::Test {
 protected:
  // Member order matters: the server writes its certificate into the folder, and the client is
  // built from that certificate's path. Destruction runs in reverse, so the server has stopped
  // before the folder object goes.
  testing::TemporaryFolder folder_;
  HttpsTestServer server_{folder_.path(),
                          {{"/file", ServedResponse{200, std::string(300'000, 'k'), {}}},
                           {"/missing", ServedResponse{404, "absent", {}}},
                           {"/moved", ServedResponse{302, "", {{"Location", "/file"}}}}}};
  CurlHttpsClient trusting_client_{CurlHttpsClientOptions{server_.certificate()}};

  // Returns the message of the expected failure. An unexpected success marks the test as failed
  // and yields an empty text; an exception of another type passes through to the test.
  std::string failure_of(HttpsFetcher& client, const std::string& url) {
    try {
      client.get(HttpsRequest{url, {}, 10.0});
    } catch (const std::runtime_error& error) {
      return error.what();
    }
    ADD_FAILURE() << "no failure for " << url;
    return {};
  }
};

TEST_F(HttpsClientTest, ReturnsTheWholeBodyAndSendsTheGivenHeaders) {
  const std::string body =
      trusting_client_.get(HttpsRequest{server_.origin() + "file", {{"Cache-Control", "no-cache"}}, 10.0});
  EXPECT_EQ(body, std::string(300'000, 'k'));
  EXPECT_EQ(server_.last_header("Cache-Control"), "no-cache");
}

TEST_F(HttpsClientTest, StatusOutsideSuccessIsAFailureAndRedirectsAreNotFollowed) {
  EXPECT_EQ(failure_of(trusting_client_, server_.origin() + "missing"), "reponse HTTP 404");
  EXPECT_EQ(failure_of(trusting_client_, server_.origin() + "moved"), "reponse HTTP 302");
}

TEST_F(HttpsClientTest, AnUntrustedCertificateIsRefused) {
  // The system's bundle does not know the test certificate, and neither does another one.
  CurlHttpsClient system_client;
  EXPECT_THAT(failure_of(system_client, server_.origin() + "file"), StartsWith("requete HTTPS impossible: "));

  const auto other = testing::make_test_certificate(folder_.path(), "other");
  CurlHttpsClient other_client{CurlHttpsClientOptions{other}};
  EXPECT_THAT(failure_of(other_client, server_.origin() + "file"), StartsWith("requete HTTPS impossible: "));
  EXPECT_EQ(server_.request_count(), 0);
}

TEST_F(HttpsClientTest, OnlyHttpsIsSpoken) {
  // Only the scheme changes: cutting the prefix from the origin leaves "PORT/", so the plain
  // request goes to the same listening port.
  const std::string plain = "http://127.0.0.1:" + server_.origin().substr(std::string("https://127.0.0.1:").size());
  EXPECT_THAT(failure_of(trusting_client_, plain + "file"), StartsWith("requete HTTPS impossible: "));
  EXPECT_THAT(failure_of(trusting_client_, "file:///etc/hostname"), StartsWith("requete HTTPS impossible: "));
  EXPECT_EQ(server_.request_count(), 0);
}

}  // namespace
}  // namespace kelvoran_trading::platform
