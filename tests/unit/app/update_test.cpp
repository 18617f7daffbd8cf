#include "app/updates.hpp"

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/ascii.hpp"
#include "platform/crypto.hpp"
#include "platform/files.hpp"
#include "support/manual_clock.hpp"
#include "support/temporary_folder.hpp"
#include "unit/app/update_test_doubles.hpp"

namespace kelvoran_trading::app {
namespace {

using nlohmann::ordered_json;
using testing::RecordingHandOff;
using testing::TableFetcher;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

const std::string ORIGIN = "https://updates.example.test/";
const std::string MANIFEST = ORIGIN + "updates/manifest.json";
const std::string INSTALLER_URL = ORIGIN + "files/setup-3.8.0.exe";

std::strong_ordering compare(const std::string& left, const std::string& right) {
  return internal::parse_version(left) <=> internal::parse_version(right);
}

TEST(UpdateVersionTest, ComparesPieceByPieceWithPrefixesBelow) {
  struct Case {
    std::string left;
    std::string right;
    std::strong_ordering expected;
  };
  // Pieces have no size limit: the two long ones exceed 64 bits, and plain text order would put
  // the one starting with 1 below the one starting with 9. Leading zeros do not count, an empty
  // piece reads as 0, and beta has no digits, so it becomes the single piece 0, a prefix of 0.1
  // and therefore lower.
  const std::vector<Case> cases = {
      {"3.7.25", "3.7.25", std::strong_ordering::equal},
      {"3.7.26", "3.7.25", std::strong_ordering::greater},
      {"3.8", "3.7.25", std::strong_ordering::greater},
      {"4", "3.7.25", std::strong_ordering::greater},
      {"3.7.3", "3.7.25", std::strong_ordering::less},
      {"3.7.25.1", "3.7.25", std::strong_ordering::greater},
      {"3.7", "3.7.0", std::strong_ordering::less},
      {"v3.7-beta.25rc", "3.7.25", std::strong_ordering::equal},
      {" 3.7.25 \n", "3.7.25", std::strong_ordering::equal},
      {"03.007.0025", "3.7.25", std::strong_ordering::equal},
      {"3..25", "3.0.25", std::strong_ordering::equal},
      {"3.7.100000000000000000000000", "3.7.99999999999999999999999", std::strong_ordering::greater},
      {"", "0", std::strong_ordering::equal},
      {"beta", "0.1", std::strong_ordering::less},
  };
  for (const auto& each : cases)
    EXPECT_EQ(compare(each.left, each.right), each.expected) << each.left << " vs " << each.right;
}

TEST(UpdateVersionTest, PiecesAreTheDigitsOfEachDotSeparatedPart) {
  const Version version = internal::parse_version("v3.x.2-1.");
  ASSERT_EQ(version.size(), 4u);
  EXPECT_EQ(version[0].digits, "3");
  EXPECT_EQ(version[1].digits, "0");
  EXPECT_EQ(version[2].digits, "21");
  EXPECT_EQ(version[3].digits, "0");
}

class UpdaterTest : public ::testing::Test {
 protected:
  // Members are built in declaration order: the clock must precede the hand-off, and the updater
  // must come last because its initializer uses the other four.
  std::shared_ptr<testing::ManualClock> clock_ = std::make_shared<testing::ManualClock>();
  std::shared_ptr<TableFetcher> fetcher_ = std::make_shared<TableFetcher>();
  std::shared_ptr<RecordingHandOff> hand_off_ = std::make_shared<RecordingHandOff>(clock_);
  testing::TemporaryFolder temporary_;
  Updater updater_{clock_, fetcher_, hand_off_,
                   UpdaterSettings{ORIGIN, "3.7.25", temporary_.path()}};

  void serve_manifest(const ordered_json& manifest) { fetcher_->answer(MANIFEST, manifest.dump()); }

  std::vector<std::filesystem::path> temporary_entries() const {
    std::vector<std::filesystem::path> entries;
    for (const auto& entry : std::filesystem::directory_iterator(temporary_.path()))
      entries.push_back(entry.path());
    return entries;
  }

