/*
 * Checks the two steps that turn a request path into a file reply. safe_relative_path accepts or
 * refuses the text of the path alone, and serve_static_file then reads from a real folder, where a
 * symbolic link may still lead elsewhere.
 */
#include "host/static_files.hpp"

#include <gtest/gtest.h>

#include "platform/files.hpp"
#include "support/temporary_folder.hpp"

namespace kelvoran_trading::host {
namespace {

// Refusal goes by the form of the path, not by where it ends up: "/a/../b" would resolve to "b"
// inside the folder and is still refused.
TEST(SafeRelativePath, AcceptsPlainNamesOnly) {
  const struct {
    const char* request;
    const char* expected;  // nullptr: refused
  } cases[] = {
      {"/", "index.html"},          {"/app.js", "app.js"},
      {"/vendor/chart.js", "vendor/chart.js"},
      {"", nullptr},                {"app.js", nullptr},
      {"/..", nullptr},             {"/../x", nullptr},
      {"/a/../b", nullptr},         {"/./a", nullptr},
      {"/.git/config", nullptr},    {"/a//b", nullptr},
      {"/a/", nullptr},             {"/a\\..\\b", nullptr},
      {"/C:/x", nullptr},           {"/a\nb", nullptr},
  };
  for (const auto& entry : cases) {
    const auto relative = safe_relative_path(entry.request);
    if (entry.expected == nullptr) {
      EXPECT_FALSE(relative.has_value()) << entry.request;
    } else {
      ASSERT_TRUE(relative.has_value()) << entry.request;
      // generic_string uses forward slashes on every platform, so the expected texts hold
      // everywhere.
      EXPECT_EQ(relative->generic_string(), entry.expected);
    }
  }
}

TEST(ServeStaticFile, NeverFollowsALinkOutOfTheFolder) {
  testing::TemporaryFolder folder;
  platform::write_file_atomically(folder.path() / "outside.txt", "secret");
  platform::write_file_atomically(folder.path() / "web" / "app.js", "ok();");
  std::filesystem::create_symlink(folder.path() / "outside.txt", folder.path() / "web" / "link.txt");

  const StaticReply linked = serve_static_file(folder.path() / "web", "/link.txt");
  EXPECT_EQ(linked.status, 403);
  // The status alone is not enough; the body must not carry the target's text either.
  EXPECT_EQ(linked.body.find("secret"), std::string::npos);

  const StaticReply script = serve_static_file(folder.path() / "web", "/app.js");
  EXPECT_EQ(script.status, 200);
  EXPECT_EQ(script.body, "ok();");
  EXPECT_EQ(script.content_type, "text/javascript; charset=utf-8");
}

}  // namespace
}  // namespace kelvoran_trading::host
