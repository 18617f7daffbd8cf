#include "app/evaluate_command.hpp"

#include <exception>
#include <optional>

#include <nlohmann/json.hpp>

#include "app/optional_json.hpp"
#include "market/market_file.hpp"
#include "market/plan_report.hpp"
#include "market/rules_engine.hpp"
#include "market/systematic_strategy.hpp"
#include "platform/errors.hpp"
#include "platform/files.hpp"
#include "terminal/simulator/catalogue_lookup.hpp"

namespace kelvoran_trading::app {

namespace {

constexpr int BAD_INPUT_STATUS = 2;

nlohmann::ordered_json plan_output(const market::StrategyPlan& plan, const std::string& report_text) {
  nlohmann::ordered_json output = nlohmann::ordered_json::object();
  output["signal"] = plan.signal;
  output["confidence"] = plan.confidence;
  output["entry"] = optional_json(plan.entry);
  output["invalidation"] = optional_json(plan.invalidation);
  output["take_profits"] = plan.take_profits;
  output["reasons"] = plan.reasons;
  output["report"] = report_text;
  return output;
}

}  // namespace

int run_evaluate_command(const EvaluateOptions& options, std::ostream& output, std::ostream& error) {
  if (options.engine != "systematic" && options.engine != "rules") {
    error << "Erreur: Moteur inconnu pour --engine: " << options.engine << " (systematic ou rules)\n";
    return BAD_INPUT_STATUS;
  }
  // The symbol chooses the strategy's profile. A market exported from a broker carries the
  // broker's own names ("EURUSD.m"), so a name outside the simulator's catalogue is analysed as
  // typed; the note names the catalogue's closest ones, should it be a typing slip.
  const std::optional<std::string> known = terminal::simulator::catalogue_symbol(options.symbol);
  if (!known)
    error << "Note: " << terminal::simulator::unknown_symbol_message(options.symbol)
          << " dans le simulateur integre; analyse sous ce nom\n";
  const std::string symbol = known.value_or(options.symbol);
  std::string content;
  try {
    content = platform::read_file(options.market_file);
  } catch (const std::exception& failure) {
    error << "Erreur: Fichier de marche illisible: " << failure.what() << "\n";
    return BAD_INPUT_STATUS;
  }
  const nlohmann::json document = nlohmann::json::parse(content, nullptr, /*allow_exceptions=*/false);
  if (document.is_discarded()) {
    error << "Erreur: Fichier de marche illisible: JSON invalide dans " << options.market_file << "\n";
    return BAD_INPUT_STATUS;
  }
  market::MarketMap market;
  try {
    market = market::market_from_json(document);
  } catch (const platform::ValidationError& failure) {
    error << "Erreur: Fichier de marche incoherent: " << failure.what() << "\n";
    return BAD_INPUT_STATUS;
  }
  if (options.engine == "rules") {
    const market::EngineReport engine_report = market::evaluate_engine(symbol, market);
    nlohmann::ordered_json engine_output = engine_report;
    engine_output["report"] = engine_report.format();
    output << engine_output.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
    return 0;
  }
  const market::StrategyPlan plan = market::evaluate(symbol, market);
  const market::PlanReport report = market::report_from_plan(symbol, plan, market);
  // A symbol typed on the command line may not be valid UTF-8: replace rather than fail.
  const auto text = plan_output(plan, report.report.format())
                        .dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  output << text << "\n";
  return 0;
}

}  // namespace kelvoran_trading::app