  // An installer body of the given size, served at INSTALLER_URL; returns its digest.
  std::string serve_installer(std::size_t size) {
    std::string body(size, 'i');
    // The explicit length 4 is needed because the literal contains a zero byte, where a C string
    // would end. Four bytes replace four, so the body keeps the requested size, which the
    // size-limit test depends on.
    body.replace(0, 4, "MZ\x90\x00", 4);
    fetcher_->answer(INSTALLER_URL, body);
    return platform::sha256_hex(body);
  }
};

TEST_F(UpdaterTest, OffersANewerVersionOnlyWithAnInstallerAddress) {
  struct Case {
    std::string version;
    std::string url;
    bool available;
  };
  const std::vector<Case> cases = {
      {"3.7.25", INSTALLER_URL, false}, {"3.7.26", INSTALLER_URL, true}, {"3.8", INSTALLER_URL, true},
      {"4", INSTALLER_URL, true},       {"3.7.3", INSTALLER_URL, false}, {"3.7.25.1", INSTALLER_URL, true},
      {"3.8", "", false},               {"3.8", "   ", false},
  };
  for (const auto& each : cases) {
    serve_manifest({{"version", each.version}, {"url", each.url}});
    const ordered_json reply = updater_.check_for_updates();
    EXPECT_EQ(reply["ok"], true) << reply.dump();
    EXPECT_EQ(reply["available"], each.available) << each.version << " " << each.url;
  }
}

TEST_F(UpdaterTest, RepliesWithTheTrimmedManifestInTheFixedOrder) {
  // The keys come in another order than the reply's, with padding and an extra key. Comparing
  // dumped text checks the reply's key order as well as its values.
  fetcher_->answer(MANIFEST,
                   R"({"sha256": " ABC ", "notes": "  Corrections\n", "url": " )" + INSTALLER_URL +
                       R"( ", "version": " 3.8.0 ", "extra": 1})");
  const ordered_json reply = updater_.check_for_updates();
  EXPECT_EQ(reply.dump(), R"({"ok":true,"available":true,"current_version":"3.7.25","latest_version":"3.8.0",)"
                          R"("notes":"Corrections","url":")" + INSTALLER_URL + R"(","sha256":"ABC"})");

  ASSERT_EQ(fetcher_->requests.size(), 1u);
  const auto& request = fetcher_->requests.front();
  EXPECT_EQ(request.url, "https://updates.example.test/updates/manifest.json");
  EXPECT_THAT(request.headers, ElementsAre(std::pair<std::string, std::string>("Cache-Control", "no-cache")));
  EXPECT_EQ(request.timeout_seconds, 8.0);
}

TEST_F(UpdaterTest, MissingKeysReadAsEmptyAndOtherValuesAsText) {
  // The number 4 is read as the text 4 and null as an empty string. Version 4 is above 3.7.25, yet
  // available stays false because the address is empty.
  fetcher_->answer(MANIFEST, R"({"version": 4, "url": null})");
  const ordered_json reply = updater_.check_for_updates();
  EXPECT_EQ(reply["latest_version"], "4");
  EXPECT_EQ(reply["available"], false);
  EXPECT_EQ(reply["url"], "");
  EXPECT_EQ(reply["notes"], "");
  EXPECT_EQ(reply["sha256"], "");
}

TEST_F(UpdaterTest, ACheckThatCannotCompleteNamesItsCause) {
  const std::string prefix = "Verification des mises a jour impossible: ";
  serve_manifest({{"url", INSTALLER_URL}});
  EXPECT_EQ(updater_.check_for_updates(),
            (ordered_json{{"ok", false}, {"message", prefix + "version absente du manifeste"}}));
  serve_manifest({{"version", "  "}, {"url", INSTALLER_URL}});
  EXPECT_EQ(updater_.check_for_updates()["message"], prefix + "version absente du manifeste");

  // Broken JSON, valid JSON that is not an object, an invalid UTF-8 byte and an empty body must
  // each end as an ok false reply, not as an exception. Only the prefix is compared; the cause
  // after it is left open.
  for (const std::string body : {"not json", "[\"3.8\"]", "\"3.8\"", "{\"version\": \"3.8\xff\"}", ""}) {
    fetcher_->answer(MANIFEST, body);
    const ordered_json reply = updater_.check_for_updates();
    EXPECT_EQ(reply["ok"], false) << body;
    EXPECT_THAT(reply["message"].get<std::string>(), StartsWith(prefix)) << body;
  }

  // The table looks at failures before bodies, so this wins over the body left by the loop.
  // Nothing clears a failure afterwards.
  fetcher_->fail(MANIFEST, "delai de 8 s depasse");
  EXPECT_EQ(updater_.check_for_updates()["message"], prefix + "delai de 8 s depasse");
}

