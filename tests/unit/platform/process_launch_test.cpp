/*
 * Launches real files and judges the launcher by what happens to them. A shell script writes what
 * it can see of its own process to a report, which is read once the child has ended. Files that
 * cannot be started must raise an exception in the caller.
 */
#include "platform/process_launch.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

#include "platform/files.hpp"
#include "support/temporary_folder.hpp"

namespace kelvoran_trading::platform {
namespace {

constexpr int INHERITABLE_DESCRIPTOR = 37;

// The launched program reports its argument count, whether our descriptor reached it, and its
// session: it must lead a session of its own.
TEST(ProcessLaunchTest, StartsWithoutArgumentsOrInheritedDescriptorsInItsOwnSession) {
  testing::TemporaryFolder folder;
  const auto report = folder.path() / "report.txt";
  const auto program = folder.path() / "program.sh";
  AtomicWriteOptions executable;
  executable.mode = 0700;
  // The script writes three lines: its argument count, whether /proc lists the descriptor, and
  // whether field 6 of its stat entry, the session id, equals its own pid.
  write_file_atomically(program,
                        "#!/bin/sh\n"
                        "{ echo \"$#\"\n"
                        "  if [ -e /proc/$$/fd/" + std::to_string(INHERITABLE_DESCRIPTOR) +
                            " ]; then echo open; else echo closed; fi\n"
                            "  [ \"$(cut -d' ' -f6 /proc/$$/stat)\" = \"$$\" ] && echo leader || echo member\n"
                            "} > '" + report.string() + "'\n",
                        executable);

  // A descriptor without close-on-exec, as a careless library might leave one.
  const int descriptor = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(descriptor, 0);
  // `dup2` leaves close-on-exec unset on the copy, so descriptor 37 would survive into the program
  // unless the launch deals with it.
  ASSERT_EQ(::dup2(descriptor, INHERITABLE_DESCRIPTOR), INHERITABLE_DESCRIPTOR);
  ::close(descriptor);

  const pid_t child = launch_detached_program(program);
  int status = 0;
  // Waiting reaps the child and also ensures that the report is complete before it is read.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ::close(INHERITABLE_DESCRIPTOR);
  ASSERT_TRUE(WIFEXITED(status));

  std::ifstream lines(report);
  std::string count, inherited, session;
  std::getline(lines, count);
  std::getline(lines, inherited);
  std::getline(lines, session);
  EXPECT_EQ(count, "0");
  EXPECT_EQ(inherited, "closed");
  EXPECT_EQ(session, "leader");
}

TEST(ProcessLaunchTest, AFileThatCannotRunIsAFailure) {
  testing::TemporaryFolder folder;
  const auto not_a_program = folder.path() / "setup.exe";
  AtomicWriteOptions executable;
  executable.mode = 0700;
  // The mode allows execution, but 64 bytes of 0x7f are neither a binary nor a script, so the
  // failure comes from starting the file and not from its permissions.
  write_file_atomically(not_a_program, std::string(64, '\x7f'), executable);
  EXPECT_THROW(launch_detached_program(not_a_program), std::runtime_error);
  EXPECT_THROW(launch_detached_program(folder.path() / "absent"), std::runtime_error);
}

}  // namespace
}  // namespace kelvoran_trading::platform
