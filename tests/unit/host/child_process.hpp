// Runs the built `kelvoran` program as a child process for the process-level tests: its own
// environment (HOME, APPDATA and LOCALAPPDATA in a test folder, no display), its standard output and
// error captured. Waits have a generous deadline so a broken program fails the test instead of
// hanging it; they never pace the test.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kelvoran_trading::testing {

// The program under test (KELVORAN_TEST_PROGRAM); absent when the variable is not set.
std::optional<std::filesystem::path> program_under_test();

class ChildProcess {
 public:
  // Starts `program arguments...` with HOME, APPDATA and LOCALAPPDATA under `home`.
  ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
               const std::filesystem::path& home);
  ~ChildProcess();  // kills the child if it still runs
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // The next line of standard output (without the newline), absent at end of output or deadline.
  std::optional<std::string> read_output_line(double deadline_seconds = 30.0);
  void send_signal(int number);
  // The exit status, or absent when the child did not end before the deadline (or was killed by
  // a signal).
  std::optional<int> wait_for_exit(double deadline_seconds = 30.0);
  // Everything written on standard error (reads to the end; call after the child ended).
  std::string error_output();

 private:
  pid_t pid_ = -1;
  int output_ = -1;
  int error_ = -1;
  std::string pending_output_;
  bool exited_ = false;
};

// Where a headless program serves its page: the port and token of its "Interface:" line.
struct Interface {
  int port = 0;
  std::string token;
};

// Reads the next output line as the "Interface:" line; absent when it is not one.
std::optional<Interface> read_interface(ChildProcess& child);

}  // namespace kelvoran_trading::testing