TEST_F(UpdaterTest, RefusesAddressesOutsideTheTrustedOriginBeforeAnyNetworkAccess) {
  // None of these begins with ORIGIN including its final slash. That slash tells the configured
  // host from a longer name, another port or a user part before an @.
  const std::vector<std::string> refused = {
      "https://elsewhere.example/files/setup.exe",
      "https://updates.example.test.attacker.example/setup.exe",
      "https://updates.example.test:8443/setup.exe",
      "https://updates.example.test@attacker.example/setup.exe",
      "http://updates.example.test/files/setup.exe",
      "HTTPS://updates.example.test/files/setup.exe",
      "https://updates.example.test",
      "",
  };
  for (const auto& url : refused)
    EXPECT_EQ(updater_.download_and_install_update(url, std::string(64, 'a')),
              (ordered_json{{"ok", false}, {"message", "Source de mise a jour non autorisee"}}))
        << url;
  EXPECT_THAT(fetcher_->requests, IsEmpty());
}

TEST_F(UpdaterTest, DownloadsTheTrimmedAddressWithTheLongTimeLimit) {
  // The failure is stored under the trimmed address; an untrimmed request would get the table's
  // HTTP 404 message instead. The digest ab is too short to match, yet the download error is
  // reported, because the fetch comes first.
  fetcher_->fail(INSTALLER_URL, "reponse HTTP 503");
  EXPECT_EQ(updater_.download_and_install_update("  " + INSTALLER_URL + "\t", "ab"),
            (ordered_json{{"ok", false}, {"message", "Telechargement impossible: reponse HTTP 503"}}));
  ASSERT_EQ(fetcher_->requests.size(), 1u);
  EXPECT_EQ(fetcher_->requests.front().url, INSTALLER_URL);
  EXPECT_EQ(fetcher_->requests.front().timeout_seconds, 120.0);
}

TEST_F(UpdaterTest, RefusesABodyBelowOneMillionBytes) {
  // The digest is right here, so the size alone causes the refusal. The limit is inclusive:
  // 999,999 bytes are refused and 1,000,000 accepted.
  const std::string digest = serve_installer(999'999);
  EXPECT_EQ(updater_.download_and_install_update(INSTALLER_URL, digest)["message"],
            "Fichier telecharge anormalement petit: mise a jour refusee");

  const std::string exact_digest = serve_installer(1'000'000);
  EXPECT_EQ(updater_.download_and_install_update(INSTALLER_URL, exact_digest)["ok"], true);
}

TEST_F(UpdaterTest, AcceptsOnlyTheBodysDigestWhateverItsCaseAndNothingIsWrittenBeforehand) {
  const std::string digest = serve_installer(1'200'000);
  std::string other = digest;
  other[10] = other[10] == '0' ? '1' : '0';
  for (const std::string& expected : {std::string(), std::string("   "), other, digest.substr(1)}) {
    EXPECT_EQ(updater_.download_and_install_update(INSTALLER_URL, expected),
              (ordered_json{{"ok", false}, {"message", "Empreinte du fichier invalide: mise a jour refusee"}}))
        << expected;
  }
  // Even the private folder must not exist yet: it is created after the digest has matched.
  EXPECT_THAT(temporary_entries(), IsEmpty());
  EXPECT_THAT(hand_off_->started, IsEmpty());

  const std::string upper = platform::ascii_upper(digest);
  EXPECT_EQ(updater_.download_and_install_update(INSTALLER_URL, " " + upper + " ")["ok"], true);
}

TEST_F(UpdaterTest, WritesThePrivateInstallerStartsItAndEndsTheProcessLater) {
  const std::string digest = serve_installer(1'000'000);
  const double start = clock_->monotonic();
  EXPECT_EQ(updater_.download_and_install_update(INSTALLER_URL, digest),
            (ordered_json{{"ok", true},
                          {"message", "Installateur lance: l'application va se fermer pour la mise a jour."}}));

  ASSERT_EQ(hand_off_->started.size(), 1u);
  const std::filesystem::path installer = hand_off_->started.front();
  EXPECT_EQ(installer.filename(), "KELVORAN_AI_TRADING_Setup.exe");
  EXPECT_EQ(installer.parent_path().parent_path(), temporary_.path());
  EXPECT_THAT(installer.parent_path().filename().string(), StartsWith("kelvoran-update-"));
  EXPECT_EQ(platform::sha256_hex(platform::read_file(installer)), digest);
  // The mask keeps the special bits as well as the permissions, so 0700 means owner only and
  // nothing else set, for the file and below for its folder.
  struct stat status {};
  ASSERT_EQ(::stat(installer.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0700u);
  struct stat folder_status {};
  ASSERT_EQ(::stat(installer.parent_path().c_str(), &folder_status), 0);
  EXPECT_EQ(folder_status.st_mode & 07777, 0700u);
  // Only the installer: no temporary sibling left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(installer.parent_path()),
                          std::filesystem::directory_iterator()),
            1);

  // The exit comes from another thread, after the delay. Waiting for it first ensures that the 1.5
  // s sleep is on record before the sleeps are read.
  const std::optional<double> ended = hand_off_->wait_for_end();
  ASSERT_TRUE(ended.has_value());
  EXPECT_DOUBLE_EQ(*ended - start, 1.5);
  EXPECT_EQ(clock_->sleeps(), std::vector<double>{1.5});
}

