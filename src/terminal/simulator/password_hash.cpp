/*
 * Turns a password into a self-contained hash string and checks a password against such a string,
 * calling ensure_sodium before any other libsodium work.
 */
#include "terminal/simulator/password_hash.hpp"

#include <sodium.h>

#include <stdexcept>

#include "platform/crypto.hpp"

namespace kelvoran_trading::terminal::simulator {

std::string hash_password(std::string_view password, HashStrength strength) {
  platform::ensure_sodium();
  char hashed[crypto_pwhash_STRBYTES];
  const bool interactive = strength == HashStrength::interactive;
  // The output string carries its own salt and limits, so hashing one password twice gives
  // different strings and verifying needs no strength argument.
  if (crypto_pwhash_str(hashed, password.data(), password.size(),
                        interactive ? crypto_pwhash_OPSLIMIT_INTERACTIVE : crypto_pwhash_OPSLIMIT_MIN,
                        interactive ? crypto_pwhash_MEMLIMIT_INTERACTIVE : crypto_pwhash_MEMLIMIT_MIN) != 0) {
    throw std::runtime_error("password hashing ran out of memory");
  }
  return hashed;
}

bool password_matches(std::string_view stored_hash, std::string_view password) {
  platform::ensure_sodium();
  // libsodium expects a null-terminated string, which a string_view does not guarantee, hence the
  // copy.
  const std::string terminated(stored_hash);
  return crypto_pwhash_str_verify(terminated.c_str(), password.data(), password.size()) == 0;
}

}  // namespace kelvoran_trading::terminal::simulator
