/*
 * Starts a program with posix_spawn, gives it a filtered environment and puts its two output
 * streams on pipes. Output lines are cut from a buffer that lasts between calls, and waiting for a
 * line or for the exit goes through the same poll helper. The exited_ flag tells the destructor
 * whether the child has already been reaped.
 */
#include "unit/host/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <stdexcept>

extern char** environ;

namespace kelvoran_trading::testing {

namespace {

// Gives false without polling once less than a millisecond is left. A closed pipe also counts as
// readable, and the read that follows then reports the end.
bool readable_within(int descriptor, std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) return false;
  pollfd entry{descriptor, POLLIN, 0};
  return ::poll(&entry, 1, static_cast<int>(left.count())) > 0;
}

// Fixes one point in time, so a loop of several waits shares a single budget instead of restarting
// it.
std::chrono::steady_clock::time_point deadline_after(double seconds) {
  return std::chrono::steady_clock::now() +
         std::chrono::duration_cast<std::chrono::steady_clock::duration>(
             std::chrono::duration<double>(seconds));
}

}  // namespace

std::optional<std::filesystem::path> program_under_test() {
  const char* program = std::getenv("KELVORAN_TEST_PROGRAM");
  if (program == nullptr || *program == '\0') return std::nullopt;
  return std::filesystem::path(program);
}

ChildProcess::ChildProcess(const std::filesystem::path& program,
                           const std::vector<std::string>& arguments,
                           const std::filesystem::path& home) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string variable = *entry;
    const std::string name = variable.substr(0, variable.find('='));
    // These are dropped so that the values appended below are the only ones. The rfind at position
    // 0 tests the prefix, so KELVORAN_TEST_PROGRAM is kept.
    if (name == "HOME" || name == "APPDATA" || name == "LOCALAPPDATA" || name == "DISPLAY" ||
        name == "WAYLAND_DISPLAY" || name.rfind("KELVORAN_CLOUD_", 0) == 0) {
      continue;
    }
    environment.push_back(variable);
  }
  environment.push_back("HOME=" + home.string());
  environment.push_back("APPDATA=" + (home / "roaming").string());
  environment.push_back("LOCALAPPDATA=" + (home / "local").string());

  std::vector<std::string> words{program.string()};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // The pointers refer to the strings' own storage, so neither vector may change before the spawn.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& variable : environment) envp.push_back(variable.data());
  envp.push_back(nullptr);

  int output_pipe[2];
  int error_pipe[2];
  // O_CLOEXEC closes the original pipe ends when the child's program starts; the copies made by
  // dup2 lack the flag and stay open as its output and error.
  if (::pipe2(output_pipe, O_CLOEXEC) != 0 || ::pipe2(error_pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, output_pipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, error_pipe[1], STDERR_FILENO);
  const int result = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  // The parent's write ends are closed next, since reads would never see the end of output while
  // one stayed open.
  posix_spawn_file_actions_destroy(&actions);
  ::close(output_pipe[1]);
  ::close(error_pipe[1]);
  output_ = output_pipe[0];
  error_ = error_pipe[0];
  // posix_spawn returns the error number itself, so errno is not consulted.
  if (result != 0) throw std::runtime_error(std::string("posix_spawn: ") + std::strerror(result));
}

ChildProcess::~ChildProcess() {
  // A reaped pid may already belong to another process, so it must not be signalled.
  if (!exited_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  ::close(output_);
  ::close(error_);
}

std::optional<std::string> ChildProcess::read_output_line(double deadline_seconds) {
  const auto deadline = deadline_after(deadline_seconds);
  for (;;) {
    // The buffer is searched before reading: if one read brings "a\nb\n", the next call returns
    // "b" without touching the pipe.
    const std::size_t newline = pending_output_.find('\n');
    if (newline != std::string::npos) {
      std::string line = pending_output_.substr(0, newline);
      pending_output_.erase(0, newline + 1);
      return line;
    }
    if (!readable_within(output_, deadline)) return std::nullopt;
    char buffer[512];
    const ssize_t count = ::read(output_, buffer, sizeof(buffer));
    if (count <= 0) return std::nullopt;
    pending_output_.append(buffer, static_cast<std::size_t>(count));
  }
}

void ChildProcess::send_signal(int number) { ::kill(pid_, number); }

std::optional<int> ChildProcess::wait_for_exit(double deadline_seconds) {
  // A pidfd becomes readable when the process ends, which lets poll apply the deadline. On a
  // timeout nothing is reaped, so the child can be waited for again.
  const int process = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
  if (process >= 0) {
    const bool ended = readable_within(process, deadline_after(deadline_seconds));
    ::close(process);
    if (!ended) return std::nullopt;
  }
  int status = 0;
  if (::waitpid(pid_, &status, 0) != pid_) return std::nullopt;
  // Set before the status is examined, because a child killed by a signal has been reaped too.
  exited_ = true;
  if (!WIFEXITED(status)) return std::nullopt;
  return WEXITSTATUS(status);
}

std::string ChildProcess::error_output() {
  std::string text;
  char buffer[512];
  ssize_t count = 0;
  while ((count = ::read(error_, buffer, sizeof(buffer))) > 0) {
    text.append(buffer, static_cast<std::size_t>(count));
  }
  return text;
}

std::optional<Interface> read_interface(ChildProcess& child) {
  const std::optional<std::string> line = child.read_output_line();
  if (!line) return std::nullopt;
  static const std::regex pattern(R"(^Interface: http://127\.0\.0\.1:(\d+)/#token=([0-9a-f]{64})$)");
  std::smatch match;
  // The whole line must match, and it is consumed even when it does not.
  if (!std::regex_match(*line, match, pattern)) return std::nullopt;
  return Interface{std::stoi(match[1]), match[2]};
}

}  // namespace kelvoran_trading::testing
