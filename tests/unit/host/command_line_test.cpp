// The command line as a user types it: every refusal exits 2 with one French sentence naming the
// option and the value, the help pages are French, and good values reach the commands converted.
#include "host/command_line.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temporary_folder.hpp"
#include "unit/host/child_process.hpp"

namespace kelvoran_trading::host {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Everything the child printed on standard output, once it has ended.
std::string all_output(testing::ChildProcess& child) {
  // read_output_line strips the newline, so it is put back here. It also returns absent at its
  // deadline, so a child that hangs gives the text read so far instead of blocking the test.
  std::string text;
  while (const auto line = child.read_output_line()) text += *line + "\n";
  return text;
}

// These tests start the built program, one child per command line, and compare what it prints and
// its exit status. They need KELVORAN_TEST_PROGRAM and are skipped without it.
class CommandLineProgram : public ::testing::Test {
 protected:
  // A skip in SetUp keeps the test body from running, so program_ holds a configured path whenever
  // a body uses it.
  void SetUp() override {
    const auto configured = testing::program_under_test();
    if (!configured) GTEST_SKIP() << "KELVORAN_TEST_PROGRAM is not set (ctest sets it)";
    program_ = *configured;
  }

  std::filesystem::path program_;
  // New for each test, but shared by all the children that one test starts.
  testing::TemporaryFolder home_;
};

TEST_F(CommandLineProgram, EveryRefusalExitsTwoWithAFrenchSentence) {
  struct Refused {
    std::vector<std::string> arguments;
    std::string error;  // the whole standard error
  };
  // Refusals from parsing end with a help line for the command concerned. The commands' own
  // refusals, at the end of the table, have none.
  const std::string see_backtest = "\nAide: kelvoran backtest --help\n";
  // An option name is not taken as a value: in "--out --seed 3" the value of --out is missing.
  // "-1" after --seed is taken as a value, and is then refused as a number.
  const Refused cases[] = {
      // Unknown commands and options, with the names that come closest.
      {{"backtst"},
       "Erreur: Commande inconnue: backtst (les plus proches: backtest)\nAide: kelvoran --help\n"},
      {{"--days", "3"}, "Erreur: Option inconnue pour kelvoran: --days\nAide: kelvoran --help\n"},
      {{"backtest", "--dayz=3"},
       "Erreur: Option inconnue pour kelvoran backtest: --dayz (les plus proches: --days)" + see_backtest},
      // Missing, repeated and unwanted values, extra arguments.
      {{"backtest", "--days"}, "Erreur: L'option --days attend une valeur" + see_backtest},
      {{"backtest", "--out", "--seed", "3"}, "Erreur: L'option --out attend une valeur" + see_backtest},
      {{"backtest", "--days", "1", "--days", "2"},
       "Erreur: L'option --days est donnee plusieurs fois" + see_backtest},
      {{"--headless=no"}, "Erreur: L'option --headless ne prend pas de valeur\nAide: kelvoran --help\n"},
      {{"backtest", "EURUSD"}, "Erreur: Argument inattendu pour kelvoran backtest: EURUSD" + see_backtest},
      {{"evaluate", "--symbol", "XAUUSD"},
       "Erreur: L'option --market est obligatoire pour kelvoran evaluate\nAide: kelvoran evaluate --help\n"},
      // Bad numbers and ranges.
      {{"backtest", "--days", "abc"},
       "Erreur: Valeur invalide pour --days: \"abc\" (attendu un nombre entier de jours)" + see_backtest},
      {{"backtest", "--seed", "-1"},
       "Erreur: Valeur invalide pour --seed: \"-1\" (attendu un nombre entier positif ou nul)" +
           see_backtest},
      {{"backtest", "--balance", "10k"},
       "Erreur: Valeur invalide pour --balance: \"10k\" (attendu un nombre, par exemple 10000 ou 2500,50)" +
           see_backtest},
      {{"--port", "70000"},
       "Erreur: Valeur invalide pour --port: \"70000\" (attendu un nombre entier de 0 a 65535)\nAide: "
       "kelvoran --help\n"},
      {{"terminal-server", "--port", "-1"},
       "Erreur: Valeur invalide pour --port: \"-1\" (attendu un nombre entier de 0 a 65535)\nAide: kelvoran "
       "terminal-server --help\n"},
      {{"--resources", "/no/such/folder"},
       "Erreur: Dossier introuvable pour --resources: /no/such/folder\nAide: kelvoran --help\n"},
      // The commands' own refusals: days, dates, periods, symbols.
      {{"backtest", "--days", "0"}, "Erreur: Nombre de jours invalide: 0 (1 a 365)\n"},
      {{"backtest", "--from", "2026-02-30", "--to", "2026-03-01"},
       "Erreur: Date invalide pour --from: \"2026-02-30\" (attendu AAAA-MM-JJ)\n"},
      {{"backtest", "--from", "2026-03-02", "--to", "2026-03-01"},
       "Erreur: Periode invalide: --from doit preceder --to\n"},
      {{"backtest", "--symbols", "EURUSD,boom 5"},
       "Erreur: Symbole inconnu: boom 5 (les plus proches: Boom 500 Index)\n"},
  };
  for (const Refused& refused : cases) {
    testing::ChildProcess child(program_, refused.arguments, home_.path());
    // Collects the command line for the failure messages only, to show which row of the table
    // failed.
    std::string typed;
    for (const std::string& argument : refused.arguments) typed += " " + argument;
    // The exit is awaited first because error_output reads to the end and must be called after the
    // child has ended. An absent status, from a deadline or a signal, fails this comparison too.
    EXPECT_EQ(child.wait_for_exit(), COMMAND_LINE_ERROR_STATUS) << typed;
    // The whole text is compared, so an extra log line on standard error fails the test as much as
    // a changed sentence.
    EXPECT_EQ(child.error_output(), refused.error) << typed;
    // A refusal leaves standard output empty, so a caller that reads the output of a command does
    // not get error text in it.
    EXPECT_EQ(all_output(child), "") << typed;
  }
}

TEST_F(CommandLineProgram, TheHelpPagesAreFrench) {
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{"--help"},
                                             {"-h"},
                                             {"symbols", "--help"},
                                             {"evaluate", "--help"},
                                             {"backtest", "-h"},
                                             {"terminal-server", "--help"}}) {
    testing::ChildProcess child(program_, arguments, home_.path());
    // The output is read to its end before the exit is awaited, so the child cannot stay blocked
    // on writing a page that nobody reads.
    const std::string help = all_output(child);
    EXPECT_EQ(child.wait_for_exit(), 0) << arguments.front();
    EXPECT_THAT(help, HasSubstr("Utilisation: kelvoran")) << help;
    // The spacing is part of the expected text: a change of the column width in the help layout
    // fails every page here.
    EXPECT_THAT(help, HasSubstr("  -h,--help                   Affiche cette aide\n")) << help;
    // The parser's own English words.
    for (const char* english :
         {"Usage", "Print", "REQUIRED", " TEXT", "Subcommands", "Run with", " INT", " FLOAT"})
      EXPECT_THAT(help, Not(HasSubstr(english))) << help;
  }
  // The list of commands and the closing hint are checked on the main page only.
  testing::ChildProcess main_help(program_, {"--help"}, home_.path());
  const std::string help = all_output(main_help);
  EXPECT_THAT(help, HasSubstr("Utilisation: kelvoran [OPTIONS] [COMMANDE]\n"));
  EXPECT_THAT(
      help,
      HasSubstr("\nCommandes:\n  symbols                     Liste les symboles du simulateur integre\n"));
  EXPECT_THAT(help, HasSubstr("\nAide d'une commande: kelvoran COMMANDE --help\n"));
}

