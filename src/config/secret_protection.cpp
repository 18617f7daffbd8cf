/*
 * Turns a password into storable text and back by chaining the sealing, key file and Base64
 * helpers. The one-argument forms only supply the default key path. Both directions must use the
 * same key file, and both refuse non-UTF-8 text.
 */
#include "config/secret_protection.hpp"

#include <stdexcept>

#include "platform/crypto.hpp"
#include "platform/paths.hpp"
#include "platform/secret_box.hpp"
#include "platform/utf8.hpp"

namespace kelvoran_trading::config {

using platform::is_valid_utf8;

std::filesystem::path master_key_path() { return platform::local_application_folder() / "master.key"; }

std::string protect(std::string_view secret) { return protect(secret, master_key_path()); }

std::string unprotect(std::string_view protected_text) { return unprotect(protected_text, master_key_path()); }

std::string protect(std::string_view secret, const std::filesystem::path& key_path) {
  // Tested before the key is touched, so a refused secret does not create a key file.
  if (!is_valid_utf8(secret)) throw std::runtime_error("Le mot de passe n'est pas un texte UTF-8 valide");
  return platform::base64_encode(platform::seal_secret(secret, platform::load_or_create_secret_key(key_path)));
}

std::string unprotect(std::string_view protected_text, const std::filesystem::path& key_path) {
  const std::optional<std::string> blob = platform::base64_decode(protected_text);
  if (!blob) throw std::runtime_error("Mot de passe enregistre illisible: le fichier n'est pas en Base64");
  // Uses the loading call that may find nothing: a newly created key could not open the existing
  // text and would hide the real cause.
  const std::optional<platform::SecretKey> key = platform::load_secret_key(key_path);
  if (!key)
    throw std::runtime_error(
        "Mot de passe enregistre illisible: la cle de protection de cet utilisateur est absente (" + key_path.string() +
        ")");
  // Empty when the bytes do not open under this key.
  std::optional<std::string> secret = platform::open_secret(*blob, *key);
  if (!secret)
    throw std::runtime_error(
        "Mot de passe enregistre illisible: il a ete protege par un autre utilisateur ou il est endommage");
  if (!is_valid_utf8(*secret)) throw std::runtime_error("Mot de passe enregistre illisible: texte non UTF-8");
  return std::move(*secret);
}

}  // namespace kelvoran_trading::config
