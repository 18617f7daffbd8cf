// `kelvoran evaluate`: analyses a market exported to a JSON file, offline, and prints the plan and
// its report as one JSON object. The symbol must be one of the built-in simulator's (any case; its
// name picks the strategy's profile). Returns the process exit status (2 for an unknown engine or
// symbol, or an unreadable or incoherent file, with the reason on `error`).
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
