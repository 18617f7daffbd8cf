// The update operations against a real HTTPS server on this machine: libcurl, certificate
// verification against a certificate made for the test, the manifest, the download, the digest and
// the written installer. Only the launch and the exit are doubles, so the test process stays.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/updates.hpp"
#include "platform/crypto.hpp"
#include "platform/files.hpp"
#include "support/manual_clock.hpp"
#include "support/temporary_folder.hpp"
#include "unit/app/update_test_doubles.hpp"
#include "unit/platform/https_test_server.hpp"

namespace kelvoran_trading::app {
namespace {

using nlohmann::ordered_json;

TEST(UpdateRoundTripTest, ChecksDownloadsVerifiesAndHandsOffOverHttps) {
  testing::TemporaryFolder certificates;
  testing::TemporaryFolder temporary;

  std::string installer(1'500'000, '\0');
  for (std::size_t index = 0; index < installer.size(); ++index)
    installer[index] = static_cast<char>((index * 131) % 251);
  const std::string digest = platform::sha256_hex(installer);

  testing::HttpsTestServer server(certificates.path());
  const ordered_json manifest = {{"version", "3.8.0"},
                                 {"url", server.origin() + "files/KELVORAN_AI_TRADING_Setup.exe"},
                                 {"notes", "Nouvelle version"},
                                 {"sha256", digest}};
  server.start({{"/updates/manifest.json", {200, manifest.dump(), {}}},
                {"/files/KELVORAN_AI_TRADING_Setup.exe", {200, installer, {}}}});

  auto clock = std::make_shared<testing::ManualClock>();
  auto hand_off = std::make_shared<testing::RecordingHandOff>(clock);
  auto fetcher = std::make_shared<platform::CurlHttpsClient>(
      platform::CurlHttpsClientOptions{server.certificate()});
  const Updater updater(clock, fetcher, hand_off, UpdaterSettings{server.origin(), "3.7.25", temporary.path()});

  const ordered_json check = updater.check_for_updates();
  ASSERT_EQ(check["ok"], true) << check.dump();
  EXPECT_EQ(check["available"], true);
  EXPECT_EQ(check["latest_version"], "3.8.0");
  EXPECT_EQ(check["notes"], "Nouvelle version");
  EXPECT_EQ(check["sha256"], digest);
  EXPECT_EQ(server.last_header("Cache-Control"), "no-cache");

  const std::string url = check["url"].get<std::string>();
  const ordered_json install = updater.download_and_install_update(url, check["sha256"].get<std::string>());
  ASSERT_EQ(install["ok"], true) << install.dump();

  ASSERT_EQ(hand_off->started.size(), 1u);
  EXPECT_EQ(platform::read_file(hand_off->started.front()), installer);
  ASSERT_TRUE(hand_off->wait_for_end().has_value());

  // A tampered download is never written or started.
  const ordered_json tampered = updater.download_and_install_update(url, std::string(64, '0'));
  EXPECT_EQ(tampered["message"], "Empreinte du fichier invalide: mise a jour refusee");
  EXPECT_EQ(hand_off->started.size(), 1u);
}

}  // namespace
}  // namespace kelvoran_trading::app
