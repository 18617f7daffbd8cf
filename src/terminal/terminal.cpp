/*
 * Words a terminal error as its description followed by the code, or the code alone.
 */
#include "terminal/terminal.hpp"

namespace kelvoran_trading::terminal {

std::string describe(const TerminalError& error) {
  if (error.description.empty()) {
    return "code " + std::to_string(error.code);
  }
  return error.description + " (code " + std::to_string(error.code) + ")";
}

}  // namespace kelvoran_trading::terminal
