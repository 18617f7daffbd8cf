// SIGINT and SIGTERM turned into an ordinary wait: the handler only writes one byte to a pipe
// (the one thing a signal handler may safely do), and the program reads it on a thread of its
// choosing. Signals stay unblocked, so processes started by the program inherit a normal mask.
// One instance per process, created on the main thread; `wait` and `interrupt` are thread-safe.
#pragma once

namespace kelvoran_trading::host {

class TerminationSignals {
 public:
  // Installs the handlers. std::runtime_error when the pipe cannot be made.
  TerminationSignals();
  // Restores the default handlers.
  ~TerminationSignals();
  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;

  // Blocks until SIGINT or SIGTERM arrives, or `interrupt` is called; returns the signal number
  // (0 for `interrupt`).
  int wait();
  // Ends a `wait` in progress (or the next one) without a signal.
  void interrupt();

 private:
  int read_end_ = -1;
  int write_end_ = -1;
};

}  // namespace kelvoran_trading::host
