// The crash report written when start-up fails: "crash-v3.log" in the local application folder,
// UTF-8 text, each report replacing the previous one (written atomically, so a reader never sees
// half of two reports).
//
// The diagnostic names the error's type, its message and the chain of nested causes (errors thrown
// with std::throw_with_nested), which is as far back as C++20 can see from a catch block.
// Free functions, safe from any thread.
#pragma once

#include <exception>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/clock.hpp"

namespace kelvoran_trading::platform {

// local_application_folder()/"crash-v3.log".
std::filesystem::path crash_report_path();

// The message of the failure held by `failure` ("erreur inconnue" for a non-standard one).
std::string failure_message(const std::exception_ptr& failure);

// The full diagnostic: time, program version, then one block per error of the chain (type, message),
// outermost first.
std::string crash_diagnostic(const std::exception_ptr& failure, UtcTime when,
                             std::string_view program_version);

// Creates the folder with its parents and replaces the report with `diagnostic`; returns the
// report's path. Throws std::runtime_error when the report cannot be written.
std::filesystem::path write_crash_report(std::string_view diagnostic);

}  // namespace kelvoran_trading::platform
