/*
 * Exercises the lock at two levels: `InstanceLock` objects on a chosen file, and the process-wide
 * functions that use a fixed path under the local application folder. Conflicts are provoked
 * inside one process by opening the same file again.
 */
#include "platform/single_instance.hpp"

#include <gtest/gtest.h>

#include "platform/files.hpp"
#include "support/temporary_folder.hpp"

namespace kelvoran_trading::platform {
namespace {

TEST(InstanceLock, OneHolderAtATimeUntilReleased) {
  testing::TemporaryFolder folder;
  const auto file = folder.path() / "KELVORAN AI TRADING" / "KELVORAN_AI_TRADING_PRO.lock";
  InstanceLock first = InstanceLock::try_acquire(file);
  EXPECT_EQ(first.state(), InstanceLockState::held);

  // flock conflicts between two opens of the file even inside one process, as between two copies.
  InstanceLock second = InstanceLock::try_acquire(file);
  EXPECT_EQ(second.state(), InstanceLockState::held_elsewhere);
  EXPECT_FALSE(second.may_run());

  first.release();
  // Releasing twice must be accepted and must leave the file free for the next holder.
  first.release();
  EXPECT_EQ(InstanceLock::try_acquire(file).state(), InstanceLockState::held);
}

TEST(InstanceLock, AnUnusableLockFileLetsTheProgramRun) {
  testing::TemporaryFolder folder;
  // A regular file stands where the lock's folder should be, so the lock file cannot be created.
  // That must read as unavailable, not as held elsewhere, or a folder problem would keep the
  // program from starting.
  write_file_atomically(folder.path() / "not-a-folder", "x");
  const InstanceLock lock = InstanceLock::try_acquire(folder.path() / "not-a-folder" / "x.lock");
  EXPECT_EQ(lock.state(), InstanceLockState::unavailable);
  EXPECT_TRUE(lock.may_run());
}

TEST(SingleInstance, ProcessLockLivesInTheLocalApplicationFolder) {
  testing::TemporaryFolder folder;
  // The override comes first because the lock path is derived from this variable.
  testing::EnvironmentOverride local("LOCALAPPDATA", folder.path().c_str());
  EXPECT_EQ(single_instance_lock_path(),
            folder.path() / "KELVORAN AI TRADING" / "KELVORAN_AI_TRADING_PRO.lock");
  EXPECT_TRUE(acquire_single_instance());
  EXPECT_TRUE(acquire_single_instance());  // already held by this process
  // A separate lock object on the same path shows that the process-wide lock is really held on the
  // file.
  EXPECT_FALSE(InstanceLock::try_acquire(single_instance_lock_path()).may_run());
  release_single_instance();
  release_single_instance();
  EXPECT_TRUE(InstanceLock::try_acquire(single_instance_lock_path()).may_run());
}

}  // namespace
}  // namespace kelvoran_trading::platform
