#include "app/evaluate_command.hpp"

namespace kelvoran_trading::app {

int run_evaluate_command(const EvaluateOptions&, std::ostream&, std::ostream& error) {
  error << "evaluate: pas encore disponible\n";
  return 2;
}

}  // namespace kelvoran_trading::app
