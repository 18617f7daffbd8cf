// The `kelvoran` command line:
//   kelvoran [--headless] [--port N] [--resources DIR]    the application
//   kelvoran --version                                     prints the version
//   kelvoran evaluate --market FILE --symbol SYMBOL [--engine systematic|rules]
//   kelvoran backtest [--symbols LIST] [--days N | --from DATE --to DATE] [--seed S]
//                     [--settings FILE] [--balance B] [--out DIR]
//   kelvoran terminal-server [--port N] [--token-file F]   the simulator over the terminal link
#include <unistd.h>

#include <csignal>
#include <iostream>

#include <CLI/CLI.hpp>

#include "app/evaluate_command.hpp"
#include "app/version.hpp"
#include "backtest/backtest_command.hpp"
#include "host/application.hpp"
#include "host/terminal_server_command.hpp"

namespace kelvoran_trading::host {

// Binds each option to a local variable, parses once, then hands over to one command and returns
// its result as the exit status. The option structures are declared before parsing because the
// parser writes straight into them.
int run_program(int argc, char** argv) {
  // A page that goes away mid-reply must not end the program.
  std::signal(SIGPIPE, SIG_IGN);

  CLI::App command("KELVORAN AI TRADING PRO " + std::string(app::APP_VERSION), "kelvoran");
  ApplicationOptions options;
  bool show_version = false;
  // Kept apart from `options`, so that the default resource folder stays in place unless the
  // option is given.
  std::string resources;
  command.add_flag("--headless", options.headless,
                   "Sans fenetre: affiche l'adresse de l'interface et sert jusqu'a SIGINT ou SIGTERM");
  command.add_option("--port", options.port, "Port local de l'interface (0: un port libre)")
      ->check(CLI::Range(0, 65535));
  command.add_option("--resources", resources, "Dossier qui contient web/v3")
      ->check(CLI::ExistingDirectory);
  command.add_flag("--version", show_version, "Affiche la version");

  app::EvaluateOptions evaluate;
  CLI::App* evaluate_command =
      command.add_subcommand("evaluate", "Analyse hors ligne d'un marche exporte en JSON");
  evaluate_command->add_option("--market", evaluate.market_file, "Fichier JSON du marche")
      ->required();
  evaluate_command->add_option("--symbol", evaluate.symbol, "Symbole")->required();
  evaluate_command->add_option("--engine", evaluate.engine, "Moteur: systematic ou rules")
      ->check(CLI::IsMember({"systematic", "rules"}));
  backtest::BacktestArguments backtest;
  CLI::App* backtest_command = command.add_subcommand(
      "backtest", "Rejoue le trading automatique sur le simulateur et ecrit son rapport");
  backtest_command->add_option("--symbols", backtest.symbols,
                               "Symboles separes par des virgules (defaut: la liste de surveillance)");
  CLI::Option* days = backtest_command->add_option("--days", backtest.days, "Derniers jours complets (defaut 7)");
  CLI::Option* from = backtest_command->add_option("--from", backtest.from, "Premier jour, AAAA-MM-JJ");
  CLI::Option* to = backtest_command->add_option("--to", backtest.to, "Dernier jour inclus, AAAA-MM-JJ");
  // --days cannot be combined with either date, while --from and --to may be used together.
  days->excludes(from)->excludes(to);
  backtest_command->add_option("--seed", backtest.seed, "Graine du simulateur (defaut 1)");
  backtest_command->add_option("--settings", backtest.settings_file, "Reglages de risque (JSON du panneau)");
  backtest_command->add_option("--balance", backtest.balance, "Solde de depart (defaut 10000)");
  backtest_command->add_option("--out", backtest.out, "Dossier des resultats (defaut: backtest)");
  TerminalServerArguments server;
  CLI::App* server_command = command.add_subcommand(
      "terminal-server", "Sert le simulateur integre par le lien MT5 (mt5-link://127.0.0.1:PORT)");
  // A separate option from the application's own --port: the one written after terminal-server
  // sets `server.port` and leaves `options.port` alone.
  server_command->add_option("--port", server.port, "Port local (defaut 18812, 0: un port libre)")
      ->check(CLI::Range(0, 65535));
  server_command->add_option("--token-file", server.token_file,
                             "Fichier du jeton (lu s'il existe, sinon cree en mode 0600)");
  // No subcommand at all is valid and starts the application; two in one command line are refused.
  command.require_subcommand(0, 1);

  try {
    command.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // A request for help also arrives as a ParseError, but with status 0. It is printed to
    // standard output, and the test on `status` below keeps `backtest --help` a success instead of
    // turning it into a bad request.
    const int status = command.exit(error, std::cout, std::cerr);
    // A malformed backtest option is a refused request like any other.
    return backtest_command->parsed() && status != 0 ? backtest::BAD_REQUEST_STATUS : status;
  }
  // Tested before the subcommands, so --version wins over one given on the same line. Parsing has
  // already succeeded by then, so a missing required option of that subcommand is still an error.
  if (show_version) {
    std::cout << app::APP_VERSION << std::endl;
    return 0;
  }
  if (evaluate_command->parsed()) return app::run_evaluate_command(evaluate, std::cout, std::cerr);
  // The progress bar is drawn only when standard error is a terminal, which keeps its redrawing
  // out of a redirected log.
  if (backtest_command->parsed())
    return backtest::run_backtest_command(
        backtest, std::cout, std::cerr,
        isatty(STDERR_FILENO) != 0 ? backtest::ProgressBar::draw : backtest::ProgressBar::none);
  if (server_command->parsed()) return run_terminal_server_command(server, std::cout, std::cerr);
  // Reached only when no subcommand was given; an empty text means that --resources was absent.
  if (!resources.empty()) options.resources = resources;

  // Covers the application alone: the subcommands above have returned already, and an exception
  // from one of them does not pass through this handler.
  try {
    return run_application(options, std::cout, std::cerr);
  } catch (...) {
    // Takes the current exception whatever its type, so even one not derived from std::exception
    // is reported and ends in status 1. The last argument is true when the program was started
    // without --headless.
    report_startup_failure(std::current_exception(), std::cerr, !options.headless);
    return 1;
  }
}

}  // namespace kelvoran_trading::host
