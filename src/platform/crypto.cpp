/*
 * Wraps libsodium's C buffers in std::string values. Hashing, Base64 and random bytes call
 * ensure_sodium before the library does its work; random_hex and uuid4 reach it through
 * random_bytes and finish in to_hex.
 */
#include "platform/crypto.hpp"

#include "platform/ascii.hpp"

#include <sodium.h>

#include <stdexcept>

namespace kelvoran_trading::platform {

void ensure_sodium() {
  // sodium_init returns 0 the first time, 1 when already initialised and -1 on failure. The static
  // keeps the outcome, so after a failure later calls throw too.
  static const bool ready = sodium_init() >= 0;
  if (!ready) throw std::runtime_error("libsodium indisponible");
}

std::string to_hex(std::string_view bytes) {
  // Two digits per byte plus the terminating NUL that sodium_bin2hex writes, which pop_back then
  // drops.
  std::string out(bytes.size() * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  out.pop_back();
  return out;
}

std::string sha256_hex(std::string_view bytes) {
  ensure_sodium();
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  return to_hex({reinterpret_cast<const char*>(digest), sizeof digest});
}

std::string base64_encode(std::string_view bytes) {
  ensure_sodium();
  // The macro's length includes the NUL: 3 bytes need 4 characters, hence 5.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();
  return out;
}

std::optional<std::string> base64_decode(std::string_view text) {
  ensure_sodium();
  text = trim_ascii(text);
  // Four characters decode to at most three bytes, so the text's own size is always enough room.
  std::string out(text.size(), '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  // Without an ignore set, decoding stops at the first foreign character, inner blanks included.
  // Because an end pointer is passed, libsodium leaves it to the caller to check that the whole
  // text was consumed.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                        nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(length);
  return out;
}

std::string random_bytes(std::size_t count) {
  ensure_sodium();
  std::string out(count, '\0');
  randombytes_buf(out.data(), count);
  return out;
}

std::string random_hex(std::size_t count) { return to_hex(random_bytes(count)); }

std::string uuid4() {
  std::string bytes = random_bytes(16);
  // The high half of byte 6 holds the version: 0xAB becomes 0x4B.
  bytes[6] = static_cast<char>((bytes[6] & 0x0F) | 0x40);
  // The top two bits of byte 8 become 10, the standard variant, so the fourth group starts with 8,
  // 9, a or b.
  bytes[8] = static_cast<char>((bytes[8] & 0x3F) | 0x80);
  const std::string hex = to_hex(bytes);
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
         hex.substr(20);
}

}  // namespace kelvoran_trading::platform
