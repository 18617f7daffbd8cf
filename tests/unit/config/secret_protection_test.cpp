/*
 * Seals texts with protect, opens them again with unprotect, and watches what both do to the key
 * file on disk. The fixture gives each test a key path inside its own temporary folder, with no
 * key there yet, so the first protect call has to create one and later calls must reuse it.
 * Refusals are checked by their message, which failure_of extracts from the thrown error.
 */
#include "config/secret_protection.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "platform/crypto.hpp"
#include "platform/files.hpp"
#include "support/temporary_folder.hpp"

namespace kelvoran_trading::config {
namespace {

namespace fs = std::filesystem;

// Catches std::runtime_error and its subclasses only; any other exception escapes and fails the
// test.
std::string failure_of(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  return "";
}

class SecretProtectionTest : public ::testing::Test {
 protected:
  testing::TemporaryFolder folder_;
  // Must stay below folder_: members are initialised in declaration order and this initialiser
  // reads folder_.path().
  fs::path key_ = folder_.path() / "nested" / "master.key";
};

TEST_F(SecretProtectionTest, RoundTripsTextsAndSealsEachTimeAfresh) {
  // The accented letters take two bytes each in UTF-8 and the last symbol four, so lengths in
  // bytes and characters differ.
  const std::string secrets[] = {"", "a", "mot de passe \u00e9\u00e8 \U0001F511", std::string(1000, 'x')};
  for (const std::string& secret : secrets) {
    const std::string sealed = protect(secret, key_);
    EXPECT_EQ(unprotect(sealed, key_), secret);
    EXPECT_NE(protect(secret, key_), sealed);  // a fresh nonce every time
  }
}

TEST_F(SecretProtectionTest, CreatesTheKeyOnceWithOwnerOnlyPermissions) {
  EXPECT_FALSE(fs::exists(key_));
  protect("first", key_);
  const std::string key = platform::read_file(key_);
  EXPECT_EQ(key.size(), 32u);
  struct stat status {};
  ASSERT_EQ(::stat(key_.c_str(), &status), 0);
  // The mask drops the file type but keeps setuid, setgid and sticky, so the mode must be exactly
  // owner read and write.
  EXPECT_EQ(status.st_mode & 07777, 0600u);
  protect("second", key_);
  EXPECT_EQ(platform::read_file(key_), key);
  // A single entry in the folder shows that creating the key left no temporary file beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(key_.parent_path()), fs::directory_iterator()), 1);
}

TEST_F(SecretProtectionTest, RefusesDamagedOrForeignTextsWithoutTouchingTheKey) {
  const std::string sealed = protect("secret", key_);
  const std::string key = platform::read_file(key_);
  std::string altered = *platform::base64_decode(sealed);
  // The bit is flipped in the decoded bytes and the result encoded again, so the text stays valid
  // Base64 and only its content is wrong.
  altered[30] = static_cast<char>(altered[30] ^ 0x01);
  const fs::path other_key = folder_.path() / "other.key";
  // Creates the second key, so the later refusal comes from a key that does not match and not from
  // an absent one.
  protect("x", other_key);

  const std::string foreign =
      "Mot de passe enregistre illisible: il a ete protege par un autre utilisateur ou il est endommage";
  EXPECT_EQ(failure_of([&] { unprotect(platform::base64_encode(altered), key_); }), foreign);
  EXPECT_EQ(failure_of([&] { unprotect(sealed, other_key); }), foreign);
  EXPECT_EQ(failure_of([&] { unprotect("", key_); }), foreign);
  EXPECT_EQ(failure_of([&] { unprotect("c2hvcnQ=", key_); }), foreign);
  EXPECT_EQ(failure_of([&] { unprotect("not base64!", key_); }),
            "Mot de passe enregistre illisible: le fichier n'est pas en Base64");
  EXPECT_EQ(platform::read_file(key_), key);
}

TEST_F(SecretProtectionTest, UnprotectNeverCreatesAKeyAndABrokenKeyIsNotReplaced) {
  const std::string sealed = protect("secret", key_);
  const fs::path missing = folder_.path() / "missing" / "master.key";
  EXPECT_NE(failure_of([&] { unprotect(sealed, missing); }).find("cle de protection de cet utilisateur est absente"),
            std::string::npos);
  // A new key could not open a text sealed under the lost one, so unprotect must report the
  // absence and leave the disk alone.
  EXPECT_FALSE(fs::exists(missing));

  // Five bytes instead of 32. Both directions must refuse and keep the file, since replacing it
  // would make every text sealed earlier unreadable.
  platform::write_file_atomically(key_, "short");
  EXPECT_NE(failure_of([&] { protect("secret", key_); }).find("Cle de protection invalide"), std::string::npos);
  EXPECT_NE(failure_of([&] { unprotect(sealed, key_); }).find("Cle de protection invalide"), std::string::npos);
  EXPECT_EQ(platform::read_file(key_), "short");
}

TEST_F(SecretProtectionTest, RefusesASecretThatIsNotUtf8) {
  EXPECT_EQ(failure_of([&] { protect("\xff\xfe", key_); }), "Le mot de passe n'est pas un texte UTF-8 valide");
  // These three bytes would encode the surrogate U+D800: well formed in shape, yet forbidden in
  // UTF-8.
  EXPECT_EQ(failure_of([&] { protect("\xed\xa0\x80", key_); }), "Le mot de passe n'est pas un texte UTF-8 valide");
}

TEST_F(SecretProtectionTest, DefaultKeyLivesInTheLocalApplicationFolder) {
  // Has to come before the first call that resolves the default path, or the key would be looked
  // for outside the temporary folder.
  testing::EnvironmentOverride local{"LOCALAPPDATA", folder_.path().c_str()};
  EXPECT_EQ(master_key_path(), folder_.path() / "KELVORAN AI TRADING" / "master.key");
  EXPECT_EQ(unprotect(protect("secret")), "secret");
  EXPECT_TRUE(fs::exists(master_key_path()));
}

}  // namespace
}  // namespace kelvoran_trading::config
