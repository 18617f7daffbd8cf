// Account passwords of the simulated broker, kept only as libsodium password hashes
// (crypto_pwhash_str, Argon2id). Thread-safe free functions.
#pragma once

#include <string>
#include <string_view>

namespace kelvoran_trading::terminal::simulator {

// The limits of the hash: interactive for an account kept in the state file; minimal for one that
// lives only in memory and is never written anywhere.
enum class HashStrength { interactive, minimal };

std::string hash_password(std::string_view password, HashStrength strength = HashStrength::interactive);
bool password_matches(std::string_view stored_hash, std::string_view password);

}  // namespace kelvoran_trading::terminal::simulator
