#include "config/secret_protection.hpp"

#include <stdexcept>

#include "platform/crypto.hpp"
#include "platform/paths.hpp"
#include "platform/secret_box.hpp"

namespace kelvoran_trading::config {

namespace {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text) {
  std::size_t position = 0;
  while (position < text.size()) {
    const auto lead = static_cast<unsigned char>(text[position]);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // range of the second byte
    if (lead < 0x80) {
      length = 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    if (position + length > text.size()) return false;
    for (std::size_t index = 1; index < length; ++index) {
      const auto byte = static_cast<unsigned char>(text[position + index]);
      const unsigned char minimum = index == 1 ? low : 0x80;
      const unsigned char maximum = index == 1 ? high : 0xBF;
      if (byte < minimum || byte > maximum) return false;
    }
    position += length;
  }
  return true;
}

}  // namespace

std::filesystem::path master_key_path() { return platform::local_application_folder() / "master.key"; }

std::string protect(std::string_view secret) { return protect(secret, master_key_path()); }

std::string unprotect(std::string_view protected_text) { return unprotect(protected_text, master_key_path()); }

std::string protect(std::string_view secret, const std::filesystem::path& key_path) {
  if (!is_valid_utf8(secret)) throw std::runtime_error("Le mot de passe n'est pas un texte UTF-8 valide");
  return platform::base64_encode(platform::seal_secret(secret, platform::load_or_create_secret_key(key_path)));
}

std::string unprotect(std::string_view protected_text, const std::filesystem::path& key_path) {
  const std::optional<std::string> blob = platform::base64_decode(protected_text);
  if (!blob) throw std::runtime_error("Mot de passe enregistre illisible: le fichier n'est pas en Base64");
  const std::optional<platform::SecretKey> key = platform::load_secret_key(key_path);
  if (!key)
    throw std::runtime_error(
        "Mot de passe enregistre illisible: la cle de protection de cet utilisateur est absente (" + key_path.string() +
        ")");
  std::optional<std::string> secret = platform::open_secret(*blob, *key);
  if (!secret)
    throw std::runtime_error(
        "Mot de passe enregistre illisible: il a ete protege par un autre utilisateur ou il est endommage");
  if (!is_valid_utf8(*secret)) throw std::runtime_error("Mot de passe enregistre illisible: texte non UTF-8");
  return std::move(*secret);
}

}  // namespace kelvoran_trading::config
