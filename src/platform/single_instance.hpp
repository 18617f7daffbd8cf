// The single-instance lock: one running copy per user, so that two copies never drive one terminal
// and send duplicate orders.
//
// The lock is an exclusive `flock` on "KELVORAN_AI_TRADING_PRO.lock" in the local application folder,
// held for the life of the process; the kernel drops it when the process dies, so a crash never
// leaves a stale lock behind. The descriptor is closed on exec, so an installer started by the
// program does not inherit it. When the lock file cannot be created at all the program runs without
// protection rather than not at all.
//
// `InstanceLock` is a move-only owner of one attempt; `acquire_single_instance` and
// `release_single_instance` keep the process-wide one (thread-safe).
#pragma once

#include <filesystem>

namespace kelvoran_trading::platform {

enum class InstanceLockState {
  held,             // this process holds the lock
  held_elsewhere,   // another process (or another open of the file) holds it
  unavailable,      // the lock file could not be opened: no protection applies
  released,
};

class InstanceLock {
 public:
  // Creates the folder and the file when missing, then tries the lock without waiting.
  static InstanceLock try_acquire(const std::filesystem::path& file);

  InstanceLock(InstanceLock&& other) noexcept;
  InstanceLock& operator=(InstanceLock&& other) noexcept;
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  ~InstanceLock();

  InstanceLockState state() const { return state_; }
  // True when this process may run: it holds the lock, or no lock could apply.
  bool may_run() const { return state_ != InstanceLockState::held_elsewhere; }
  // Safe to call when nothing is held.
  void release();

 private:
  InstanceLock(int descriptor, InstanceLockState state) : descriptor_(descriptor), state_(state) {}
  int descriptor_ = -1;
  InstanceLockState state_ = InstanceLockState::released;
};

// local_application_folder()/"KELVORAN_AI_TRADING_PRO.lock".
std::filesystem::path single_instance_lock_path();

// Process-wide lock at `single_instance_lock_path()`: true when this process may run.
bool acquire_single_instance();
// Releases the process-wide lock if held; safe to call when nothing is held.
void release_single_instance();

}  // namespace kelvoran_trading::platform
