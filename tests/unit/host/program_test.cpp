// The built program as the user runs it: headless start, signals, a second copy, crash reports.
#include <gtest/gtest.h>
#include <httplib.h>

#include <csignal>
#include <filesystem>
#include <set>

#include "host/application.hpp"
#include "host/http_bridge.hpp"
#include "platform/files.hpp"
#include "support/temporary_folder.hpp"
#include "unit/host/child_process.hpp"

namespace kelvoran_trading::host {
namespace {

using testing::ChildProcess;
using testing::Interface;
using testing::read_interface;

// Posts an empty list with the token of the running copy. Returns -1 when no reply arrives at all,
// so a dead server cannot be mistaken for an HTTP status.
int integrations_status(const Interface& running) {
  httplib::Client client("127.0.0.1", running.port);
  const auto reply = client.Post("/api/integrations", {{TOKEN_HEADER, running.token}}, "[]",
                                 "application/json");
  return reply ? reply->status : -1;
}

// Collects paths at every depth but not contents, so comparing two results reveals files added or
// removed, not files rewritten in place.
std::set<std::filesystem::path> files_under(const std::filesystem::path& folder) {
  std::set<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    files.insert(entry.path());
  }
  return files;
}

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto configured = testing::program_under_test();
    // Skipping here returns from SetUp and keeps the test body from running, so the empty optional
    // is not dereferenced on the next line.
    if (!configured) GTEST_SKIP() << "KELVORAN_TEST_PROGRAM is not set (ctest sets it)";
    program = *configured;
    ASSERT_TRUE(std::filesystem::is_regular_file(program)) << program;
  }

  std::filesystem::path crash_report() const {
    return home.path() / "local" / "KELVORAN AI TRADING" / "crash-v3.log";
  }

  std::filesystem::path program;
  // GoogleTest builds a new fixture for each test, so a crash report found here can only come from
  // the same test's children.
  testing::TemporaryFolder home;
};

TEST_F(ProgramTest, HeadlessServesUntilATerminationSignalThenExitsCleanly) {
  for (const int signal_number : {SIGTERM, SIGINT}) {
    // Port 0 lets the system pick a free port; read_interface then supplies the one really in use.
    // Both passes share the home folder, so the second start also depends on the first copy having
    // exited.
    ChildProcess child(program, {"--headless", "--port", "0"}, home.path());
    const auto running = read_interface(child);
    ASSERT_TRUE(running) << child.error_output();
    EXPECT_EQ(integrations_status(*running), 200);
    child.send_signal(signal_number);
    EXPECT_EQ(child.wait_for_exit(), 0) << "signal " << signal_number;
  }
  // Checked after both signals: a requested stop must not be recorded as a crash.
  EXPECT_FALSE(std::filesystem::exists(crash_report()));
}

TEST_F(ProgramTest, ASecondCopyIsRefusedWithoutSideEffectsAndTheFirstKeepsAnswering) {
  ChildProcess first(program, {"--headless", "--port", "0"}, home.path());
  const auto running = read_interface(first);
  ASSERT_TRUE(running) << first.error_output();
  // Taken once the first copy is serving, so that the files it creates while starting belong to
  // the baseline.
  const auto files_before = files_under(home.path());

  ChildProcess second(program, {"--headless", "--port", "0"}, home.path());
  const std::optional<int> refused = second.wait_for_exit();
  ASSERT_TRUE(refused.has_value());
  EXPECT_NE(*refused, 0);
  // Nothing may reach standard output, where a running copy announces its interface.
  EXPECT_FALSE(second.read_output_line().has_value());
  EXPECT_EQ(second.error_output(), std::string(SECOND_INSTANCE_MESSAGE) + "\n");
  EXPECT_EQ(files_under(home.path()), files_before);

  EXPECT_EQ(integrations_status(*running), 200);
  // The first copy must be gone before the third starts, or the third would be refused like the
  // second.
  first.send_signal(SIGTERM);
  EXPECT_EQ(first.wait_for_exit(), 0);

  // Once the first copy has ended, the next one starts.
  ChildProcess third(program, {"--headless", "--port", "0"}, home.path());
  ASSERT_TRUE(read_interface(third)) << third.error_output();
  third.send_signal(SIGTERM);
  EXPECT_EQ(third.wait_for_exit(), 0);
}

TEST_F(ProgramTest, AStartupFailureReplacesTheCrashReport) {
  testing::TemporaryFolder empty_resources;
  {
    // An empty resources folder makes the start fail because the interface files cannot be found.
    ChildProcess child(program, {"--headless", "--resources", empty_resources.path().string()},
                       home.path());
    const std::optional<int> status = child.wait_for_exit();
    ASSERT_TRUE(status.has_value());
    EXPECT_NE(*status, 0);
    const std::string error = child.error_output();
    // rfind with position 0 matches only at the very beginning, so this is a prefix test.
    EXPECT_EQ(error.rfind("La V3 ne peut pas demarrer.\n\nInterface introuvable: ", 0), 0U) << error;
    EXPECT_NE(error.find("\n\nRapport: " + crash_report().string() + "\n"), std::string::npos)
        << error;
  }
  // Read now, because the next failure writes to the same path.
  const std::string first_report = platform::read_file(crash_report());
  EXPECT_NE(first_report.find("Interface introuvable"), std::string::npos);
  EXPECT_NE(first_report.find("std::runtime_error"), std::string::npos);

  // A second failure, for another reason: the port is taken.
  testing::TemporaryFolder web;
  HttpBridge occupant({}, web.path());
  // The occupant stays alive to the end of the test, so the port it was given is still taken when
  // the child asks for it.
  const int port = occupant.bind(0);
  {
    ChildProcess child(program, {"--headless", "--port", std::to_string(port)}, home.path());
    const std::optional<int> status = child.wait_for_exit();
    ASSERT_TRUE(status.has_value());
    EXPECT_NE(*status, 0);
  }
  const std::string second_report = platform::read_file(crash_report());
  EXPECT_NE(second_report.find("Le port " + std::to_string(port)), std::string::npos);
  // The first failure's text must be gone, which shows that the report is replaced and not
  // appended to.
  EXPECT_EQ(second_report.find("Interface introuvable"), std::string::npos);
}

TEST_F(ProgramTest, PrintsItsVersion) {
  ChildProcess child(program, {"--version"}, home.path());
  // The version is a literal here and has to change together with the program's own.
  EXPECT_EQ(child.read_output_line(), "3.7.25");
  EXPECT_EQ(child.wait_for_exit(), 0);
}

}  // namespace
}  // namespace kelvoran_trading::host
