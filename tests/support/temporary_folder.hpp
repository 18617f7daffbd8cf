// A fresh folder under the system's temporary folder, removed with everything in it on destruction.
// `EnvironmentOverride` sets an environment variable for a test's lifetime and restores it after
// (APPDATA, LOCALAPPDATA, HOME...). Tests that use it must not run in parallel threads.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace kelvoran_trading::testing {

class TemporaryFolder {
 public:
  TemporaryFolder();
  ~TemporaryFolder();
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

class EnvironmentOverride {
 public:
  // A null value unsets the variable.
  EnvironmentOverride(std::string name, const char* value);
  ~EnvironmentOverride();
  EnvironmentOverride(const EnvironmentOverride&) = delete;
  EnvironmentOverride& operator=(const EnvironmentOverride&) = delete;

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

}  // namespace kelvoran_trading::testing
