/*
 * Checks the text built from a chain of nested exceptions and the place where a crash report is
 * written. The file tests redirect the environment variables to a temporary folder, so that the
 * expected paths are known.
 */
#include "platform/crash_report.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/errors.hpp"
#include "platform/files.hpp"
#include "support/temporary_folder.hpp"

namespace kelvoran_trading::platform {
namespace {

// `throw_with_nested` captures the exception being handled, so it must run inside the inner catch
// block; the pointer returned holds the runtime error with the validation error nested in it.
std::exception_ptr nested_failure() {
  try {
    try {
      throw ValidationError("Fichier de configuration illisible");
    } catch (...) {
      std::throw_with_nested(std::runtime_error("Chargement impossible"));
    }
  } catch (...) {
    return std::current_exception();
  }
}

TEST(CrashReport, DiagnosticNamesEachErrorOfTheChain) {
  const std::string text = crash_diagnostic(nested_failure(), from_epoch_seconds(0.0), "3.7.25");
  EXPECT_NE(text.find("KELVORAN AI TRADING PRO v3.7.25"), std::string::npos);
  EXPECT_NE(text.find("Date: 1970-01-01T00:00:00Z"), std::string::npos);
  const auto outer = text.find("Message: Chargement impossible");
  const auto inner = text.find("Message: Fichier de configuration illisible");
  // Both positions must be found before they are compared: `npos` is the largest value, so a
  // missing inner message would otherwise satisfy the order check.
  ASSERT_NE(outer, std::string::npos);
  ASSERT_NE(inner, std::string::npos);
  EXPECT_LT(outer, inner);
  EXPECT_NE(text.find("kelvoran_trading::platform::ValidationError"), std::string::npos);
  EXPECT_EQ(failure_message(nested_failure()), "Chargement impossible");
  // An int does not derive from `std::exception` and has no message to read, hence the fixed text.
  EXPECT_EQ(failure_message(std::make_exception_ptr(42)), "erreur inconnue");
}

TEST(CrashReport, EachReportReplacesThePreviousOne) {
  testing::TemporaryFolder folder;
  testing::EnvironmentOverride local("LOCALAPPDATA", folder.path().c_str());
  const auto path = write_crash_report("premier rapport\n");
  EXPECT_EQ(path, folder.path() / "KELVORAN AI TRADING" / "crash-v3.log");
  write_crash_report("second rapport\n");
  // Comparing the whole content shows that the second write replaced the first instead of being
  // appended.
  EXPECT_EQ(read_file(path), "second rapport\n");
}

TEST(CrashReport, WithoutLocalAppDataGoesUnderHome) {
  testing::TemporaryFolder folder;
  testing::EnvironmentOverride local("LOCALAPPDATA", nullptr);
  testing::EnvironmentOverride home("HOME", folder.path().c_str());
  EXPECT_EQ(crash_report_path(), folder.path() / "KELVORAN AI TRADING" / "crash-v3.log");
}

}  // namespace
}  // namespace kelvoran_trading::platform
