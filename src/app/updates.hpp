// The update check and the installer hand-off behind `check_for_updates` and
// `download_and_install_update`.
//
// `Updater` reads the manifest of the trusted update server and, on request, downloads the
// installer, checks its size and SHA-256 digest, writes it into a fresh private folder, starts it
// and ends the process 1.5 seconds later so the reply still reaches the page. It touches no trading
// state and takes no lock: the API calls it without its own lock, so a slow download never holds up
// the workers. The fetcher, the clock and the hand-off (launch and exit) are injected so tests run
// against doubles and a local server. Every reply is the JSON object the page receives.
#pragma once

#include <compare>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "app/version.hpp"
#include "platform/clock.hpp"
#include "platform/https_client.hpp"

namespace kelvoran_trading::app {

// The build's update server: HTTPS scheme, host, and the slash that ends the host. Defined in
// update_origin.cpp, the one file the build's origin setting recompiles.
extern const std::string UPDATE_TRUSTED_ORIGIN;
extern const std::string UPDATE_MANIFEST_URL;

inline constexpr double UPDATE_MANIFEST_TIMEOUT_SECONDS = 8.0;
inline constexpr double UPDATE_DOWNLOAD_TIMEOUT_SECONDS = 120.0;
inline constexpr std::size_t UPDATE_MINIMUM_INSTALLER_BYTES = 1'000'000;
inline constexpr double UPDATE_EXIT_DELAY_SECONDS = 1.5;
inline constexpr std::string_view UPDATE_FOLDER_PREFIX = "kelvoran-update-";
inline constexpr std::string_view UPDATE_INSTALLER_NAME = "KELVORAN_AI_TRADING_Setup.exe";

// One piece of a version number: the value of its decimal digits, kept as text without leading
// zeros so that arbitrarily long pieces compare by value.
struct VersionPiece {
  std::string digits;  // "0" when the piece has no digit
  std::strong_ordering operator<=>(const VersionPiece& other) const;
  bool operator==(const VersionPiece& other) const = default;
};
using Version = std::vector<VersionPiece>;

// Trimmed, cut at every "."; "v3", "3-beta" and "3" all give 3, an empty piece 0. Versions compare
// piece by piece; a proper prefix is the smaller (3.7 < 3.7.0).
namespace internal {
Version parse_version(std::string_view text);
}  // namespace internal

// Starting the written installer and ending the process; replaced by a double in tests.
class InstallerHandOff {
 public:
  virtual ~InstallerHandOff() = default;
  // Throws std::runtime_error when the installer cannot be started.
  virtual void start_installer(const std::filesystem::path& installer) = 0;
  // Ends the whole process with status 0 at once, without the orderly shutdown.
  virtual void end_process() = 0;
};

// posix_spawn of the installer and `_exit(0)`.
class SystemInstallerHandOff final : public InstallerHandOff {
 public:
  void start_installer(const std::filesystem::path& installer) override;
  void end_process() override;
};

struct UpdaterSettings {
  // Must be an https:// origin ending with the slash after the host.
  std::string trusted_origin = UPDATE_TRUSTED_ORIGIN;
  std::string installed_version = std::string(APP_VERSION);
  // Parent of the "kelvoran-update-..." folders; empty means the system's temporary folder.
  std::filesystem::path temporary_folder;
};

class Updater {
 public:
  // std::invalid_argument when the origin is not an https:// origin ending with "/".
  Updater(std::shared_ptr<platform::Clock> clock, std::shared_ptr<platform::HttpsFetcher> fetcher,
          std::shared_ptr<InstallerHandOff> hand_off, UpdaterSettings settings = {});

  nlohmann::ordered_json check_for_updates() const;
  nlohmann::ordered_json download_and_install_update(std::string_view url,
                                                     std::string_view expected_sha256 = {}) const;

  const std::string& trusted_origin() const { return settings_.trusted_origin; }
  const std::string& manifest_url() const { return manifest_url_; }

 private:
  std::filesystem::path write_installer(const std::string& body) const;
  void schedule_exit() const;

  std::shared_ptr<platform::Clock> clock_;
  std::shared_ptr<platform::HttpsFetcher> fetcher_;
  std::shared_ptr<InstallerHandOff> hand_off_;
  UpdaterSettings settings_;
  std::string manifest_url_;
};

// The program's updater: the build's origin, libcurl with the system's trust anchors, the real
// launch and exit.
std::shared_ptr<const Updater> make_system_updater(std::shared_ptr<platform::Clock> clock);

}  // namespace kelvoran_trading::app
