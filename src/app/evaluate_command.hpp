// `kelvoran evaluate`: analyses a market exported to a JSON file, offline, and prints the plan and
// its report as one JSON object. The symbol picks the strategy's profile: a catalogue name in any
// case is read in the catalogue's spelling, any other name is analysed as typed, with a note on
// `error` naming the closest catalogue names. Returns the process exit status (2 for an unknown
// engine, or an unreadable or incoherent file, with the reason on `error`).
#pragma once

#include <ostream>
#include <string>

namespace kelvoran_trading::app {

struct EvaluateOptions {
  std::string market_file;
  std::string symbol;
  std::string engine = "systematic";  // or "rules"
};

int run_evaluate_command(const EvaluateOptions& options, std::ostream& output, std::ostream& error);

}  // namespace kelvoran_trading::app
