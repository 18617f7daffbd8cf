#include "host/application.hpp"

#include <unistd.h>

#include <memory>
#include <stdexcept>
#include <thread>
#include <utility>

#include "app/trading_api.hpp"
#include "app/version.hpp"
#include "backtest/backtest_desk.hpp"
#include "host/backtest_operations.hpp"
#include "host/http_bridge.hpp"
#include "host/page_operations.hpp"
#include "host/termination_signals.hpp"
#include "host/window.hpp"
#include "platform/crash_report.hpp"
#include "platform/paths.hpp"
#include "platform/single_instance.hpp"

namespace kelvoran_trading::host {

namespace {

// Closes the window when SIGINT or SIGTERM arrives while it is open.
class SignalWatcher {
 public:
  explicit SignalWatcher(TerminationSignals& signals)
      : signals_(signals), thread_([this] {
          if (signals_.wait() != 0) close_window();
        }) {}
  ~SignalWatcher() {
    signals_.interrupt();
    thread_.join();
  }
  SignalWatcher(const SignalWatcher&) = delete;
  SignalWatcher& operator=(const SignalWatcher&) = delete;

 private:
  TerminationSignals& signals_;
  std::thread thread_;
};

void serve_interface(app::TradingApi& api, const ApplicationOptions& options,
                     TerminationSignals& signals, std::ostream& output) {
  const std::filesystem::path web_folder = resource_root(options.resources) / "web" / "v3";
  if (!std::filesystem::is_regular_file(web_folder / "index.html")) {
    throw std::runtime_error("Interface introuvable: " + (web_folder / "index.html").string());
  }
  // Declared before the bridge, so the bridge's handlers are gone before the desk stops its run.
  backtest::BacktestDesk backtests(platform::local_application_folder() / "backtests" / "page");
  OperationTable operations = page_operations(api);
  operations.merge(backtest_operations(api, backtests));
  HttpBridge bridge(std::move(operations), web_folder);
  bridge.bind(options.port);
  bridge.start();
  if (!options.headless && window_available()) {
    {
      SignalWatcher watcher(signals);
      run_window({.title = std::string(app::APP_TITLE), .address = bridge.interface_address()});
    }
    // Closing the window shuts the API down; the clean-up calls it again.
    api.shutdown();
    bridge.stop();
    return;
  }
  output << "Interface: " << bridge.interface_address() << std::endl;
  signals.wait();
  bridge.stop();
  api.shutdown();
}

void clean_up(std::unique_ptr<app::TradingApi>& api) {
  if (api) {
    try {
      api->shutdown();
    } catch (...) {
      // The gateway is gone whatever its shutdown did; the lock must still be released.
    }
    // A worker stuck in a terminal call past its 2 s must not hold the process: the object is left
    // to the process's end, as a background thread would be.
    if (!api->workers_finished()) static_cast<void>(api.release());
  }
  platform::release_single_instance();
}

}  // namespace

std::filesystem::path resource_root(const std::optional<std::filesystem::path>& override) {
  if (override) return std::filesystem::absolute(*override);
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::filesystem::current_path();
  return program.parent_path();
}

int run_application(const ApplicationOptions& options, std::ostream& output, std::ostream& error) {
  if (!platform::acquire_single_instance()) {
    error << SECOND_INSTANCE_MESSAGE << std::endl;
    if (!options.headless) {
      show_message_box(SECOND_INSTANCE_CAPTION, SECOND_INSTANCE_MESSAGE, MessageBoxKind::warning);
    }
    return 1;
  }
  std::unique_ptr<app::TradingApi> api;
  try {
    TerminationSignals signals;
    api = std::make_unique<app::TradingApi>();
    serve_interface(*api, options, signals, output);
  } catch (...) {
    clean_up(api);
    throw;
  }
  clean_up(api);
  return 0;
}

std::string crash_box_text(const std::string& message, const std::string& report_line) {
  return "La V3 ne peut pas demarrer.\n\n" + message + "\n\n" + report_line;
}

void report_startup_failure(const std::exception_ptr& failure, std::ostream& error, bool dialog) {
  std::string report_line;
  try {
    const std::filesystem::path report = platform::write_crash_report(platform::crash_diagnostic(
        failure, platform::system_clock()->utc_now(), app::APP_VERSION));
    report_line = "Rapport: " + report.string();
  } catch (const std::exception& report_failure) {
    report_line = "Rapport: " + platform::crash_report_path().string() +
                  " (non ecrit: " + report_failure.what() + ")";
  }
  const std::string text = crash_box_text(platform::failure_message(failure), report_line);
  error << text << std::endl;
  if (dialog) show_message_box(CRASH_CAPTION, text, MessageBoxKind::error);
}

}  // namespace kelvoran_trading::host
