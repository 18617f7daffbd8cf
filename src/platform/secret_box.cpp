/*
 * Keeps a symmetric key in a file and uses it to encrypt and authenticate short secrets with
 * libsodium's secretbox. `load_or_create_secret_key` reads the key or publishes a new one through
 * a temporary file, then reads back whatever is stored under the final name. `seal_secret` and
 * `open_secret` share one blob layout: nonce, then authentication tag and ciphertext.
 */
#include "platform/secret_box.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "platform/crypto.hpp"
#include "platform/descriptor.hpp"

namespace kelvoran_trading::platform {

namespace {

[[noreturn]] void fail_box(const std::string& what, const std::filesystem::path& path, int error) {
  throw std::runtime_error(what + " " + path.string() + ": " + std::strerror(error));
}

void write_key_file(const std::filesystem::path& temporary, const SecretKey& key) {
  // The file is created with owner-only access from the start, so the key is never written under
  // wider permissions; O_EXCL and O_NOFOLLOW refuse an existing file or a symbolic link.
  Descriptor descriptor(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (descriptor.get() < 0) fail_box("creation impossible", temporary, errno);
  std::size_t written = 0;
  while (written < SECRET_KEY_BYTES) {
    const ssize_t count = ::write(descriptor.get(), key.data() + written, SECRET_KEY_BYTES - written);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) fail_box("ecriture impossible", temporary, errno);
    written += static_cast<std::size_t>(count);
  }
  if (::fchmod(descriptor.get(), 0600) != 0 || ::fsync(descriptor.get()) != 0)
    fail_box("ecriture impossible", temporary, errno);
  // Releasing first hands over ownership, so the destructor does not close the same number again,
  // and the result of close can be checked.
  if (::close(descriptor.release()) != 0) fail_box("ecriture impossible", temporary, errno);
}

SecretKey random_key() {
  ensure_sodium();
  std::array<unsigned char, SECRET_KEY_BYTES> bytes{};
  crypto_secretbox_keygen(bytes.data());
  SecretKey key(bytes);
  // sodium_memzero is used because the compiler may drop an ordinary clearing of memory that is
  // not read again.
  sodium_memzero(bytes.data(), bytes.size());
  return key;
}

}  // namespace

SecretKey::~SecretKey() { sodium_memzero(bytes_.data(), bytes_.size()); }

std::optional<SecretKey> load_secret_key(const std::filesystem::path& key_path) {
  Descriptor descriptor(::open(key_path.c_str(), O_RDONLY | O_CLOEXEC));
  if (descriptor.get() < 0) {
    // Only a missing file counts as "no key"; other open errors throw, which keeps
    // `load_or_create_secret_key` from making a new key when one exists but cannot be opened.
    if (errno == ENOENT) return std::nullopt;
    fail_box("lecture impossible", key_path, errno);
  }
  // The extra byte reveals a file that is too long: it fills the buffer, so `length` differs from
  // SECRET_KEY_BYTES and the key is refused rather than cut.
  std::array<unsigned char, SECRET_KEY_BYTES + 1> buffer{};
  std::size_t length = 0;
  while (length < buffer.size()) {
    const ssize_t count = ::read(descriptor.get(), buffer.data() + length, buffer.size() - length);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) fail_box("lecture impossible", key_path, errno);
    if (count == 0) break;
    length += static_cast<std::size_t>(count);
  }
  if (length != SECRET_KEY_BYTES) {
    sodium_memzero(buffer.data(), buffer.size());
    throw std::runtime_error("Cle de protection invalide (taille incorrecte): " + key_path.string());
  }
  std::array<unsigned char, SECRET_KEY_BYTES> bytes{};
  std::memcpy(bytes.data(), buffer.data(), SECRET_KEY_BYTES);
  SecretKey key(bytes);
  sodium_memzero(buffer.data(), buffer.size());
  sodium_memzero(bytes.data(), bytes.size());
  return key;
}

SecretKey load_or_create_secret_key(const std::filesystem::path& key_path) {
  if (std::optional<SecretKey> existing = load_secret_key(key_path)) return *existing;
  if (key_path.has_parent_path()) std::filesystem::create_directories(key_path.parent_path());
  const SecretKey key = random_key();
  // The temporary file sits in the key's own folder because a hard link cannot cross file systems.
  const std::filesystem::path temporary =
      key_path.parent_path() / (key_path.filename().string() + "." + random_hex(8) + ".tmp");
  try {
    // The key is complete and flushed before it gets its final name, so another process cannot
    // load a partial one.
    write_key_file(temporary, key);
    // link, unlike rename, refuses to replace a key another process created meanwhile.
    if (::link(temporary.c_str(), key_path.c_str()) != 0 && errno != EEXIST)
      fail_box("creation impossible", key_path, errno);
  } catch (...) {
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    throw;
  }
  std::error_code ignored;
  std::filesystem::remove(temporary, ignored);
  // Reads the file back instead of returning `key`: if another process linked its key first, both
  // must use that one, or secrets sealed by one could not be opened by the other.
  if (std::optional<SecretKey> stored = load_secret_key(key_path)) return *stored;
  throw std::runtime_error("Cle de protection introuvable apres sa creation: " + key_path.string());
}

std::string seal_secret(std::string_view message, const SecretKey& key) {
  ensure_sodium();
  // The nonce takes 24 bytes and the tag 16, so a 5-byte message gives a 45-byte blob.
  std::string blob(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + message.size(), '\0');
  auto* out = reinterpret_cast<unsigned char*>(blob.data());
  // A fresh random nonce for each call, since secretbox must not reuse one with the same key. It
  // is stored in clear at the front because opening needs it.
  randombytes_buf(out, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(out + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(message.data()),
                        message.size(), out, key.data());
  return blob;
}

std::optional<std::string> open_secret(std::string_view blob, const SecretKey& key) {
  ensure_sodium();
  // Checked before the subtractions below, which are unsigned and would wrap on a shorter blob. A
  // blob of exactly this size holds an empty message.
  if (blob.size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) return std::nullopt;
  const auto* in = reinterpret_cast<const unsigned char*>(blob.data());
  const std::size_t cipher_size = blob.size() - crypto_secretbox_NONCEBYTES;
  std::string message(cipher_size - crypto_secretbox_MACBYTES, '\0');
  // The tag is verified before decryption, so a wrong key or altered blob gives nullopt, not
  // garbled text.
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(message.data()), in + crypto_secretbox_NONCEBYTES,
                                 cipher_size, in, key.data()) != 0)
    return std::nullopt;
  return message;
}

}  // namespace kelvoran_trading::platform
