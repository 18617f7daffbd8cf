// The `kelvoran` program: reads its command line (host/command_line.hpp) and runs the command.
//   kelvoran [--headless] [--port N] [--resources DIR]    the application
//   kelvoran --version                                     prints the version
//   kelvoran --help, kelvoran COMMAND --help               the help pages
//   kelvoran symbols                                       the built-in simulator's symbols
//   kelvoran evaluate --market FILE --symbol SYMBOL [--engine systematic|rules]
//   kelvoran backtest [--symbols LIST] [--days N | --from DATE --to DATE] [--seed S]
//                     [--settings FILE] [--balance B] [--out DIR]
//   kelvoran terminal-server [--port N] [--token-file F]   the simulator over the terminal link
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "app/evaluate_command.hpp"
#include "app/version.hpp"
#include "backtest/backtest_command.hpp"
#include "host/application.hpp"
#include "host/command_line.hpp"
#include "host/terminal_server_command.hpp"
#include "terminal/simulator/catalogue_lookup.hpp"

namespace kelvoran_trading::host {

namespace {

void print_symbols(std::ostream& output) {
  const auto& names = terminal::simulator::catalogue_symbol_list();
  output << "Symboles du simulateur integre (" << names.size() << "):\n";
  for (const std::string& name : names) output << "  " << name << "\n";
  output << std::flush;
}

}  // namespace

int run_program(int argc, char** argv) {
  // A page that goes away mid-reply must not end the program.
  std::signal(SIGPIPE, SIG_IGN);

  CommandLine line;
  try {
    line = parse_command_line(std::vector<std::string>(argv + std::min(argc, 1), argv + argc));
  } catch (const CommandLineError& error) {
    print_command_line_error(error, std::cerr);
    return COMMAND_LINE_ERROR_STATUS;
  }
  switch (line.command) {
    case Command::help:
      std::cout << line.help << std::flush;
      return 0;
    case Command::version:
      std::cout << app::APP_VERSION << std::endl;
      return 0;
    case Command::symbols:
      print_symbols(std::cout);
      return 0;
    case Command::evaluate:
      return app::run_evaluate_command(line.evaluate, std::cout, std::cerr);
    case Command::backtest:
      return backtest::run_backtest_command(
          line.backtest, std::cout, std::cerr,
          isatty(STDERR_FILENO) != 0 ? backtest::ProgressBar::draw : backtest::ProgressBar::none);
    case Command::terminal_server:
      return run_terminal_server_command(line.terminal_server, std::cout, std::cerr);
    case Command::application:
      break;
  }
  try {
    return run_application(line.application, std::cout, std::cerr);
  } catch (...) {
    report_startup_failure(std::current_exception(), std::cerr, !line.application.headless);
    return 1;
  }
}

}  // namespace kelvoran_trading::host
