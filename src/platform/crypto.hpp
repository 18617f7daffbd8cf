// SHA-256, Base64, randomness and UUIDs, all from libsodium (initialised on first use).
// Thread-safe free functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvoran_trading::platform {

// Lower-case hex digest of the bytes.
std::string sha256_hex(std::string_view bytes);
// Standard alphabet with padding.
std::string base64_encode(std::string_view bytes);
// Absent when the text is not standard Base64 (surrounding whitespace is ignored).
std::optional<std::string> base64_decode(std::string_view text);
std::string random_bytes(std::size_t count);
// 2 x count lower-case hex digits from count random bytes.
std::string random_hex(std::size_t count);
std::string to_hex(std::string_view bytes);
// A random (version 4) UUID in its 36-character lower-case form.
std::string uuid4();
// Makes sure libsodium is ready; every function above calls it.
void ensure_sodium();

}  // namespace kelvoran_trading::platform
