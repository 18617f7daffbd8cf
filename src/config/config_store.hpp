// The configuration store: the user's `BrokerConfig` in "broker.json" and the protected account
// password in "credentials.dat", in one folder (by default the configuration folder under APPDATA).
//
// The store holds only its paths and no lock; readers never see a half-written configuration because
// "broker.json" is replaced by an atomic rename of "broker.tmp". "credentials.dat" (mode 0600) holds
// one Base64 line of the password sealed by `protect`; the password is never written in clear.
// `load` migrates files of earlier versions in memory and does not rewrite them. Failures are
// std::runtime_error (file system, JSON, key file) or platform::ValidationError (a stored value its
// field cannot hold); nothing is deleted or repaired on failure.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "config/broker_config.hpp"

namespace kelvoran_trading::config {

struct SavedConnection {
  BrokerConfig config;
  std::string password;
};

class ConfigStore {
 public:
  // Computes the paths only; touches no file. Without a folder: platform::configuration_folder().
  // Without a key file: the user's own key (`master_key_path`). A backtest passes both, so that it
  // never reads or creates the user's files.
  explicit ConfigStore(std::optional<std::filesystem::path> folder = std::nullopt,
                       std::optional<std::filesystem::path> key_path = std::nullopt);

  const std::filesystem::path& folder() const { return folder_; }
  const std::filesystem::path& config_path() const { return config_path_; }
  const std::filesystem::path& credentials_path() const { return credentials_path_; }
  const std::filesystem::path& temporary_path() const { return temporary_path_; }

  // Writes the configuration (as `update_config`), then the protected password.
  void save(const BrokerConfig& config, std::string_view password) const;
  // Writes the configuration and deletes any saved password: for an account whose password nobody
  // verified, so that no password of another account is ever tried on it.
  void save_without_password(const BrokerConfig& config) const;
  // Replaces "broker.json" atomically; a failed write leaves the previous file intact.
  void update_config(const BrokerConfig& config) const;
  // Absent unless both files exist.
  std::optional<SavedConnection> load() const;
  // Deletes "broker.json", then "credentials.dat"; a missing file is not an error.
  void clear() const;

 private:
  std::filesystem::path folder_;
  std::filesystem::path config_path_;
  std::filesystem::path credentials_path_;
  std::filesystem::path temporary_path_;
  std::optional<std::filesystem::path> key_path_;  // absent: the user's key, looked up at each use
};

}  // namespace kelvoran_trading::config
