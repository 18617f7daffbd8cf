// The application's version: shown in the window title, printed by `--version`, and the installed
// version the update check compares.
#pragma once

#include <string_view>

namespace kelvoran_trading::app {

inline constexpr std::string_view APP_VERSION = "3.7.25";
inline constexpr std::string_view APP_TITLE = "KELVORAN AI TRADING PRO v3.7.25";

}  // namespace kelvoran_trading::app
