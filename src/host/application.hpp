// The process entry of the desktop application: single instance, the API object, the window or the
// headless bridge, and the clean-up that always runs.
//
// Sequence: take the single-instance lock (a second copy prints SECOND_INSTANCE_MESSAGE on the error
// stream and returns 1, having created nothing); create the one `TradingApi`; serve the page through
// the HTTP bridge, in the window when one is built and a display exists and --headless was not given,
// else headless until SIGINT or SIGTERM; then call `shutdown` again and release the lock, also when a
// step failed. A failure escaping start-up reaches `run_program`, which writes "crash-v3.log" and
// shows the error box text.
#pragma once

#include <filesystem>
#include <optional>
#include <ostream>

namespace kelvoran_trading::host {

inline constexpr const char* SECOND_INSTANCE_MESSAGE =
    "KELVORAN AI TRADING est deja ouvert. Fermez l'autre fenetre avant de relancer le logiciel.";
inline constexpr const char* SECOND_INSTANCE_CAPTION = "KELVORAN AI TRADING";
inline constexpr const char* CRASH_CAPTION = "KELVORAN AI TRADING V3";

struct ApplicationOptions {
  bool headless = false;
  int port = 0;  // 0 picks a free port
  std::optional<std::filesystem::path> resources;  // overrides the resource root
};

// The folder under which web/v3 lies: `override` when given, else the program's own folder.
std::filesystem::path resource_root(const std::optional<std::filesystem::path>& override = {});

// Runs the application; returns the process exit status. Start-up failures propagate after the
// clean-up.
int run_application(const ApplicationOptions& options, std::ostream& output, std::ostream& error);

// The text of the start-up failure box: "La V3 ne peut pas demarrer.", the message, the report path.
std::string crash_box_text(const std::string& message, const std::string& report_line);

// Writes the crash report for `failure` and shows its box text (on `error`, and in a dialog when
// `dialog` is true and a window toolkit is available).
void report_startup_failure(const std::exception_ptr& failure, std::ostream& error, bool dialog);

// `kelvoran` with its command line (host/command_line.hpp); returns the process exit status: 2 for a
// refused command line.
int run_program(int argc, char** argv);

}  // namespace kelvoran_trading::host
