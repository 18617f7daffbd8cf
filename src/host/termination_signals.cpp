/*
 * Carries a signal number as one byte through a pipe, from the handler to `wait`. A handler
 * receives no object, so it finds the write end in a process-wide atomic. The constructor fills
 * that atomic before installing the handlers, and the destructor restores the defaults before
 * clearing it and closing the pipe.
 */
#include "host/termination_signals.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <stdexcept>

namespace kelvoran_trading::host {

namespace {

std::atomic<int> signal_pipe{-1};

extern "C" void on_termination_signal(int number) {
  // `write` can change errno, and the interrupted code may be about to read its own value.
  const int saved_errno = errno;
  const int descriptor = signal_pipe.load();
  if (descriptor >= 0) {
    const auto byte = static_cast<unsigned char>(number);
    [[maybe_unused]] const ssize_t written = ::write(descriptor, &byte, 1);
  }
  errno = saved_errno;
}

void install(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

}  // namespace

TerminationSignals::TerminationSignals() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("Signaux indisponibles");
  read_end_ = ends[0];
  // Made non-blocking next: on a full pipe the handler drops its byte instead of hanging the
  // thread.
  write_end_ = ends[1];
  ::fcntl(write_end_, F_SETFL, ::fcntl(write_end_, F_GETFL) | O_NONBLOCK);
  signal_pipe.store(write_end_);
  install(on_termination_signal);
}

TerminationSignals::~TerminationSignals() {
  install(SIG_DFL);
  signal_pipe.store(-1);
  ::close(read_end_);
  ::close(write_end_);
}

int TerminationSignals::wait() {
  unsigned char byte = 0;
  for (;;) {
    const ssize_t count = ::read(read_end_, &byte, 1);
    if (count == 1) return byte;
    if (count < 0 && errno == EINTR) continue;
    // End of file or another read error looks like `interrupt`.
    return 0;
  }
}

void TerminationSignals::interrupt() {
  const unsigned char byte = 0;
  [[maybe_unused]] const ssize_t written = ::write(write_end_, &byte, 1);
}

}  // namespace kelvoran_trading::host
