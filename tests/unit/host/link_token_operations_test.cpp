// The page's `save_link_token`: the token lands in the local folder's "mt5-link.token", private to
// the user; a refused token keeps the saved one; no reply ever holds a token.
#include "host/link_token_operations.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/files.hpp"
#include "support/temporary_folder.hpp"

namespace kelvoran_trading::host {
namespace {

TEST(LinkTokenOperations, SavesThePrivateTokenFileAndNeverEchoesATokenBack) {
  testing::TemporaryFolder folder;
  testing::EnvironmentOverride local("LOCALAPPDATA", folder.path().c_str());
  const auto file = folder.path() / "KELVORAN AI TRADING" / "mt5-link.token";
  const OperationTable table = link_token_operations();
  const auto save = [&](const nlohmann::json& arguments) {
    return table.at("save_link_token")(PositionalArguments(arguments));
  };

  const auto saved = save({" jeton-du-lien-0123 "});
  EXPECT_EQ(saved, nlohmann::ordered_json::parse(R"({"ok":true,"message":"Jeton du lien MT5 enregistre"})"));
  EXPECT_EQ(platform::read_file(file), "jeton-du-lien-0123\n");
  struct stat status {};
  ASSERT_EQ(::stat(file.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);

  for (const char* refused : {"", "jeton avec-espace"}) {
    const auto reply = save({refused});
    EXPECT_EQ(reply["ok"], false) << refused;
    EXPECT_EQ(reply.dump().find("espace\""), std::string::npos);
    EXPECT_EQ(reply.dump().find("avec-espace"), std::string::npos);
  }
  EXPECT_EQ(platform::read_file(file), "jeton-du-lien-0123\n");
  EXPECT_THROW(save({42}), BadArguments);
}

}  // namespace
}  // namespace kelvoran_trading::host
