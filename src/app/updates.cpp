#include "app/updates.hpp"

#include <stdlib.h>

#include <algorithm>
#include <stdexcept>
#include <system_error>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/ascii.hpp"
#include "platform/crypto.hpp"
#include "platform/files.hpp"
#include "platform/process_launch.hpp"

namespace kelvoran_trading::app {

namespace {

using Reply = nlohmann::ordered_json;

Reply update_refusal(const std::string& message) { return Reply{{"ok", false}, {"message", message}}; }

// A manifest value as trimmed text; a missing (or null) key counts as empty, other JSON values
// are taken in their JSON spelling (a number 4 reads as "4").
std::string manifest_text(const nlohmann::json& manifest, const char* key) {
  const auto found = manifest.find(key);
  if (found == manifest.end() || found->is_null()) return {};
  if (found->is_string()) return std::string(platform::trim_ascii(found->get_ref<const std::string&>()));
  return std::string(platform::trim_ascii(found->dump()));
}

bool is_https_origin(const std::string& origin) {
  constexpr std::string_view scheme = "https://";
  if (!origin.starts_with(scheme)) return false;
  const std::string_view authority = std::string_view(origin).substr(scheme.size());
  // Host (and port) followed by the single slash that ends it, nothing else.
  return authority.size() >= 2 && authority.find('/') == authority.size() - 1 &&
         authority.find_first_of("@?#\\ ") == std::string_view::npos;
}

std::filesystem::path make_private_folder(const std::filesystem::path& parent) {
  std::string pattern = (parent / (std::string(UPDATE_FOLDER_PREFIX) + "XXXXXX")).string();
  // `mkdtemp` writes the chosen name over the X characters in place, so `pattern` holds the real
  // folder path afterwards. The folder is created for its owner alone.
  if (::mkdtemp(pattern.data()) == nullptr)
    throw std::system_error(errno, std::generic_category(), "creation du dossier " + pattern);
  return pattern;
}

}  // namespace

// Compares numbers as text, so a long piece cannot overflow an integer. This relies on leading
// zeros being stripped: "10" beats "9" by length, and equal lengths compare digit by digit.
std::strong_ordering VersionPiece::operator<=>(const VersionPiece& other) const {
  if (digits.size() != other.digits.size()) return digits.size() <=> other.digits.size();
  return digits.compare(other.digits) <=> 0;
}

Version internal::parse_version(std::string_view text) {
  const std::string_view trimmed = platform::trim_ascii(text);
  Version version;
  std::string_view rest = trimmed;
  while (true) {
    const std::size_t dot = rest.find('.');
    const std::string_view piece = rest.substr(0, dot);
    std::string digits;
    for (char character : piece)
      if (character >= '0' && character <= '9' && !(digits.empty() && character == '0'))
        digits.push_back(character);
    version.push_back(VersionPiece{digits.empty() ? "0" : digits});
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  return version;
}

void SystemInstallerHandOff::start_installer(const std::filesystem::path& installer) {
  platform::launch_detached_program(installer);
}

void SystemInstallerHandOff::end_process() { platform::end_process_immediately(0); }

Updater::Updater(std::shared_ptr<platform::Clock> clock, std::shared_ptr<platform::HttpsFetcher> fetcher,
                 std::shared_ptr<InstallerHandOff> hand_off, UpdaterSettings settings)
    : clock_(std::move(clock)),
      fetcher_(std::move(fetcher)),
      hand_off_(std::move(hand_off)),
      settings_(std::move(settings)),
      manifest_url_(settings_.trusted_origin + "updates/manifest.json") {
  // The checks read the members because the parameters have been moved from. Throwing here means
  // no updater exists with a missing dependency or a malformed origin.
  if (!clock_ || !fetcher_ || !hand_off_) throw std::invalid_argument("Updater: dependance manquante");
  if (!is_https_origin(settings_.trusted_origin))
    throw std::invalid_argument("origine de mise a jour invalide: " + settings_.trusted_origin);
}

Reply Updater::check_for_updates() const {
  try {
    const std::string body = fetcher_->get(platform::HttpsRequest{
        manifest_url_, {{"Cache-Control", "no-cache"}}, UPDATE_MANIFEST_TIMEOUT_SECONDS});
    // The parser rejects ill-formed UTF-8, which is the decoding check.
    const nlohmann::json manifest = nlohmann::json::parse(body);
    if (!manifest.is_object()) throw std::runtime_error("le manifeste n'est pas un objet JSON");
    const std::string latest = manifest_text(manifest, "version");
    if (latest.empty()) throw std::runtime_error("version absente du manifeste");
    const std::string url = manifest_text(manifest, "url");
    const bool available =
        !url.empty() && internal::parse_version(latest) > internal::parse_version(settings_.installed_version);
    return Reply{{"ok", true},
                 {"available", available},
                 {"current_version", settings_.installed_version},
                 {"latest_version", latest},
                 {"notes", manifest_text(manifest, "notes")},
                 {"url", url},
                 {"sha256", manifest_text(manifest, "sha256")}};
  } catch (const std::exception& error) {
    return update_refusal(std::string("Verification des mises a jour impossible: ") + error.what());
  }
}

Reply Updater::download_and_install_update(std::string_view url, std::string_view expected_sha256) const {
  const std::string address(platform::trim_ascii(url));
  if (!address.starts_with(settings_.trusted_origin))
    return update_refusal("Source de mise a jour non autorisee");

  std::string body;
  try {
    body = fetcher_->get(platform::HttpsRequest{address, {}, UPDATE_DOWNLOAD_TIMEOUT_SECONDS});
  } catch (const std::exception& error) {
    return update_refusal(std::string("Telechargement impossible: ") + error.what());
  }
  if (body.size() < UPDATE_MINIMUM_INSTALLER_BYTES)
    return update_refusal("Fichier telecharge anormalement petit: mise a jour refusee");

  const std::string expected = platform::ascii_lower(platform::trim_ascii(expected_sha256));
  if (expected.empty() || expected != platform::sha256_hex(body))
    return update_refusal("Empreinte du fichier invalide: mise a jour refusee");

  try {
    const std::filesystem::path installer = write_installer(body);
    try {
      hand_off_->start_installer(installer);
    } catch (...) {
      std::error_code ignored;
      std::filesystem::remove_all(installer.parent_path(), ignored);
      throw;
    }
  } catch (const std::exception& error) {
    return update_refusal(std::string("Lancement de l'installateur impossible: ") + error.what());
  }
  schedule_exit();
  return Reply{{"ok", true}, {"message", "Installateur lance: l'application va se fermer pour la mise a jour."}};
}

std::filesystem::path Updater::write_installer(const std::string& body) const {
  const std::filesystem::path parent = settings_.temporary_folder.empty()
                                           ? std::filesystem::temp_directory_path()
                                           : settings_.temporary_folder;
  const std::filesystem::path folder = make_private_folder(parent);
  const std::filesystem::path installer = folder / UPDATE_INSTALLER_NAME;
  try {
    platform::AtomicWriteOptions options;
    options.mode = 0700;  // only the owner may run or replace the installer
    platform::write_file_atomically(installer, body, options);
  } catch (...) {
    // The caller never learns the folder's path when the write fails, so it has to be removed
    // here.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    throw;
  }
  return installer;
}

// The reply must reach the page before the process ends, so the exit waits on the clock in a
// thread of its own; the thread owns what it needs, whatever happens to this object meanwhile.
void Updater::schedule_exit() const {
  // Detached because joining would hold back the reply for the whole delay.
  std::thread([clock = clock_, hand_off = hand_off_] {
    clock->sleep(UPDATE_EXIT_DELAY_SECONDS);
    hand_off->end_process();
  }).detach();
}

// The settings are left to the constructor's default, and its checks can throw out of this call.
std::shared_ptr<const Updater> make_system_updater(std::shared_ptr<platform::Clock> clock) {
  return std::make_shared<const Updater>(std::move(clock), std::make_shared<platform::CurlHttpsClient>(),
                                         std::make_shared<SystemInstallerHandOff>());
}

}  // namespace kelvoran_trading::app
