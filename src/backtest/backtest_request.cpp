/*
 * Turns the arguments of a backtest into a checked request, for the command line and the page's
 * desk alike. Symbols are resolved first, then the period, the market's origin, the balance, the
 * settings file and the output folder; the first rule broken throws a ValidationError with a
 * French message. The period is a half-open range of whole UTC days that ends no later than the
 * midnight beginning the current day.
 */
#include "backtest/backtest_request.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <string>

#include "config/broker_config.hpp"
#include "platform/ascii.hpp"
#include "platform/errors.hpp"
#include "platform/files.hpp"
#include "platform/time_text.hpp"
#include "terminal/simulator/catalogue_lookup.hpp"

namespace kelvoran_trading::backtest {

namespace {

using platform::ValidationError;

// A "YYYY-MM-DD" day at midnight UTC.
platform::UtcTime parse_day(const std::string& text, const char* option) {
  const std::string_view trimmed = platform::trim_ascii(text);
  // The length test refuses a date followed by a time, a longer form that the parser might
  // otherwise accept.
  const auto parsed = trimmed.size() == 10 ? platform::parse_iso_time(trimmed) : std::nullopt;
  if (!parsed)
    throw ValidationError("Date invalide pour " + std::string(option) + ": \"" + std::string(trimmed) +
                          "\" (attendu AAAA-MM-JJ)");
  return parsed->utc();
}

platform::UtcTime midnight_of(platform::UtcTime time) {
  return platform::UtcTime{std::chrono::floor<std::chrono::days>(time)};
}

nlohmann::ordered_json read_settings_file(const std::string& path) {
  std::string text;
  try {
    text = platform::read_file(path);
  } catch (const std::exception& error) {
    throw ValidationError("Fichier de reglages illisible: " + path + " (" + error.what() + ")");
  }
  // With exceptions turned off, bad JSON comes back as a discarded value, which is tested next.
  nlohmann::ordered_json settings = nlohmann::ordered_json::parse(text, nullptr, false);
  if (settings.is_discarded())
    throw ValidationError("Fichier de reglages invalide: " + path + " (JSON incorrect)");
  try {
    validate_backtest_settings(settings);
  } catch (const ValidationError& error) {
    throw ValidationError("Fichier de reglages invalide: " + path + " (" + error.what() + ")");
  }
  return settings;
}

}  // namespace

std::vector<std::string> resolve_backtest_symbols(std::string_view text) {
  std::vector<std::string> symbols;
  std::size_t start = 0;
  // The bound includes the text's size so that the part after the last comma is read: "A,B" is cut
  // at 1 and then at 3, and start becomes 4, which ends the loop. Empty parts are skipped, so an
  // empty text gives an empty list. Duplicates are compared by the catalogue's spelling, and the
  // first place is kept.
  while (start <= text.size()) {
    const std::size_t comma = std::min(text.find(',', start), text.size());
    const std::string_view name = platform::trim_ascii(text.substr(start, comma - start));
    start = comma + 1;
    if (name.empty()) continue;
    const std::optional<std::string> known = terminal::simulator::catalogue_symbol(name);
    if (!known) throw ValidationError(terminal::simulator::unknown_symbol_message(name));
    if (std::find(symbols.begin(), symbols.end(), *known) == symbols.end()) symbols.push_back(*known);
  }
  return symbols;
}

// Only the exception matters: the configuration built here is dropped, and the caller's settings
// stay as they were given.
void validate_backtest_settings(const nlohmann::ordered_json& settings) {
  if (!settings.is_object()) throw ValidationError("les reglages doivent former un objet JSON");
  // The risk panel's own rules, cross-checks included: what they refuse, the backtest would too.
  (void)config::BrokerConfig{}.with_risk_settings(settings);
}

BacktestRequest resolve_backtest_request(const BacktestArguments& arguments, platform::UtcTime now) {
  BacktestRequest request;
  request.symbols = resolve_backtest_symbols(arguments.symbols);

  const bool dated = !arguments.from.empty() || !arguments.to.empty();
  if (arguments.days && dated) throw ValidationError("--days et --from/--to s'excluent");
  if (dated) {
    if (arguments.from.empty() || arguments.to.empty()) throw ValidationError("--from et --to vont ensemble");
    request.from = parse_day(arguments.from, "--from");
    // The same day for both options gives a period of one day. With --from one day after --to, the
    // added day makes the two ends equal, which the next check refuses.
    request.to = parse_day(arguments.to, "--to") + std::chrono::days{1};  // the last day is included
    if (request.to <= request.from) throw ValidationError("Periode invalide: --from doit preceder --to");
    // Days to come would replay a market invented ahead of the clock; today is not over either.
    if (request.to > midnight_of(now))
      throw ValidationError("Periode future: --to doit etre anterieur a aujourd'hui (" +
                            platform::format_iso_z(midnight_of(now)).substr(0, 10) + ")");
    if (request.to - request.from > std::chrono::days{MAX_BACKTEST_DAYS})
      throw ValidationError("Periode trop longue: " + std::to_string(MAX_BACKTEST_DAYS) + " jours au plus");
  } else {
    const int days = arguments.days.value_or(7);
    if (days < 1 || days > MAX_BACKTEST_DAYS)
      throw ValidationError("Nombre de jours invalide: " + std::to_string(days) + " (1 a " +
                            std::to_string(MAX_BACKTEST_DAYS) + ")");
    // The current day is left out: 1 day means the whole of yesterday.
    request.to = midnight_of(now);
    request.from = request.to - std::chrono::days{days};
  }

  request.seed = arguments.seed;
  // A blank origin leaves the request's own unset. This step comes after the period because the
  // history check compares with its start.
  if (!platform::trim_ascii(arguments.origin).empty()) {
    const auto origin = platform::parse_iso_time(platform::trim_ascii(arguments.origin));
    if (!origin)
      throw ValidationError("Origine du marche invalide: \"" + arguments.origin +
                            "\" (attendu une date ISO UTC)");
    request.origin = origin->utc();
    // The analysis needs its history before the first simulated instant.
    if (*request.origin > request.from - std::chrono::days{HISTORY_DAYS})
      throw ValidationError("Origine du marche trop recente: elle doit preceder la periode de " +
                            std::to_string(HISTORY_DAYS) + " jours au moins");
  }
  // The finite test is needed for infinity, which is above zero; NaN fails it too. The return in
  // the statistics divides by this balance.
  if (!(std::isfinite(arguments.balance) && arguments.balance > 0.0))
    throw ValidationError("Solde de depart invalide: il doit etre positif");
  request.balance = arguments.balance;
  // Without a file the request keeps its default settings, which the desk then replaces with the
  // live session's.
  if (!arguments.settings_file.empty()) request.settings = read_settings_file(arguments.settings_file);
  if (platform::trim_ascii(arguments.out).empty())
    throw ValidationError("Dossier de sortie manquant (--out)");
  request.out = arguments.out;
  return request;
}

}  // namespace kelvoran_trading::backtest
