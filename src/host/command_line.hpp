// The `kelvoran` command line: which command runs, with which options, read from the arguments as
// typed (without the program's name).
//
// CLI11 reads only the structure (commands, option names, the texts given to them) and the help
// page, in French. Every value is converted and checked here, and every fault (an unknown command or
// option, a missing or repeated value, an extra argument, a bad number) is a CommandLineError whose
// French sentence names the option and the value: the parser's English texts and exit codes never
// reach the user. Faults that need the command's own knowledge (an unknown symbol, bad dates, a
// settings file) stay with the command, which refuses them with the same exit status.
//
// Pure but for `--resources`, whose folder must exist; no locks.
#pragma once

#include <iosfwd>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/evaluate_command.hpp"
#include "backtest/backtest_request.hpp"
#include "host/application.hpp"
#include "host/terminal_server_command.hpp"

namespace kelvoran_trading::host {

// Exit status of every refused command line, the commands' own refusals included.
inline constexpr int COMMAND_LINE_ERROR_STATUS = 2;

enum class Command { application, version, help, symbols, evaluate, backtest, terminal_server };

struct CommandLine {
  Command command = Command::application;
  ApplicationOptions application;
  app::EvaluateOptions evaluate;
  backtest::BacktestArguments backtest;
  TerminalServerArguments terminal_server;
  std::string help;  // Command::help: the help page of the command it was asked for
};

class CommandLineError : public std::runtime_error {
 public:
  CommandLineError(const std::string& message, std::string command)
      : std::runtime_error(message), command_(std::move(command)) {}
  // "kelvoran" or "kelvoran backtest": whose help the user should read.
  const std::string& command() const { return command_; }

 private:
  std::string command_;
};

CommandLine parse_command_line(const std::vector<std::string>& arguments);

// Prints a refusal as the program does: "Erreur: MESSAGE" then where the help is.
void print_command_line_error(const CommandLineError& error, std::ostream& errors);

}  // namespace kelvoran_trading::host
