// `kelvoran terminal-server`: the built-in simulator served over the terminal link, on 127.0.0.1
// only, so that `mt5-link://127.0.0.1:PORT` can be tried and tested end to end without a MetaTrader 5
// terminal. It serves the process's simulator (`shared_simulated_broker` of the configuration
// folder), with the link's token and limits (terminal/remote/terminal_server.hpp).
//
// The token: read from `--token-file` when that file exists (it must be mode 0600); otherwise a new
// random one, written to `--token-file` when given (mode 0600) and printed otherwise. One line is
// printed at start, then the server runs until SIGINT or SIGTERM and exits 0:
//   "Serveur de terminal pret sur mt5-link://127.0.0.1:PORT - jeton: TOKEN"
//   "Serveur de terminal pret sur mt5-link://127.0.0.1:PORT - jeton lu dans FILE" (or "ecrit dans")
// A port that cannot be bound or an unusable token file: the reason on `errors`, exit status 1.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

#include "terminal/remote/link_protocol.hpp"

namespace kelvoran_trading::host {

inline constexpr const char* TERMINAL_SERVER_READY = "Serveur de terminal pret sur mt5-link://127.0.0.1:";

struct TerminalServerArguments {
  int port = terminal::remote::DEFAULT_LINK_PORT;  // 0 picks a free port
  std::string token_file;                          // empty: a new token, printed
};

int run_terminal_server_command(const TerminalServerArguments& arguments, std::ostream& output,
                                std::ostream& errors);

}  // namespace kelvoran_trading::host