TEST_F(UpdaterTest, EachInstallGetsAFreshFolder) {
  const std::string digest = serve_installer(1'000'000);
  ASSERT_EQ(updater_.download_and_install_update(INSTALLER_URL, digest)["ok"], true);
  ASSERT_EQ(updater_.download_and_install_update(INSTALLER_URL, digest)["ok"], true);
  ASSERT_EQ(hand_off_->started.size(), 2u);
  EXPECT_NE(hand_off_->started[0].parent_path(), hand_off_->started[1].parent_path());
  hand_off_->wait_for_end();
}

TEST_F(UpdaterTest, AnInstallerThatCannotStartIsReportedAndRemovedAndTheProcessStays) {
  const std::string digest = serve_installer(1'000'000);
  // The double throws before recording a start. By then the installer is on disk, so the updater
  // has to remove the file with its folder, and must not schedule the exit.
  hand_off_->launch_failure = "lancement: Exec format error";
  EXPECT_EQ(updater_.download_and_install_update(INSTALLER_URL, digest),
            (ordered_json{{"ok", false},
                          {"message", "Lancement de l'installateur impossible: lancement: Exec format error"}}));
  EXPECT_THAT(temporary_entries(), IsEmpty());
  EXPECT_THAT(clock_->sleeps(), IsEmpty());
  EXPECT_FALSE(hand_off_->ended_at.has_value());
}

TEST_F(UpdaterTest, TheOriginMustBeAnHttpsHostEndingWithItsSlash) {
  // In turn: plain http, no final slash, a path after the host, an empty host and another scheme.
  // The constructor throws, so no updater exists with such an origin.
  for (const std::string origin : {"http://updates.example.test/", "https://updates.example.test",
                                   "https://updates.example.test/updates/", "https:///", "ftp://x/"}) {
    EXPECT_THROW(Updater(clock_, fetcher_, hand_off_, UpdaterSettings{origin, "3.7.25", {}}),
                 std::invalid_argument)
        << origin;
  }
  EXPECT_EQ(Updater(clock_, fetcher_, hand_off_).manifest_url(), UPDATE_MANIFEST_URL);
  EXPECT_THAT(UPDATE_MANIFEST_URL, StartsWith("https://"));
  EXPECT_TRUE(UPDATE_MANIFEST_URL.ends_with("/updates/manifest.json"));
}

}  // namespace
}  // namespace kelvoran_trading::app
