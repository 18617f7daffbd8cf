// Where the program keeps its files.
//
// The roaming folder (`APPDATA`) holds the broker configuration, the scenario files and the
// simulator's state; the local folder (`LOCALAPPDATA`) holds the secret key, the single-instance
// lock and the crash report. Each variable falls back to the home folder when unset or empty, so
// tests point both at temporary folders. Nothing here creates a folder.
#pragma once

#include <filesystem>

namespace kelvoran_trading::platform {

std::filesystem::path home_folder();
std::filesystem::path roaming_data_folder();  // APPDATA, else home
std::filesystem::path local_data_folder();    // LOCALAPPDATA, else home

// roaming/"KELVORAN-AI-TRADING": broker.json, credentials.dat, the scenario files.
std::filesystem::path configuration_folder();
// local/"KELVORAN AI TRADING": crash report, secret key, single-instance lock.
std::filesystem::path local_application_folder();

}  // namespace kelvoran_trading::platform
