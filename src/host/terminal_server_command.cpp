/*
 * Runs a server for the terminal link in the foreground and turns the outcome into an exit status.
 * The token is settled before the server is built, the ready line follows `start`, and the calling
 * thread then sleeps until a signal leads to `stop`. A std::exception raised on the way ends in
 * one handler, which prints its text and returns 1.
 */
#include "host/terminal_server_command.hpp"

#include <filesystem>
#include <iostream>
#include <stdexcept>

#include "host/termination_signals.hpp"
#include "platform/clock.hpp"
#include "terminal/remote/terminal_server.hpp"
#include "terminal/terminal_factory.hpp"

namespace kelvoran_trading::host {

namespace {

namespace remote = terminal::remote;

// The token and how the start line names it; std::runtime_error when the file cannot serve.
std::pair<std::string, std::string> server_token(const std::string& token_file) {
  if (token_file.empty()) {
    std::string token = remote::new_link_token();
    // Built before the return, which moves the token away.
    std::string shown = "jeton: " + token;
    return {std::move(token), std::move(shown)};
  }
  if (std::filesystem::exists(token_file)) {
    const remote::TokenRead read = remote::read_link_token(token_file);
    if (!read.token) throw std::runtime_error(read.problem);
    return {*read.token, "jeton lu dans " + token_file};
  }
  std::string token = remote::new_link_token();
  remote::write_link_token(token, token_file);
  return {std::move(token), "jeton ecrit dans " + token_file};
}

}  // namespace

int run_terminal_server_command(const TerminalServerArguments& arguments, std::ostream& output,
                                std::ostream& errors) {
  try {
    // Comes first, so a SIGTERM during start-up leaves its byte in the pipe and `wait` returns at
    // once.
    TerminationSignals signals;
    auto [token, shown] = server_token(arguments.token_file);
    const auto clock = platform::system_clock();
    remote::TerminalServer server([clock] { return terminal::create_terminal(clock); },
                                  {.port = static_cast<std::uint16_t>(arguments.port),
                                   .token = std::move(token),
                                   .name = "kelvoran terminal-server",
                                   .max_connections = 8});
    server.start();
    // The port is asked of the started server because the argument may be 0; std::endl flushes the
    // line before `wait` blocks.
    output << TERMINAL_SERVER_READY << server.port() << " - " << shown << std::endl;
    signals.wait();
    server.stop();
    return 0;
  } catch (const std::exception& error) {
    errors << "Serveur de terminal impossible: " << error.what() << std::endl;
    return 1;
  }
}

}  // namespace kelvoran_trading::host
