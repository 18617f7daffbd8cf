// `kelvoran backtest` as a user runs it: a refused request writes nothing and ends with status 2,
// a folder that is not the backtest's own is never emptied, and a run writes its three files.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "backtest/backtest_command.hpp"
#include "backtest/backtest_report.hpp"
#include "platform/files.hpp"
#include "support/temporary_folder.hpp"

namespace kelvoran_trading::backtest {
namespace {

struct Outcome {
  int status = 0;
  std::string output;
  std::string errors;
};

Outcome run(const BacktestArguments& arguments) {
  std::ostringstream output;
  std::ostringstream errors;
  const int status = run_backtest_command(arguments, output, errors, ProgressBar::none);
  return {status, output.str(), errors.str()};
}

TEST(BacktestCommand, ARefusedRequestWritesNothing) {
  testing::TemporaryFolder folder;
  BacktestArguments arguments;
  arguments.out = (folder.path() / "out").string();
  arguments.symbols = "Nowhere Index";
  Outcome outcome = run(arguments);
  EXPECT_EQ(outcome.status, BAD_REQUEST_STATUS);
  EXPECT_EQ(outcome.errors, "Erreur: Symbole inconnu: Nowhere Index\n");
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "out"));

  // A "data" folder the backtest did not make is the user's: refused, left as it was.
  platform::write_file_atomically(folder.path() / "out" / "data" / "notes.txt", "mes notes");
  arguments.symbols = "Step Index";
  outcome = run(arguments);
  EXPECT_EQ(outcome.status, BAD_REQUEST_STATUS);
  EXPECT_NE(outcome.errors.find("Dossier de donnees deja utilise"), std::string::npos) << outcome.errors;
  EXPECT_EQ(platform::read_file(folder.path() / "out" / "data" / "notes.txt"), "mes notes");
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "out" / "report.json"));
}

TEST(BacktestCommand, ARunWritesItsFilesAndItsSummaryAndMayRunAgainInTheSameFolder) {
  testing::TemporaryFolder folder;
  // The user's folders: a backtest writes nothing there (configuration, key, scenarios, simulator).
  testing::TemporaryFolder user;
  testing::EnvironmentOverride home{"HOME", user.path().c_str()};
  testing::EnvironmentOverride roaming{"APPDATA", user.path().c_str()};
  testing::EnvironmentOverride local{"LOCALAPPDATA", user.path().c_str()};
  testing::EnvironmentOverride scenarios{"KELVORAN_TRADE_DATA_DIR", nullptr};
  BacktestArguments arguments;
  arguments.out = (folder.path() / "out").string();
  arguments.symbols = "Volatility 75 Index";
  arguments.from = "2026-01-06";
  arguments.to = "2026-01-06";
  arguments.seed = 11;
  const Outcome first = run(arguments);
  ASSERT_EQ(first.status, 0) << first.errors;
  EXPECT_NE(first.output.find("Trades"), std::string::npos);
  const std::string trades = platform::read_file(folder.path() / "out" / "trades.csv");
  EXPECT_EQ(trades.substr(0, trades.find('\n')), TRADES_HEADER);
  const std::string equity = platform::read_file(folder.path() / "out" / "equity.csv");
  EXPECT_EQ(equity.substr(0, equity.find('\n')), EQUITY_HEADER);
  EXPECT_EQ(std::count(equity.begin(), equity.end(), '\n'), 1 + 1440);
  const std::string report = platform::read_file(folder.path() / "out" / "report.json");

  const Outcome second = run(arguments);
  ASSERT_EQ(second.status, 0) << second.errors;
  EXPECT_EQ(platform::read_file(folder.path() / "out" / "report.json"), report);
  EXPECT_EQ(platform::read_file(folder.path() / "out" / "trades.csv"), trades);
  EXPECT_TRUE(std::filesystem::is_empty(user.path()));
  EXPECT_TRUE(std::filesystem::exists(folder.path() / "out" / "data" / "master.key"));
}

}  // namespace
}  // namespace kelvoran_trading::backtest