TEST_F(CommandLineProgram, SymbolsListsTheSimulatorsCatalogue) {
  testing::ChildProcess child(program_, {"symbols"}, home_.path());
  const std::string listed = all_output(child);
  EXPECT_EQ(child.wait_for_exit(), 0);
  // The count and the first symbol are in one expected text, so adding a symbol to the catalogue
  // means changing the 35 here. The first and last names also fix both ends of the order.
  EXPECT_THAT(listed, ::testing::StartsWith("Symboles du simulateur integre (35):\n  Volatility 10 Index\n"));
  EXPECT_THAT(listed, HasSubstr("\n  Boom 500 Index\n"));
  EXPECT_THAT(listed, ::testing::EndsWith("\n  ETHUSD\n"));
}

// Calls the parser directly, without a child process, so it runs even when KELVORAN_TEST_PROGRAM
// is not set.
TEST(CommandLine, GoodValuesReachTheCommandsConverted) {
  // The list holds the arguments without the program name; an empty one selects the application
  // itself, with a window and port 0.
  const CommandLine plain = parse_command_line({});
  EXPECT_EQ(plain.command, Command::application);
  EXPECT_FALSE(plain.application.headless);
  EXPECT_EQ(plain.application.port, 0);

  // The port is joined with "=" here and given as a separate argument for terminal-server below,
  // which covers both ways of writing a value.
  const CommandLine headless = parse_command_line({"--headless", "--port=8765"});
  EXPECT_TRUE(headless.application.headless);
  EXPECT_EQ(headless.application.port, 8765);

  // The seed is the largest unsigned 64-bit number, 2^64 - 1, which a signed or floating-point
  // conversion could not keep exactly. The balance uses a decimal comma: "2500,50" becomes 2500.5.
  const CommandLine backtest = parse_command_line(
      {"backtest", "--symbols", "eurusd", "--from", "2026-01-05", "--to", "2026-01-06", "--seed",
       "18446744073709551615", "--balance", "2500,50", "--out", "runs", "--origin", "2025-01-01"});
  ASSERT_EQ(backtest.command, Command::backtest);
  // Symbols and dates stay as typed: "eurusd" is not changed to capitals here. An unknown symbol
  // or an impossible date is refused by the command, not by the parser.
  EXPECT_EQ(backtest.backtest.symbols, "eurusd");
  // The number of days stays absent when a period is given, so the command can tell the two apart.
  EXPECT_EQ(backtest.backtest.days, std::nullopt);
  EXPECT_EQ(backtest.backtest.from, "2026-01-05");
  EXPECT_EQ(backtest.backtest.to, "2026-01-06");
  EXPECT_EQ(backtest.backtest.seed, 18446744073709551615ULL);
  EXPECT_DOUBLE_EQ(backtest.backtest.balance, 2500.5);
  EXPECT_EQ(backtest.backtest.out, "runs");
  EXPECT_EQ(backtest.backtest.origin, "2025-01-01");

  // Only --days is given, so each other value checked here is the default.
  const CommandLine defaults = parse_command_line({"backtest", "--days", "3"});
  EXPECT_EQ(defaults.backtest.days, 3);
  EXPECT_EQ(defaults.backtest.seed, 1u);
  EXPECT_DOUBLE_EQ(defaults.backtest.balance, backtest::DEFAULT_BACKTEST_BALANCE);
  EXPECT_EQ(defaults.backtest.out, "backtest");
  EXPECT_EQ(defaults.backtest.origin, "");

  const CommandLine evaluate = parse_command_line({"evaluate", "--market", "m.json", "--symbol", "XAUUSD"});
  ASSERT_EQ(evaluate.command, Command::evaluate);
  EXPECT_EQ(evaluate.evaluate.market_file, "m.json");
  // --engine was not given; this is its default, whereas --market is compulsory for evaluate.
  EXPECT_EQ(evaluate.evaluate.engine, "systematic");

  const CommandLine server = parse_command_line({"terminal-server", "--port", "0", "--token-file", "t"});
  ASSERT_EQ(server.command, Command::terminal_server);
  // Zero is the lowest port accepted; the refusal table has -1 just below the range and 70000
  // above it.
  EXPECT_EQ(server.terminal_server.port, 0);
  EXPECT_EQ(server.terminal_server.token_file, "t");

  // Written as an option, but it selects a command of its own just as "symbols" does.
  EXPECT_EQ(parse_command_line({"--version"}).command, Command::version);
  EXPECT_EQ(parse_command_line({"symbols"}).command, Command::symbols);
}

}  // namespace
}  // namespace kelvoran_trading::host
