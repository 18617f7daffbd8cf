// Account passwords of the simulated broker, kept only as libsodium password hashes
// (crypto_pwhash_str, Argon2id with the interactive limits). Thread-safe free functions.
#pragma once

#include <string>
#include <string_view>

namespace kelvoran_trading::terminal::simulator {

std::string hash_password(std::string_view password);
bool password_matches(std::string_view stored_hash, std::string_view password);

}  // namespace kelvoran_trading::terminal::simulator
