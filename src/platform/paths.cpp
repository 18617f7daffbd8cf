/*
 * Works out the program's folders from environment variables read again at each call, so a changed
 * variable takes effect at once.
 */
#include "platform/paths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace kelvoran_trading::platform {

namespace {

std::filesystem::path folder_from_environment(const char* name) {
  const char* value = std::getenv(name);
  // An empty variable counts as unset; otherwise the folders built on it would become relative
  // paths.
  if (value != nullptr && *value != '\0') return value;
  return home_folder();
}

}  // namespace

std::filesystem::path home_folder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  // Without `HOME`, the user database gives the folder; the current directory is the last resort.
  if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr)
    return entry->pw_dir;
  return std::filesystem::current_path();
}

std::filesystem::path roaming_data_folder() { return folder_from_environment("APPDATA"); }
std::filesystem::path local_data_folder() { return folder_from_environment("LOCALAPPDATA"); }

std::filesystem::path configuration_folder() { return roaming_data_folder() / "KELVORAN-AI-TRADING"; }
std::filesystem::path local_application_folder() { return local_data_folder() / "KELVORAN AI TRADING"; }

}  // namespace kelvoran_trading::platform
