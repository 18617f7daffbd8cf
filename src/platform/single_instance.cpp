/*
 * Lets one process at a time hold an exclusive `flock` on a file. `InstanceLock` owns the
 * descriptor and gives up the lock when released or destroyed. `acquire_single_instance` moves a
 * lock it obtained into a process-wide holder, where it stays until `release_single_instance` or
 * the end of the process.
 */
#include "platform/single_instance.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

#include "platform/paths.hpp"

namespace kelvoran_trading::platform {

InstanceLock InstanceLock::try_acquire(const std::filesystem::path& file) {
  // A failure here is not reported by itself: without the folder, `open` fails and the state
  // becomes `unavailable`.
  std::error_code ignored;
  std::filesystem::create_directories(file.parent_path(), ignored);
  const int descriptor = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (descriptor < 0) return InstanceLock(-1, InstanceLockState::unavailable);
  int result = 0;
  do {
    result = ::flock(descriptor, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result == 0) return InstanceLock(descriptor, InstanceLockState::held);
  // Read before `close`, which may change `errno`.
  const bool busy = errno == EWOULDBLOCK;
  ::close(descriptor);
  return InstanceLock(-1, busy ? InstanceLockState::held_elsewhere : InstanceLockState::unavailable);
}

// The source is left with descriptor -1, so its destructor does not drop the lock just handed
// over.
InstanceLock::InstanceLock(InstanceLock&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)),
      state_(std::exchange(other.state_, InstanceLockState::released)) {}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
  // Without this test, a self-move would release the lock it is meant to keep.
  if (this != &other) {
    release();
    descriptor_ = std::exchange(other.descriptor_, -1);
    state_ = std::exchange(other.state_, InstanceLockState::released);
  }
  return *this;
}

InstanceLock::~InstanceLock() { release(); }

// May be called repeatedly: once the descriptor is -1, only the state is set again.
void InstanceLock::release() {
  if (descriptor_ >= 0) {
    ::flock(descriptor_, LOCK_UN);
    ::close(descriptor_);
    descriptor_ = -1;
  }
  state_ = InstanceLockState::released;
}

std::filesystem::path single_instance_lock_path() {
  return local_application_folder() / "KELVORAN_AI_TRADING_PRO.lock";
}

namespace {

std::mutex process_lock_mutex;
std::optional<InstanceLock> process_lock;

}  // namespace

bool acquire_single_instance() {
  std::lock_guard guard(process_lock_mutex);
  // `flock` treats each `open` of the file separately, so a second attempt from this process would
  // find its own lock in the way.
  if (process_lock && process_lock->state() == InstanceLockState::held) return true;
  InstanceLock attempt = InstanceLock::try_acquire(single_instance_lock_path());
  // Read before the move below, which leaves `attempt` in the `released` state.
  const bool may_run = attempt.may_run();
  if (attempt.state() == InstanceLockState::held) process_lock.emplace(std::move(attempt));
  return may_run;
}

void release_single_instance() {
  std::lock_guard guard(process_lock_mutex);
  process_lock.reset();
}

}  // namespace kelvoran_trading::platform
