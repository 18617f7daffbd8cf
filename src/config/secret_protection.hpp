// Protection of the saved account password, standing in for the Windows per-user data protection:
// the secret is sealed with a 32-byte key of the current user kept in "master.key" (mode 0600) in the
// local application folder, never beside "broker.json", and written as standard Base64 with padding.
//
// `protect` creates the key on first use; `unprotect` never creates or rewrites it. A text that does
// not open under the key (sealed for another user, altered, or the key lost) fails with a French
// std::runtime_error, and nothing is written. The secret is never logged. Free functions, no lock.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace kelvoran_trading::config {

// local application folder / "master.key".
std::filesystem::path master_key_path();

// Base64 of the sealed UTF-8 bytes of the secret.
std::string protect(std::string_view secret);
// The secret of a `protect` text.
std::string unprotect(std::string_view protected_text);

// The same with an explicit key file.
std::string protect(std::string_view secret, const std::filesystem::path& key_path);
std::string unprotect(std::string_view protected_text, const std::filesystem::path& key_path);

}  // namespace kelvoran_trading::config
