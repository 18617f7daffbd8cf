/*
 * Renders a finished decision report in two forms, a French text block for reading and a JSON
 * object for machines. Both only read the report's fields and mark absent prices explicitly, with
 * "--" in the text and null in JSON. They differ on targets: the text has a fixed number of lines,
 * while JSON carries the full list.
 */
#include "market/engine_report.hpp"

#include <nlohmann/json.hpp>

#include "platform/format.hpp"

namespace kelvoran_trading::market {

namespace {

constexpr std::size_t SHOWN_TARGETS = 3;

std::string price_text(const std::optional<double>& price) {
  return price ? platform::format_fixed(*price, 5) : std::string("--");
}

nlohmann::ordered_json optional_number(const std::optional<double>& value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

}  // namespace

std::string EngineReport::format() const {
  const std::string zone_text =
      zone ? price_text(zone->first) + " - " + price_text(zone->second) : std::string("--");
  std::string text;
  text.reserve(512);
  text += "Actif : " + symbol + "\n\n";
  text += "Direction : " + direction + "\n\n";
  text += "Confiance : " + std::to_string(confidence) + " %\n\n";
  text += "Entree ideale : " + price_text(entry) + "\n\n";
  text += "Zone d'entree : " + zone_text + "\n\n";
  text += "Stop Loss : " + price_text(stop_loss) + "\n\n";
  // Always prints three lines so the layout stays constant: a single target of 1.1 gives 1.10000,
  // then "--" twice. Targets past the third are left out of the text.
  for (std::size_t i = 0; i < SHOWN_TARGETS; ++i) {
    const std::optional<double> target =
        i < take_profits.size() ? std::optional<double>(take_profits[i]) : std::nullopt;
    text += "Take Profit " + std::to_string(i + 1) + " : " + price_text(target) + "\n";
  }
  text += "\nRatio Risque/Rendement : 1:" + platform::format_fixed(ratio, 1) + "\n\n";
  text += "Duree estimee : " + duration + "\n\n";
  text += "Analyse detaillee :";
  // Without details one bare bullet still follows the heading.
  if (details.empty()) text += "\n* ";
  for (const std::string& detail : details) text += "\n* " + detail;
  return text;
}

void to_json(nlohmann::ordered_json& json, const EngineReport& report) {
  // Starting from a fresh object drops anything `json` held before. `ordered_json` keeps insertion
  // order, so the order of these assignments is the order of the output.
  json = nlohmann::ordered_json::object();
  json["symbol"] = report.symbol;
  json["direction"] = report.direction;
  json["confidence"] = report.confidence;
  json["entry"] = optional_number(report.entry);
  json["zone"] = report.zone ? nlohmann::ordered_json::array({report.zone->first, report.zone->second})
                             : nlohmann::ordered_json(nullptr);
  json["stop_loss"] = optional_number(report.stop_loss);
  json["take_profits"] = report.take_profits;
  json["ratio"] = report.ratio;
  json["duration"] = report.duration;
  json["details"] = report.details;
}

}  // namespace kelvoran_trading::market
