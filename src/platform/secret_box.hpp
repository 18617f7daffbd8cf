// Authenticated secret-key encryption (libsodium's secret box: XSalsa20-Poly1305) and the key file
// that holds a user's 32-byte key.
//
// A sealed blob is the 24-byte nonce followed by the ciphertext with its 16-byte tag; opening fails
// (absent) when the blob was sealed under another key or altered. The key file is created once,
// mode 0600, by a link that never replaces an existing file, so two first uses cannot end with two
// different keys; an existing key file is never rewritten. Keys are wiped from memory when dropped.
// Free functions, safe from any thread.
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kelvoran_trading::platform {

inline constexpr std::size_t SECRET_KEY_BYTES = 32;

class SecretKey {
 public:
  explicit SecretKey(const std::array<unsigned char, SECRET_KEY_BYTES>& bytes) : bytes_(bytes) {}
  SecretKey(const SecretKey&) = default;
  SecretKey& operator=(const SecretKey&) = default;
  ~SecretKey();

  const unsigned char* data() const { return bytes_.data(); }

 private:
  std::array<unsigned char, SECRET_KEY_BYTES> bytes_;
};

// The key in `key_path`, or absent when the file does not exist. std::runtime_error when it cannot be
// read or does not hold exactly 32 bytes.
std::optional<SecretKey> load_secret_key(const std::filesystem::path& key_path);
// The key in `key_path`, created first (with missing parent folders) when the file does not exist.
SecretKey load_or_create_secret_key(const std::filesystem::path& key_path);

std::string seal_secret(std::string_view message, const SecretKey& key);
std::optional<std::string> open_secret(std::string_view blob, const SecretKey& key);

}  // namespace kelvoran_trading::platform
