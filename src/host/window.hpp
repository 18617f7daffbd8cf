// The optional desktop window: a WebKitGTK view of the bridge's page.
//
// Built only with the KELVORAN_WINDOW CMake option (on when WebKitGTK is installed); otherwise
// `window_available` is false and the program runs headless. Every function here runs on the main
// thread except `close_window`, which any thread may call (the signal watcher does).
#pragma once

#include <string>
#include <string_view>

namespace kelvoran_trading::host {

struct WindowSettings {
  std::string title;
  std::string address;  // the bridge's address with the token in the fragment
  int width = 1536;
  int height = 960;
  int minimum_width = 1180;
  int minimum_height = 720;
  std::string background = "#030a17";
};

enum class MessageBoxKind { warning, error };

// True when the window is built in and a display answers (initialises the toolkit once).
bool window_available();
// Opens the window and runs its event loop; returns once the window has closed.
void run_window(const WindowSettings& settings);
// Asks the open window to close; does nothing when none is open.
void close_window();
// A modal message box with one OK button when the window is available; otherwise nothing (the
// caller also writes the text on standard error).
void show_message_box(std::string_view caption, std::string_view text, MessageBoxKind kind);

}  // namespace kelvoran_trading::host
